// Report text of the RAID records: one walk over a record's rows.
#include "raid_text.h"

#include "text_format.h"

namespace orvix_app::raid {

namespace {

// Indexed by Suffix and NoneWord.
constexpr const char *kSuffixes[] = {"\n",     " MB\n", " Celcius\n",
                                     " RPM\n", "\n\n",  " percentage\n"};
// The null entry for kNone is never appended, because append_row tests none_word before it indexes
// this table.
constexpr const char *kNoneWords[] = {nullptr, "N/A", "Does not exist"};

// The index is not checked, so a new Suffix needs its entry in kSuffixes at the same position.
const char *suffix(const Field &f) { return kSuffixes[static_cast<size_t>(f.suffix)]; }

// %d of a field up to 32 bits shows what the BMC's printf shows; 64-bit
// fields print unsigned.
void append_number(std::string &out, uint64_t value, size_t width) {
    if (width == 8) {
        appendf(out, "%llu", static_cast<unsigned long long>(value));
    } else {
        // A four-byte 0xFFFFFFFF prints as -1, while a two-byte 0xFFFF still prints as 65535.
        appendf(out, "%d", static_cast<int32_t>(static_cast<uint32_t>(value)));
    }
}

// The battery block is a presence line or three flag lines.
void bbu_state_text(std::string &out, const RaidCtrlHealth &h) {
    if (h.bbu_present == 0) {
        out += "\nBBU not present\n";
        return;
    }
    out += "\nBBU Health\n";
    // The three low bits are tested independently, so a state of 5 prints Pack Missing, Voltage
    // Normal and Temperature High.
    out += (h.bbu_state & 1) ? "\tPack Missing\n" : "\tPack Present\n";
    out += (h.bbu_state & 2) ? "\tVoltage Low\n" : "\tVoltage Normal\n";
    out += (h.bbu_state & 4) ? "\tTemperature High\n" : "\tTemperature Normal\n";
}

void elements_text(std::string &out, const Field &f, const RaidLdInfo &ld) {
    appendf(out, "\tNum of Phy Element         : %d\n", ld.element_count);
    // The count is one byte, at most 255, which is also the size of `elements`, so the index stays
    // inside the array.
    for (size_t i = 0; i < ld.element_count; ++i) {
        appendf(out, "\t\tElement ID         : %d\n", ld.elements[i].id);
        // An unlisted type loses only its Type line; the blank line that closes the element is
        // still written.
        if (const char *name = code_name(f.codes, ld.elements[i].type)) {
            out += "\t\tType               : ";
            out += name;
            out += '\n';
        }
        out += '\n';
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
            out += field_chars(f, record);
            out += suffix(f);
            return;
        case Type::kNumber: {
            const uint64_t value = field_number(f, record);
            out += f.label;
            // The word replaces both the number and the row's suffix, so a unit such as MB never
            // follows it and the line end is added here.
            if (f.none_word != NoneWord::kNone && value == f.none) {
                out += kNoneWords[static_cast<size_t>(f.none_word)];
                out += '\n';
                return;
            }
            append_number(out, value, f.width);
            out += suffix(f);
            return;
        }
        case Type::kSizeMb:
            out += f.label;
            appendf(out, "%d", size_mb(field_number(f, record)));
            out += suffix(f);
            return;
        case Type::kCodes: {
            const uint64_t code = field_number(f, record);
            // The label waits until the lookup is done, so that an unlisted code without
            // `unlisted_number` leaves no half line behind.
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
            const uint64_t count = field_number(f, record);
            out += f.label;
            // For this type `width` is the size of one id, not of the count, so a fixed 1 is
            // passed to select the %d form.
            append_number(out, count, 1);
            out += suffix(f);
            // The printed count may exceed the ids listed: a count of 40 with a capacity of 32
            // prints 40, then 32 ids.
            for (size_t i = 0; i < count && i < f.capacity; ++i) {
                out += f.item_label;
                appendf(out, "%d", static_cast<int32_t>(field_id(f, record, i)));
                out += '\n';
            }
            return;
        }
        case Type::kCustom:
            if (f.custom == Custom::kBbuState) {
                bbu_state_text(out, *static_cast<const RaidCtrlHealth *>(record));
            } else {
                // Any custom value other than kBbuState lands here and is read as a RaidLdInfo, so
                // a new one needs its own branch first.
                elements_text(out, f, *static_cast<const RaidLdInfo *>(record));
            }
            return;
    }
}

}  // namespace

// `record` is untyped and must be the struct that `layout` describes; record_text ties the two
// together by type.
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
    // `dashes` must not be negative, since the cast would turn it into a huge length.
    out.append(static_cast<size_t>(dashes), '-');
    out += '\n';
    return out;
}

}  // namespace orvix_app::raid
