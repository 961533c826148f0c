// JSON members of the RAID records: one walk over a record's rows.
#include "raid_json.h"

namespace orvix_app::raid {

namespace {

// The width is the member's size in bytes. Only 8-byte members need the 64-bit form; for narrower
// ones the cast drops nothing.
void number_member(JsonWriter &w, const char *key, uint64_t value, size_t width) {
    if (width == 8) {
        w.field(key, value);
    } else {
        w.field(key, static_cast<uint32_t>(value));
    }
}

void member(JsonWriter &w, const Field &f, const void *record) {
    switch (f.type) {
        case Type::kLine:
            // Headings and rules belong to the text report and have no value to write.
            return;
        case Type::kText:
            w.field(f.key, f.chars(record));
            return;
        case Type::kNumber:
            number_member(w, f.key, f.number(record), f.width);
            return;
        case Type::kSizeMb: {
            const uint64_t units = f.number(record);
            w.field(f.key, units).field("size_mb", size_mb(units));
            return;
        }
        case Type::kCodes: {
            const uint64_t code = f.number(record);
            // code_name gives null for a code its table lacks; the code itself is still written.
            w.enum_field(f.key, static_cast<int64_t>(code), code_name(f.codes, code));
            return;
        }
        case Type::kIds: {
            const uint64_t count = f.number(record);
            w.key(f.key).begin_array();
            // Both bounds are needed: the stored count may exceed the ids held, since most rows
            // keep the record's count uncut.
            for (size_t i = 0; i < count && i < f.capacity; ++i) {
                w.value(f.id(record, i));
            }
            w.end_array();
            return;
        }
        case Type::kCustom:
            f.json(w, record);
            return;
    }
}

}  // namespace

void layout_json(JsonWriter &w, const Layout &layout, const void *record, Vendor vendor) {
    // Rows are written in table order, which fixes the order of the JSON members.
    for (const Field &f : layout.fields) {
        if (!shown(f, vendor)) {
            continue;
        }
        member(w, f, record);
    }
}

}  // namespace orvix_app::raid
