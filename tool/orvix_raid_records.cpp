// Decoders (record bytes -> struct) and formatters (struct -> report text)
// of the RAID reports. No I/O here.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "le_bytes.h"
#include "text_format.h"
#include "orvix_raid_records.h"

namespace {

using Bytes = std::span<const uint8_t>;

// Nothing here checks off against the span. Each decoder tests the record size once before its
// first read, so an offset added to a decoder must stay below the size constant tested there.
uint8_t u8(Bytes b, size_t off) { return b[off]; }

// Both off and off + 1 must lie inside the record, because subspan does not check its range. The
// 32-bit and 64-bit readers below need four and eight bytes in the same way.
uint16_t u16(Bytes b, size_t off) { return get_u16(b.subspan(off, 2).data()); }

uint32_t u32(Bytes b, size_t off) { return get_u32(b.subspan(off, 4).data()); }

uint64_t u64(Bytes b, size_t off) { return get_u64(b.subspan(off, 8).data()); }

// Copies a text field of `width` bytes up to its first zero byte; `dst` has
// room for width + 1.
template <size_t N>
void text(char (&dst)[N], Bytes b, size_t off, size_t width) {
    // N is unsigned, so a zero N would make N - 1 below wrap to a huge limit.
    static_assert(N > 0);
    size_t n = 0;
    // The copy stops at the shorter of the field width and the room left for the terminator. An
    // 80-byte field with no zero byte gives 80 characters in an 81-byte array, and a smaller array
    // gets a shortened string instead of an overflow.
    const size_t limit = std::min(width, N - 1);
    // The limit is tested before the byte is read, so a field that fills its whole width never
    // causes a read of the byte after it.
    while (n < limit && b[off + n] != 0) {
        dst[n] = static_cast<char>(b[off + n]);
        ++n;
    }
    // n is at most N - 1 here, so the terminator always has a place, also for an empty field.
    dst[n] = '\0';
}

// Appends the text as it is, with no format parsing, and supplies the newline itself. Strings
// passed here therefore carry no trailing newline, while formats given to appendf bring their own.
void line(std::string &out, const char *text_line) {
    out += text_line;
    out += '\n';
}

// One code and the complete report line for it, label included and newline left out. Because the
// label is part of the text, two fields with the same codes still need separate tables.
struct EnumText {
    int value;
    const char *text;
};

// Prints the line of `value`; an unlisted value prints `other` (a format
// with one %d) or, when `other` is null, nothing.
template <size_t N>
void enum_line(std::string &out, const EnumText (&table)[N], int value, Format<int> other) {
    // A linear search lets the codes have gaps, as in the RAID type table, which goes from 3 to 8,
    // or the power table, which goes from 1 to 255. If a code were listed twice, the first entry
    // would win.
    for (const EnumText &e : table) {
        if (e.value == value) {
            line(out, e.text);
            return;
        }
    }
    // The fallback format must end in its own newline, since it does not pass through line(). For
    // example, device speed 7 is in no table entry and comes out as the label followed by 7.
    if (other.text != nullptr) {
        appendf(out, other, value);
    }
}

const char kDash54[] = "------------------------------------------------------";
const char kDash48[] = "------------------------------------------------";

// A 64-bit count of 512-byte units in MB, as the signed 32-bit number shown.
int size_mb(uint64_t units) { return static_cast<int32_t>(static_cast<uint32_t>(units >> 11)); }

// %d of an unsigned 32-bit field shows what the BMC's printf shows.
int as_int(uint32_t v) { return static_cast<int32_t>(v); }

}  // namespace

// The record is a count byte followed by 4-byte ids. As in the other decoders, a short record
// returns false before *out is touched, so the caller's struct keeps its old content on failure.
bool raid_decode_ctrl_list(Bytes rec, RaidCtrlList *out) {
    if (rec.size() < kRaidCtrlListSize) {
        return false;
    }
    *out = {};
    // count keeps the number the record reports, even above kRaidMaxControllers, while only the
    // first kRaidMaxControllers ids are filled. Code that walks ids by count has to apply the same
    // limit.
    out->count = u8(rec, 0);
    const size_t n = std::min<size_t>(out->count, kRaidMaxControllers);
    for (size_t i = 0; i < n; ++i) {
        // The count byte shifts the ids to odd offsets: id 0 starts at byte 1, id 1 at byte 5, id
        // 2 at byte 9.
        out->ids[i] = static_cast<int32_t>(u32(rec, 1 + 4 * i));
    }
    return true;
}

// The count is used without a cap. A count of 255 reads its last id from bytes 509 and 510, so
// kRaidIdListSize must be at least 511 and ids must have at least 255 places.
bool raid_decode_id_list(Bytes rec, RaidIdList *out) {
    if (rec.size() < kRaidIdListSize) {
        return false;
    }
    *out = {};
    out->count = u8(rec, 0);
    for (size_t i = 0; i < out->count; ++i) {
        out->ids[i] = u16(rec, 1 + 2 * i);
    }
    return true;
}

// Reads fixed offsets and skips bytes 332 to 427 and 440 to 442. The last field ends at byte 503,
// so the size constant must not drop below 504. All fields are decoded whatever the vendor; the
// formatter decides which of them to show.
bool raid_decode_controller_info(Bytes rec, RaidControllerInfo *out) {
    if (rec.size() < kRaidControllerInfoSize) {
        return false;
    }
    *out = {};
    text(out->name, rec, 0, 80);
    text(out->serial_number, rec, 80, 48);
    text(out->package_version, rec, 128, 34);
    text(out->bios_version, rec, 162, 34);
    text(out->uefi_version, rec, 196, 34);
    text(out->expander_version, rec, 230, 34);
    text(out->nvdata_version, rec, 264, 34);
    text(out->cpld_version, rec, 298, 34);
    out->ven_id = u16(rec, 428);
    out->dev_id = u16(rec, 430);
    out->sven_id = u16(rec, 432);
    out->sdev_id = u16(rec, 434);
    // Zero is kept as read here, and the formatter turns it into N/A. The two temperatures after
    // it use 255 for the same purpose.
    out->tmm_status = u16(rec, 436);
    out->roc_temperature = u8(rec, 438);
    out->expander_temperature = u8(rec, 439);
    text(out->wwn, rec, 443, 20);
    // This field is only two characters wide and ends right where cache_size begins, so a larger
    // width would copy number bytes into the text.
    text(out->hardware_revision, rec, 463, 2);
    out->cache_size = u16(rec, 465);
    out->memory_size = u16(rec, 467);
    out->mode = u8(rec, 469);
    text(out->driver_version, rec, 470, 34);
    return true;
}

// The span must start at data byte 4, not at the start of the data, or every counter is read from
// the wrong place. Bytes 6, 7 and 17 of the span are skipped, and the last read ends at byte 27.
bool raid_decode_ctrl_health(Bytes rec, RaidCtrlHealth *out) {
    if (rec.size() < kRaidCtrlHealthSize) {
        return false;
    }
    // Offsets count from data byte 4.
    *out = {};
    out->ld_optimal = u16(rec, 0);
    out->ld_critical = u16(rec, 2);
    out->ld_offline = u16(rec, 4);
    out->pd_optimal = u16(rec, 8);
    out->pd_predictive_failure = u16(rec, 10);
    out->pd_failed = u16(rec, 12);
    out->bbu_present = u16(rec, 14);
    // Kept as a raw bit set. The formatter tests bits 0, 1 and 2 separately, and only when
    // bbu_present is not zero.
    out->bbu_state = u8(rec, 16);
    out->nvram_errors = u16(rec, 18);
    // This field and the four after it are filled for every vendor but printed only for vendor 2.
    out->ctrl_status = u8(rec, 20);
    out->ctrl_health = u8(rec, 21);
    out->ld_warning = u16(rec, 22);
    out->pd_warning = u16(rec, 24);
    out->pd_critical = u16(rec, 26);
    return true;
}

// The layout has gaps that are not decoded: bytes 26 to 51, 72 to 99 and 126 to 133. The last
// field ends at byte 234, so the record must have at least 235 bytes.
bool raid_decode_pd_info(Bytes rec, RaidPdInfo *out) {
    if (rec.size() < kRaidPdInfoSize) {
        return false;
    }
    *out = {};
    out->type = u8(rec, 0);
    out->state = u8(rec, 1);
    text(out->vendor_id, rec, 2, 8);
    text(out->product_id, rec, 10, 16);
    text(out->serial_number, rec, 52, 20);
    text(out->revision_level, rec, 100, 4);
    out->slot_number = u8(rec, 104);
    out->device_presence = u8(rec, 105);
    out->led_status = u8(rec, 106);
    out->interface_type = u8(rec, 107);
    out->cache = u8(rec, 108);
    out->device_speed = u8(rec, 109);
    // Stays in the record's own units; the formatter converts it to MB.
    out->size = u64(rec, 110);
    out->block_size = u32(rec, 118);
    out->link_speed = u8(rec, 122);
    out->power_state = u8(rec, 123);
    out->temperature = u8(rec, 124);
    out->smart = u8(rec, 125);
    out->rotation_speed = u32(rec, 134);
    out->usage = u8(rec, 138);
    text(out->model, rec, 139, 50);
    text(out->firmware_version, rec, 189, 10);
    text(out->unique_id, rec, 199, 34);
    // The value 0xFFFF means that the drive belongs to no array. It is passed on unchanged, so
    // each user of the field has to test for it before treating it as a number.
    out->array_number = u16(rec, 233);
    return true;
}

// Two counted lists sit among fields at fixed offsets, so a list's length never moves the fields
// behind it. The counts are stored as read and the formatter loops over them directly, so the
// tables in RaidLdInfo must hold 255 entries.
bool raid_decode_ld_info(Bytes rec, RaidLdInfo *out) {
    if (rec.size() < kRaidLdInfoSize) {
        return false;
    }
    *out = {};
    text(out->name, rec, 0, 66);
    out->raid_type = u8(rec, 66);
    out->state = u8(rec, 67);
    out->stripe_size = u8(rec, 68);
    out->access_policy = u8(rec, 69);
    out->read_policy = u8(rec, 70);
    out->default_write_policy = u8(rec, 71);
    out->current_write_policy = u8(rec, 72);
    out->cache_policy = u8(rec, 73);
    out->bgi = u8(rec, 74);
    out->progress = u8(rec, 77);
    out->bad_blocks = u8(rec, 78);
    out->size = u64(rec, 79);
    // Up to 255 spare ids from byte 92 end at byte 601, inside the record.
    out->spare_count = u8(rec, 91);
    for (size_t i = 0; i < out->spare_count; ++i) {
        out->spare_ids[i] = u16(rec, 92 + 2 * i);
    }
    // Offset 156 comes right after room for 32 spare ids: 92 + 2 * 32 = 156. It stays the same for
    // any spare_count.
    out->array_number = u16(rec, 156);
    out->drive_type = u8(rec, 158);
    out->accelerator_type = u8(rec, 159);
    // The element table has 256 places, so any 8-bit count stays inside.
    out->element_count = u8(rec, 168);
    // Each element takes three bytes, a 16-bit id and then a type byte. Element 2 has its id at
    // bytes 175 and 176 and its type at 177; with 255 elements the last type is at byte 933, so
    // the record must reach that far.
    for (size_t i = 0; i < out->element_count; ++i) {
        out->elements[i].id = u16(rec, 169 + 3 * i);
        out->elements[i].type = u8(rec, 171 + 3 * i);
    }
    return true;
}

// Three id lists follow the fixed fields, each with its own count byte at a fixed offset: 29 for
// spares, 286 for physical drives and 543 for logical drives.
bool raid_decode_array_info(Bytes rec, RaidArrayInfo *out) {
    if (rec.size() < kRaidArrayInfoSize) {
        return false;
    }
    *out = {};
    out->type = u8(rec, 0);
    out->spare_type = u8(rec, 1);
    out->total_size = u64(rec, 2);
    out->block_size = u64(rec, 10);
    out->free_size = u64(rec, 18);
    out->media = u8(rec, 26);
    out->interface_type = u8(rec, 27);
    out->acceleration_mode = u8(rec, 28);
    // Spare and PD counts above 128 run on into the following bytes of the
    // record (at most bytes 539 and 796); the LD list ends the record, so its
    // count is capped.
    out->spare_count = u8(rec, 29);
    for (size_t i = 0; i < out->spare_count; ++i) {
        out->spare_ids[i] = u16(rec, 30 + 2 * i);
    }
    // The spare list has 128 two-byte slots, so this count sits at 30 + 256 = 286. The physical
    // drive list has the same shape, which puts the next count at 287 + 256 = 543.
    out->pd_count = u8(rec, 286);
    for (size_t i = 0; i < out->pd_count; ++i) {
        out->pd_ids[i] = u16(rec, 287 + 2 * i);
    }
    // std::min<uint8_t> converts kRaidArrayMaxLds to 8 bits before comparing, so the constant must
    // stay at 255 or less; 256 would become 0 and empty the list. The capped value is what gets
    // stored, so the printed count matches the ids listed.
    out->ld_count = std::min<uint8_t>(u8(rec, 543), kRaidArrayMaxLds);
    for (size_t i = 0; i < out->ld_count; ++i) {
        out->ld_ids[i] = u16(rec, 544 + 2 * i);
    }
    return true;
}

// Byte 0 is not decoded, which puts the four 16-bit values at odd offsets. The last one ends at
// byte 8, so nine bytes are needed.
bool raid_decode_bbu_info(Bytes rec, RaidBbuInfo *out) {
    if (rec.size() < kRaidBbuInfoSize) {
        return false;
    }
    *out = {};
    out->status = u16(rec, 1);
    out->temperature = u16(rec, 3);
    out->voltage = u16(rec, 5);
    out->current = u16(rec, 7);
    return true;
}

bool raid_decode_ctrl_properties(Bytes rec, RaidCtrlProperties *out) {
    if (rec.size() < kRaidCtrlPropertiesSize) {
        return false;
    }
    // *out is not cleared first, unlike in the other decoders. These four assignments are its only
    // changes, so a field added to the struct keeps the caller's value until it is decoded here
    // too.
    out->rebuild_priority = u8(rec, 0);
    out->irp = u8(rec, 1);
    out->spare_mode = u8(rec, 2);
    out->read_cache_ratio = u8(rec, 3);
    return true;
}

// count_format must end in a newline, or the closing rule lands on the same line as the count.
std::string raid_format_count_header(const Format<int> &count_format, int count) {
    std::string out;
    line(out, kDash54);
    appendf(out, count_format, count);
    line(out, kDash54);
    return out;
}

std::string raid_format_item_heading(const Format<int> &heading_format, int id, int dashes) {
    std::string out;
    appendf(out, heading_format, id);
    // dashes must not be negative, because the cast would turn it into a huge length and append
    // would throw. Zero leaves just an empty line under the heading.
    out.append(static_cast<size_t>(dashes), '-');
    out += '\n';
    return out;
}

// The common part is printed for every vendor and the extra block for vendor 2 only. The closing
// rule comes after both, so it ends the entry in either case.
std::string raid_format_controller_info(const RaidControllerInfo &c, int32_t vendor) {
    static const EnumText kMode[] = {
        {0, "\tMode                      : Unknown"},
        {1, "\tMode                      : RAID"},
        {2, "\tMode                      : HBA"},
        {3, "\tMode                      : Mixed"},
    };
    std::string out;
    appendf(out, "\tController Name           : %s\n", c.name);
    appendf(out, "\tSerial Number             : %s\n", c.serial_number);
    line(out, "\tFirmware Versions ");
    appendf(out, "\tPackage Version           : %s\n", c.package_version);
    appendf(out, "\tBIOS Version              : %s\n", c.bios_version);
    appendf(out, "\tUEFI Version              : %s\n", c.uefi_version);
    appendf(out, "\tCPLD Version              : %s\n", c.cpld_version);
    appendf(out, "\tExpander Version          : %s\n", c.expander_version);
    appendf(out, "\tNVData Version            : %s\n", c.nvdata_version);
    line(out, "\tPCI Information ");
    // The PCI ids are printed in decimal, not in the usual hexadecimal: 0x1000 shows as 4096.
    appendf(out, "\tDevID                     : %d\n", c.dev_id);
    appendf(out, "\tVenID                     : %d\n", c.ven_id);
    appendf(out, "\tSDevID                    : %d\n", c.sdev_id);
    appendf(out, "\tSVenID                    : %d\n", c.sven_id);
    line(out, "\tTemperature ");
    // 255 marks a missing reading, so it must be caught before the number is printed. A
    // temperature of 0 is shown as a real value.
    if (c.roc_temperature == 255) {
        line(out, "\tROC Temperature           : N/A");
    } else {
        appendf(out, "\tROC Temperature           : %d\n", c.roc_temperature);
    }
    if (c.expander_temperature == 255) {
        line(out, "\tExpander Temperature      : N/A");
    } else {
        appendf(out, "\tExpander Temperature      : %d\n", c.expander_temperature);
    }
    if (c.tmm_status == 0) {
        line(out, "\tTMM Status                   : N/A");
    } else {
        appendf(out, "\tTMM Status                   : %d MB\n", c.tmm_status);
    }
    if (vendor == 2) {
        appendf(out, "\tWWN                       : %s\n", c.wwn);
        appendf(out, "\tHardware Revision         : %s\n", c.hardware_revision);
        appendf(out, "\tCache Size(MB)            : %d\n", c.cache_size);
        appendf(out, "\tTotal Memory Size(MB)     : %d\n", c.memory_size);
        // With a null fallback, a mode outside 0 to 3 leaves the line out instead of printing a
        // bare number.
        enum_line(out, kMode, c.mode, nullptr);
        appendf(out, "\tDriver Version            : %s\n", c.driver_version);
    }
    line(out, kDash48);
    return out;
}

std::string raid_format_ctrl_health(const RaidCtrlHealth &h, int32_t vendor) {
    // Codes start at 1 here, so a status of 0 prints no line, while 0 in the health table below
    // means OK.
    static const EnumText kStatus[] = {
        {1, "\tController Status              : Status OK"},
        {2, "\tController Status              : Status Failed"},
        {3, "\tController Status              : Bad ZMR Mode"},
        {4, "\tController Status              : Cache Problem"},
        {5, "\tController Status              : Incompatible Cache Module"},
    };
    static const EnumText kHealth[] = {
        {0, "\tController Status              : Health OK"},
        {1, "\tController Status              : Warning"},
        {2, "\tController Status              : Critical"},
    };
    std::string out;
    line(out, kDash54);
    line(out, "             RAID Controller's Health");
    line(out, kDash54);
    line(out, "LD Health");
    appendf(out, "\tLD Optimal Count               : %d\n", h.ld_optimal);
    appendf(out, "\tLD Critical Count              : %d\n", h.ld_critical);
    appendf(out, "\tLD Offline Count               : %d\n", h.ld_offline);
    line(out, "\nPD Health");
    appendf(out, "\tPD Optimal Count               : %d\n", h.pd_optimal);
    appendf(out, "\tPD Predictive Failure Count    : %d\n", h.pd_predictive_failure);
    appendf(out, "\tPD Failed Count                : %d\n", h.pd_failed);
    // When no BBU is present, bbu_state is ignored, so its bits cannot produce lines about a
    // missing pack.
    if (h.bbu_present == 0) {
        line(out, "\nBBU not present");
    } else {
        line(out, "\nBBU Health");
        // The three bits are independent and each always gives one line. For example, state 5 has
        // bits 0 and 2 set and prints Pack Missing, Voltage Normal and Temperature High.
        line(out, (h.bbu_state & 1) ? "\tPack Missing" : "\tPack Present");
        line(out, (h.bbu_state & 2) ? "\tVoltage Low" : "\tVoltage Normal");
        line(out, (h.bbu_state & 4) ? "\tTemperature High" : "\tTemperature Normal");
    }
    line(out, "\nNVRAM Health");
    appendf(out, "\tNumber of Uncorrectable Errors : %d\n\n", h.nvram_errors);
    // Other vendors end here, after the blank line that closes the NVRAM part. Anything added
    // below this point appears for vendor 2 only.
    if (vendor != 2) {
        return out;
    }
    enum_line(out, kStatus, h.ctrl_status, nullptr);
    enum_line(out, kHealth, h.ctrl_health, nullptr);
    appendf(out, "\tLD Warning Count               : %d\n", h.ld_warning);
    appendf(out, "\tPD Warning Count               : %d\n", h.pd_warning);
    appendf(out, "\tPD Critical Count              : %d\n", h.pd_critical);
    return out;
}

std::string raid_format_pd_info(const RaidPdInfo &pd, int32_t vendor) {
    static const EnumText kDeviceSpeed[] = {
        {0, "\tDevice Speed              : N/A"},     {1, "\tDevice Speed              : 1.5Gb/s"},
        {2, "\tDevice Speed              : 3.0Gb/s"}, {3, "\tDevice Speed              : 6.0Gb/s"},
        {4, "\tDevice Speed              : 12Gb/S"},
    };
    static const EnumText kLinkSpeed[] = {
        {0, "\tLink Speed                : N/A"},     {1, "\tLink Speed                : 1.5Gb/s"},
        {2, "\tLink Speed                : 3.0Gb/s"}, {3, "\tLink Speed                : 6.0Gb/s"},
        {4, "\tLink Speed                : 12Gb/S"},
    };
    // These codes differ from those in the array report: SAS is 2 and SATA is 3 here, but 1 and 2
    // there. The two tables cannot be merged.
    static const EnumText kInterface[] = {
        {0, "\tInterface Type            : Unknown"}, {1, "\tInterface Type            : SCSI"},
        {2, "\tInterface Type            : SAS"},     {3, "\tInterface Type            : SATA"},
        {4, "\tInterface Type            : FC"},      {5, "\tInterface Type            : NVMe"},
    };
    static const EnumText kPower[] = {
        {0, "\tPower State               : Spun Up"},
        {1, "\tPower State               : Spun Down"},
        {255, "\tPower State               : Power State Transition"},
    };
    static const EnumText kType[] = {
        {0, "\tType                      : HDD"},
        {1, "\tType                      : SSD"},
        {2, "\tType                      : SSF Memory"},
    };
    static const EnumText kState[] = {
        {0, "\tState                     : UNCONFIGURED GOOD"},
        {1, "\tState                     : UNCONFIGURED BAD"},
        {2, "\tState                     : HOT SPARE"},
        {3, "\tState                     : OFFLINE"},
        {4, "\tState                     : FAILED"},
        {5, "\tState                     : REBUILD"},
        {6, "\tState                     : ONLINE"},
        {7, "\tState                     : COPYBACK"},
        {8, "\tState                     : JBOD"},
        {9, "\tState                     : SHIELD UNCONFIGURED"},
        {10, "\tState                     : SHIELD HOT SPARE"},
        {11, "\tState                     : SHIELD CONFIGURED"},
    };
    static const EnumText kUsage[] = {
        {0, "\tUsage Info                : Unassigned, ready for assignment"},
        {1, "\tUsage Info                : Data driver"},
        {2, "\tUsage Info                : Auto-Replace Spare"},
        {3, "\tUsage Info                : Shareable Standby Spare"},
        {4, "\tUsage Info                : Shareable Active Spare"},
        {5, "\tUsage Info                : Transient Data Drive"},
        {6, "\tUsage Info                : LU Cache Data Drive"},
        {7, "\tUsage Info                : HBA Drive"},
        {8, "\tUsage Info                : Transient Unassigned"},
    };
    std::string out;
    appendf(out, "\tProduct ID                : %s\n", pd.product_id);
    appendf(out, "\tVendor ID                 : %s\n", pd.vendor_id);
    appendf(out, "\tSerial Number             : %s\n", pd.serial_number);
    appendf(out, "\tRevision Level            : %s\n", pd.revision_level);
    appendf(out, "\tSlot Number               : %d\n", pd.slot_number);
    appendf(out, "\tDevice Presence           : %d\n", pd.device_presence);
    appendf(out, "\tDevice Temperature        : %d Celcius\n", pd.temperature);
    // The fields with a fallback format always give one line, so a code newer than the table still
    // shows as a number. Usage, further down, has no fallback and drops its line.
    enum_line(out, kDeviceSpeed, pd.device_speed, "\tDevice Speed              : %d\n");
    enum_line(out, kLinkSpeed, pd.link_speed, "\tLink Speed                : %d\n");
    enum_line(out, kInterface, pd.interface_type, "\tInterface Type            : %d\n");
    // The shift by 11 works because 2048 units of 512 bytes make one MB; block_size plays no part
    // in it. For example, 3907029168 units show as 1907729 MB.
    appendf(out, "\tSize                      : %d MB\n", size_mb(pd.size));
    // Values above 2147483647 come out negative, so 0xFFFFFFFF shows as -1.
    appendf(out, "\tBlock Size                : %d\n", as_int(pd.block_size));
    enum_line(out, kPower, pd.power_state, "\tPower State               : %d\n");
    enum_line(out, kType, pd.type, "\tType                      : %d\n");
    enum_line(out, kState, pd.state, "\tState                     : %d\n");
    appendf(out, "\tCache                     : %d\n", pd.cache);
    appendf(out, "\tSmart                     : %d\n", pd.smart);
    appendf(out, "\tLED Status                : %d\n", pd.led_status);
    if (vendor == 2) {
        appendf(out, "\tRotation Speed            : %d RPM\n", as_int(pd.rotation_speed));
        enum_line(out, kUsage, pd.usage, nullptr);
        appendf(out, "\tModel                     : %s\n", pd.model);
        appendf(out, "\tFirmware Version          : %s\n", pd.firmware_version);
        appendf(out, "\tUnique ID                 : %s\n", pd.unique_id);
        if (pd.array_number == 0xFFFF) {
            line(out, "\tArray Number              : Does not exist");
        } else {
            appendf(out, "\tArray Number              : %d\n", pd.array_number);
        }
    }
    line(out, kDash48);
    return out;
}

std::string raid_format_ld_info(const RaidLdInfo &ld, int32_t vendor) {
    // The codes are not RAID levels: 2 stands for RAID 5 and 3 for RAID 6. Code 5 is not listed,
    // so it prints as the plain number 5 through the fallback.
    static const EnumText kRaidType[] = {
        {0, "\tType                       : RAID 0"},
        {1, "\tType                       : RAID 1"},
        {2, "\tType                       : RAID 5"},
        {3, "\tType                       : RAID 6"},
        {8, "\tType                       : RAID 10"},
        {9, "\tType                       : RAID 50"},
        {10, "\tType                       : RAID 60"},
    };
    static const EnumText kState[] = {
        {0, "\tState                      : OFFLINE"},
        {1, "\tState                      : DEGRADED"},
        {2, "\tState                      : REBUILD"},
        {3, "\tState                      : OPTIMAL"},
    };
    static const EnumText kAccess[] = {
        {0, "\tAccess Policy              : Read/Write"},
        {1, "\tAccess Policy              : Read Only"},
        {2, "\tAccess Policy              : Blocked"},
    };
    static const EnumText kRead[] = {
        {0, "\tRead Policy                : No Read Ahead"},
        {1, "\tRead Policy                : Read Ahead"},
    };
    static const EnumText kCurrentWrite[] = {
        {0, "\tCurrent Write Policy               : Write Through"},
        {1, "\tCurrent Write Policy               : Write Back"},
    };
    // Code 1 means Always Write Back here but plain Write Back in the current policy table above,
    // where 2 is not listed. The two fields therefore need their own tables.
    static const EnumText kDefaultWrite[] = {
        {0, "\tDefault Write Policy               : Write Through"},
        {1, "\tDefault Write Policy               : Always Write Back"},
        {2, "\tDefault Write Policy               : Write Back"},
    };
    static const EnumText kCache[] = {
        {0, "\tCache Policy               : Direct IO"},
        {1, "\tCache Policy               : Cached IO"},
    };
    // Zero means enabled here, the reverse of a usual flag. The inconsistency repair policy in the
    // controller properties is coded the same way.
    static const EnumText kBgi[] = {
        {0, "\tBGI                        : Enabled"},
        {1, "\tBGI                        : Disabled"},
    };
    static const EnumText kElementType[] = {
        {0, "\t\tType               : Invalid"},
        {1, "\t\tType               : SubArray"},
        {2, "\t\tType               : Data/Parity"},
        {3, "\t\tType               : HotSpare"},
    };
    static const EnumText kDriveType[] = {
        {0, "\tDrive Type                 : Data Type"},
        {1, "\tDrive Type                 : Cache Type"},
    };
    static const EnumText kAccelerator[] = {
        {0, "\tAccelerator Type           : Unknown"},
        {1, "\tAccelerator Type           : None"},
        {2, "\tAccelerator Type           : Controller Cache"},
        {3, "\tAccelerator Type           : IO Bypass"},
        {4, "\tAccelerator Type           : LU Cache"},
    };
    std::string out;
    appendf(out, "\tLogical Device Name        : %s\n", ld.name);
    enum_line(out, kRaidType, ld.raid_type, "\tType                       : %d\n");
    enum_line(out, kState, ld.state, "\tState                      : %d\n");
    // Printed as the raw byte from the record, without conversion to a size or a unit.
    appendf(out, "\tStripe Size                : %d\n", ld.stripe_size);
    enum_line(out, kAccess, ld.access_policy, "\tAccess Policy              : %d\n");
    enum_line(out, kRead, ld.read_policy, "\tRead Policy                : %d\n");
    enum_line(out, kCurrentWrite, ld.current_write_policy,
              "\tCurrent Write Policy               : %d\n");
    enum_line(out, kDefaultWrite, ld.default_write_policy,
              "\tDefault Write Policy               : %d\n");
    enum_line(out, kCache, ld.cache_policy, "\tCache Policy               : %d\n");
    enum_line(out, kBgi, ld.bgi, "\tBGI                        : %d\n");
    appendf(out, "\tSize                       : %d MB\n", size_mb(ld.size));
    appendf(out, "\tBad Blocks                 : %d\n", ld.bad_blocks);
    appendf(out, "\tprogress                   : %d\n", ld.progress);
    appendf(out, "\tNum of Spare Drive         : %d\n", ld.spare_count);
    // The loop relies on spare_count fitting the table, which holds for a struct filled by
    // raid_decode_ld_info. A struct built in another way must keep that rule, and the same goes
    // for the element loop below.
    for (size_t i = 0; i < ld.spare_count; ++i) {
        appendf(out, "\t\tSpare Drv ID       : %d\n", ld.spare_ids[i]);
    }
    appendf(out, "\tNum of Phy Element         : %d\n", ld.element_count);
    for (size_t i = 0; i < ld.element_count; ++i) {
        appendf(out, "\t\tElement ID         : %d\n", ld.elements[i].id);
        enum_line(out, kElementType, ld.elements[i].type, nullptr);
        // The blank line closes each element even when its type is unknown and printed nothing, so
        // the entries stay apart.
        out += '\n';
    }
    if (vendor == 2) {
        if (ld.array_number == 0xFFFF) {
            line(out, "\tArray Number               : Does not exist");
        } else {
            appendf(out, "\tArray Number               : %d\n", ld.array_number);
        }
        enum_line(out, kDriveType, ld.drive_type, nullptr);
        enum_line(out, kAccelerator, ld.accelerator_type, nullptr);
    }
    line(out, kDash48);
    return out;
}

// Takes no vendor, so the layout is the same for all. None of its tables has a fallback, so a code
// that is not listed removes its line and the report can have fewer lines than expected.
std::string raid_format_array_info(const RaidArrayInfo &a) {
    static const EnumText kType[] = {
        {0, "\tType                      : Data"},
        {1, "\tType                      : LU Cache"},
        {2, "\tType                      : Split Mirror Primary"},
        {3, "\tType                      : Split Mirror Backup"},
        {4, "\tType                      : Split Mirror Backup Orphan"},
        {255, "\tType                      : Any"},
    };
    static const EnumText kSpareType[] = {
        {0, "\tSpare Type                : Does not existing"},
        {1, "\tSpare Type                : Auto Replace"},
        {2, "\tSpare Type                : Dedicated"},
    };
    // SSD is 1 and HDD is 2 here, while the type table of the physical drive report has HDD as 0
    // and SSD as 1.
    static const EnumText kMedia[] = {
        {0, "\tMedia                     : Unknown"},
        {1, "\tMedia                     : SSD"},
        {2, "\tMedia                     : HDD"},
    };
    static const EnumText kInterface[] = {
        {0, "\tInterface                 : Unknown"},
        {1, "\tInterface                 : SAS"},
        {2, "\tInterface                 : SATA"},
        {3, "\tInterface                 : NVMe"},
    };
    static const EnumText kAcceleration[] = {
        {0, "\tAcceleration Mode         : Unknown"},
        {1, "\tAcceleration Mode         : IO Bypass"},
        {2, "\tAcceleration Mode         : Independent"},
    };
    std::string out;
    enum_line(out, kType, a.type, nullptr);
    enum_line(out, kSpareType, a.spare_type, nullptr);
    // The cast matches the argument to %llu, since uint64_t is unsigned long on some platforms.
    // The three sizes are printed as stored, not converted to MB as in the drive reports.
    appendf(out, "\tTotal Size                : %llu\n",
            static_cast<unsigned long long>(a.total_size));
    appendf(out, "\tFree  Size                : %llu\n",
            static_cast<unsigned long long>(a.free_size));
    appendf(out, "\tBlock Size                : %llu\n",
            static_cast<unsigned long long>(a.block_size));
    enum_line(out, kMedia, a.media, nullptr);
    enum_line(out, kInterface, a.interface_type, nullptr);
    enum_line(out, kAcceleration, a.acceleration_mode, nullptr);
    appendf(out, "\tSpare Drive Count         : %d\n", a.spare_count);
    for (size_t i = 0; i < a.spare_count; ++i) {
        appendf(out, "\t\tSpare Drive : %d\n", a.spare_ids[i]);
    }
    appendf(out, "\tPhysical Device Count     : %d\n", a.pd_count);
    for (size_t i = 0; i < a.pd_count; ++i) {
        appendf(out, "\t\tPD ID       : %d\n", a.pd_ids[i]);
    }
    appendf(out, "\tLogical Device Count      : %d\n", a.ld_count);
    for (size_t i = 0; i < a.ld_count; ++i) {
        appendf(out, "\t\tLD ID       : %d\n", a.ld_ids[i]);
    }
    line(out, kDash48);
    return out;
}

// Prints the raw readings without units or special values. The status comes last here although it
// is the first value decoded from the record.
std::string raid_format_bbu_info(const RaidBbuInfo &b) {
    std::string out;
    line(out, kDash54);
    line(out, "             RAID Controller's BBU Information");
    line(out, kDash54);
    appendf(out, "BBU Temperature                 : %d\n", b.temperature);
    appendf(out, "BBU Volatage                    : %d\n", b.voltage);
    appendf(out, "BBU Current                     : %d\n", b.current);
    appendf(out, "BBU Status                      : %d\n", b.status);
    return out;
}

// The three coded settings drop their line when the code is not in the table; the read cache ratio
// is always printed.
std::string raid_format_ctrl_properties(const RaidCtrlProperties &p) {
    static const EnumText kRebuild[] = {
        {0, "\tController Rebuild Priority     : Low Priority"},
        {1, "\tController Rebuild Priority     : Medium Priority"},
        {2, "\tController Rebuild Priority     : Medium High Priority"},
        {3, "\tController Rebuild Priority     : High Priority"},
    };
    static const EnumText kIrp[] = {
        {0, "\tInconsistency repair policy     : IRP Enabled"},
        {1, "\tInconsistency repair policy     : IRP Disabled"},
    };
    static const EnumText kSpareMode[] = {
        {0, "\tSpar Activation Mode            : Type Failure"},
        {1, "\tSpar Activation Mode            : Type Predictive"},
    };
    std::string out;
    line(out, kDash54);
    line(out, "      RAID Controller's Properties Information");
    line(out, kDash54);
    enum_line(out, kRebuild, p.rebuild_priority, nullptr);
    enum_line(out, kIrp, p.irp, nullptr);
    enum_line(out, kSpareMode, p.spare_mode, nullptr);
    appendf(out, "\tRead Cache Ratio                : %d percentage\n", p.read_cache_ratio);
    return out;
}
