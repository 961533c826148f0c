// The RAID answer records, each described once for the tool: per field its
// place on the wire (from common/raid_layout.h), the member that holds it,
// its JSON name, type, report label and, when enumerated, its one table of
// code names. The decoder (here), the text renderer (raid_text.cpp) and the
// JSON renderer (raid_json.cpp) all walk that description.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <raid_layout.h>

#include "raid_vendor.h"

namespace orvix_app::raid {

using Bytes = std::span<const uint8_t>;

inline constexpr size_t kMaxControllers = raid_layout::answer::kCtrlIds.room;
inline constexpr size_t kMaxArrays = 32;
inline constexpr size_t kArrayMaxLds = raid_layout::answer::array::kLds.room;

// The rule above and below a report's title.
inline constexpr char kDash54[] = "------------------------------------------------------";

struct CodeName {
    int code;
    const char *name;
};
using CodeNames = std::span<const CodeName>;

// The name of `code`, or null when the table does not list it.
const char *code_name(CodeNames names, uint64_t code);

// A count of 512-byte units in MB, as the signed 32-bit number shown.
int32_t size_mb(uint64_t units);

enum class Type : uint8_t {
    kNumber,  // unsigned little-endian: 8 bytes show as %llu, fewer as %d
    kText,    // at most `width` bytes, cut at the first zero byte
    kCodes,   // a number named by `codes`
    kSizeMb,  // 512-byte units, shown in MB
    kIds,     // a one-byte count at `offset`, then ids of `width` bytes
    kLine,    // a fixed line of the report, no field
    kCustom,  // decoded here, rendered by the renderers' own code for it
};

// The rows no generic type describes.
enum class Custom : uint8_t {
    kNone,
    kBbuState,  // the health record's battery block
    kElements,  // the LD's element table
};

// What follows a row's value, and the word a number can show instead: small
// indices into the text renderer's fixed tables, so the rows hold fewer
// pointers.
enum class Suffix : uint8_t { kLine, kMb, kCelcius, kRpm, kBlankLine, kPercentage };
enum class NoneWord : uint8_t { kNone, kNotAvailable, kNoArray };

// Whether a row belongs to every family or to the second one only.
enum class Show : uint8_t { kAlways, kMicrosemi };

// One row of a record; small members last, so that the tables stay small.
struct Field {
    const char *key = nullptr;         // JSON member
    const char *label = "";            // the report line up to the value
    const char *item_label = nullptr;  // kIds: before each id
    CodeNames codes{};

    uint16_t offset = 0;    // first byte in the record
    uint16_t width = 0;     // bytes of the value (kIds: of one id)
    uint16_t first = 0;     // kIds: first id
    uint16_t capacity = 0;  // kIds: ids read at most
    uint16_t none = 0;
    // Where the value goes in the decoded struct: the member's offset and
    // size (kIds: the count's; the ids' array at `ids_at`, `id_size` each).
    uint16_t at = 0;
    uint16_t ids_at = 0;
    uint8_t size = 0;
    uint8_t id_size = 0;
    Type type = Type::kLine;
    Custom custom = Custom::kNone;
    Suffix suffix = Suffix::kLine;         // after the value
    NoneWord none_word = NoneWord::kNone;  // shown instead of the number `none`
    Show show = Show::kAlways;
    bool in_text = true;
    bool unlisted_number = false;  // an unlisted code shows its number, else no line
    bool cap_count = false;        // kIds: the count itself is cut to `capacity`
    bool signed_ids = false;       // kIds: the ids are signed numbers

    constexpr Field microsemi() const {
        Field f = *this;
        f.show = Show::kMicrosemi;
        return f;
    }
    constexpr Field json_only() const {
        Field f = *this;
        f.in_text = false;
        return f;
    }
    constexpr Field then(Suffix after) const {
        Field f = *this;
        f.suffix = after;
        return f;
    }
    constexpr Field or_word(uint16_t value, NoneWord word) const {
        Field f = *this;
        f.none = value;
        f.none_word = word;
        return f;
    }
    constexpr Field numbered() const {
        Field f = *this;
        f.unlisted_number = true;
        return f;
    }
};

// A decoded row's value: the number (kIds: the count), the text, an id.
uint64_t field_number(const Field &f, const void *record);
const char *field_chars(const Field &f, const void *record);
int64_t field_id(const Field &f, const void *record, size_t index);

// Whether the row belongs to the report of `vendor`'s family.
inline bool shown(const Field &f, Vendor vendor) {
    return f.show == Show::kAlways || vendor == Vendor::kMicrosemi;
}

// One record: its place in the response data and its rows in report order.
struct Layout {
    size_t offset;
    size_t size;
    std::span<const Field> fields;
};

template <typename R>
struct RecordLayout : Layout {
    using Record = R;
};

// Fills a zeroed record from `bytes`, which hold at least layout.size.
void decode_fields(const Layout &layout, Bytes bytes, void *record);

// False when handed fewer bytes than the record's size; never reads past it.
template <typename R>
[[nodiscard]] bool decode(const RecordLayout<R> &layout, Bytes bytes, R *out) {
    if (bytes.size() < layout.size) {
        return false;
    }
    *out = R{};
    decode_fields(layout, bytes.first(layout.size), out);
    return true;
}

// Controller list (count at data 0, 32-bit ids) and the PD, LD and array
// lists (count at data 4, 16-bit ids) decode into the same value.
struct RaidIdList {
    uint8_t count;
    int32_t ids[255];  // the first min(count, capacity) are read
};

struct RaidControllerInfo {
    char name[81];
    char serial_number[49];
    char package_version[35];
    char bios_version[35];
    char uefi_version[35];
    char expander_version[35];
    char nvdata_version[35];
    char cpld_version[35];
    uint16_t ven_id;
    uint16_t dev_id;
    uint16_t sven_id;
    uint16_t sdev_id;
    uint16_t tmm_status;
    uint8_t roc_temperature;
    uint8_t expander_temperature;
    char wwn[21];
    char hardware_revision[3];
    uint16_t cache_size;
    uint16_t memory_size;
    uint8_t mode;
    char driver_version[35];
};

struct RaidCtrlHealth {
    uint16_t ld_optimal;
    uint16_t ld_critical;
    uint16_t ld_offline;
    uint16_t pd_optimal;
    uint16_t pd_predictive_failure;
    uint16_t pd_failed;
    uint16_t bbu_present;
    uint8_t bbu_state;
    uint16_t nvram_errors;
    uint8_t ctrl_status;
    uint8_t ctrl_health;
    uint16_t ld_warning;
    uint16_t pd_warning;
    uint16_t pd_critical;
};

struct RaidPdInfo {
    uint8_t type;
    uint8_t state;
    char vendor_id[9];
    char product_id[17];
    char serial_number[21];
    char revision_level[5];
    uint8_t slot_number;
    uint8_t device_presence;
    uint8_t led_status;
    uint8_t interface_type;
    uint8_t cache;
    uint8_t device_speed;
    uint64_t size;
    uint32_t block_size;
    uint8_t link_speed;
    uint8_t power_state;
    uint8_t temperature;
    uint8_t smart;
    uint32_t rotation_speed;
    uint8_t usage;
    char model[51];
    char firmware_version[11];
    char unique_id[35];
    uint16_t array_number;
};

struct RaidLdElement {
    uint16_t id;
    uint8_t type;
};
struct RaidLdInfo {
    char name[67];
    uint8_t raid_type;
    uint8_t state;
    uint8_t stripe_size;
    uint8_t access_policy;
    uint8_t read_policy;
    uint8_t default_write_policy;
    uint8_t current_write_policy;
    uint8_t cache_policy;
    uint8_t bgi;
    uint8_t progress;
    uint8_t bad_blocks;
    uint64_t size;
    uint8_t spare_count;
    uint16_t spare_ids[255];  // past the 32 places the ids come from the following bytes
    uint16_t array_number;
    uint8_t drive_type;
    uint8_t accelerator_type;
    uint8_t element_count;
    RaidLdElement elements[255];
};

struct RaidArrayInfo {
    uint8_t type;
    uint8_t spare_type;
    uint64_t total_size;
    uint64_t block_size;
    uint64_t free_size;
    uint8_t media;
    uint8_t interface_type;
    uint8_t acceleration_mode;
    uint8_t spare_count;
    uint16_t spare_ids[255];
    uint8_t pd_count;
    uint16_t pd_ids[255];
    uint8_t ld_count;  // capped: the LD list ends the record
    uint16_t ld_ids[kArrayMaxLds];
};

struct RaidBbuInfo {
    uint16_t status;
    uint16_t temperature;
    uint16_t voltage;
    uint16_t current;
};

struct RaidCtrlProperties {
    uint8_t rebuild_priority;
    uint8_t irp;
    uint8_t spare_mode;
    uint8_t read_cache_ratio;
};

extern const RecordLayout<RaidIdList> kCtrlList;
extern const RecordLayout<RaidIdList> kIdList;
extern const RecordLayout<RaidControllerInfo> kControllerInfo;
extern const RecordLayout<RaidCtrlHealth> kCtrlHealth;
extern const RecordLayout<RaidPdInfo> kPdInfo;
extern const RecordLayout<RaidLdInfo> kLdInfo;
extern const RecordLayout<RaidArrayInfo> kArrayInfo;
extern const RecordLayout<RaidBbuInfo> kBbuInfo;
extern const RecordLayout<RaidCtrlProperties> kCtrlProperties;

// The width of one id of a list layout (4 for controllers, 2 for the rest).
inline size_t id_width(const Layout &list) { return list.fields[0].width; }

}  // namespace orvix_app::raid
