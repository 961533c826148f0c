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

void bbu_state_json(JsonWriter &w, const RaidCtrlHealth &h) {
    if (h.bbu_present == 0) {
        return;
    }
    w.key("bbu_state")
        .begin_object()
        .field("code", uint32_t{h.bbu_state})
        .field("pack_missing", (h.bbu_state & 1) != 0)
        .field("voltage_low", (h.bbu_state & 2) != 0)
        .field("temperature_high", (h.bbu_state & 4) != 0)
        .end_object();
}

void elements_json(JsonWriter &w, const Field &f, const RaidLdInfo &ld) {
    w.key("elements").begin_array();
    for (size_t i = 0; i < ld.element_count; ++i) {
        w.begin_object().field("id", uint32_t{ld.elements[i].id});
        w.enum_field("type", ld.elements[i].type, code_name(f.codes, ld.elements[i].type));
        w.end_object();
    }
    w.end_array();
}

void member(JsonWriter &w, const Field &f, const void *record) {
    switch (f.type) {
        case Type::kLine:
            return;
        case Type::kText:
            w.field(f.key, field_chars(f, record));
            return;
        case Type::kNumber:
            number_member(w, f.key, field_number(f, record), f.width);
            return;
        case Type::kSizeMb: {
            const uint64_t units = field_number(f, record);
            w.field(f.key, units).field("size_mb", size_mb(units));
            return;
        }
        case Type::kCodes: {
            const uint64_t code = field_number(f, record);
            w.enum_field(f.key, static_cast<int64_t>(code), code_name(f.codes, code));
            return;
        }
        case Type::kIds: {
            const uint64_t count = field_number(f, record);
            w.key(f.key).begin_array();
            for (size_t i = 0; i < count && i < f.capacity; ++i) {
                w.value(field_id(f, record, i));
            }
            w.end_array();
            return;
        }
        case Type::kCustom:
            if (f.custom == Custom::kBbuState) {
                bbu_state_json(w, *static_cast<const RaidCtrlHealth *>(record));
            } else {
                elements_json(w, f, *static_cast<const RaidLdInfo *>(record));
            }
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
