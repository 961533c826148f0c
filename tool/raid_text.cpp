// Report text of the RAID records: one walk over a record's rows.
#include "raid_text.h"

#include "text_format.h"

namespace orvix_app::raid {

namespace {

// %d of a field up to 32 bits shows what the BMC's printf shows; 64-bit
// fields print unsigned.
void append_number(std::string &out, uint64_t value, size_t width) {
    // The test is on the field's width, not the value's size: a four-byte 0xFFFFFFFF comes out as
    // -1, while a two-byte 0xFFFF still fits the signed range and shows 65535.
    if (width == 8) {
        appendf(out, "%llu", static_cast<unsigned long long>(value));
    } else {
        appendf(out, "%d", static_cast<int32_t>(static_cast<uint32_t>(value)));
    }
}

void append_row(std::string &out, const Field &f, const void *record) {
    switch (f.type) {
        case Type::kLine:
            out += f.label;
            out += '\n';
            return;
        case Type::kText:
            out += f.label;
            out += f.chars(record);
            out += f.suffix;
            return;
        case Type::kNumber: {
            const uint64_t value = f.number(record);
            out += f.label;
            // `none` is 0 by default, so the null test must come first; without it a plain zero in
            // a row with no word would append a null pointer. The word ends its line itself and
            // the row's suffix is not used.
            if (f.none_word != nullptr && value == f.none) {
                out += f.none_word;
                out += '\n';
                return;
            }
            append_number(out, value, f.width);
            out += f.suffix;
            return;
        }
        case Type::kSizeMb:
            out += f.label;
            appendf(out, "%d", size_mb(f.number(record)));
            out += f.suffix;
            return;
        case Type::kCodes: {
            const uint64_t code = f.number(record);
            // The label waits until the code is resolved, so an unlisted code without `numbered()`
            // leaves no trace in the report.
            if (const char *name = code_name(f.codes, code)) {
                out += f.label;
                out += name;
                out += '\n';
            } else if (f.unlisted_number) {
                out += f.label;
                append_number(out, code, f.width);
                out += '\n';
            }
            return;
        }
        case Type::kIds: {
            const uint64_t count = f.number(record);
            out += f.label;
            // The count is a single byte; `f.width` here is the width of one id.
            append_number(out, count, 1);
            out += f.suffix;
            // The count shown may exceed the ids listed: a count of 40 with a capacity of 32
            // prints 40, then 32 lines.
            for (size_t i = 0; i < count && i < f.capacity; ++i) {
                out += f.item_label;
                appendf(out, "%d", static_cast<int32_t>(f.id(record, i)));
                out += '\n';
            }
            return;
        }
        case Type::kCustom:
            f.text(out, record);
            return;
    }
}

}  // namespace

// `record` must be the struct that `layout` describes, since the row accessors take it untyped.
// Rows are filtered before rendering, so a `json_only()` custom row needs no `text` function.
std::string layout_text(const Layout &layout, const void *record, Vendor vendor) {
    std::string out;
    for (const Field &f : layout.fields) {
        if (!f.in_text || !shown(f, vendor)) {
            continue;
        }
        append_row(out, f, record);
    }
    return out;
}

std::string count_header(const char *prefix, int count) {
    std::string out = kDash54;
    out += '\n';
    out += prefix;
    appendf(out, "%d\n", count);
    out += kDash54;
    out += '\n';
    return out;
}

std::string item_heading(const char *prefix, int id, int dashes) {
    std::string out = prefix;
    appendf(out, "%d )\n", id);
    // `dashes` must not be negative, as the cast would turn it into a huge length.
    out.append(static_cast<size_t>(dashes), '-');
    out += '\n';
    return out;
}

}  // namespace orvix_app::raid
