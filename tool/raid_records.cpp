// The descriptions of the RAID records and their one decoder. No I/O here.
#include "raid_records.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include <le_bytes.h>
#include <raid_layout.h>

namespace orvix_app::raid {

namespace {

namespace wire = raid_layout;
namespace ctrl = wire::answer::ctrl;
namespace health = wire::answer::health;
namespace pd = wire::answer::pd;
namespace ld = wire::answer::ld;
namespace array = wire::answer::array;
namespace bbu = wire::answer::bbu;
namespace properties = wire::answer::properties;

// `width` bytes from `offset`; the caller has checked the record's size.
uint64_t get_le(Bytes b, size_t offset, size_t width) { return le_get(b.data() + offset, width); }

// A member of a decoded struct: its place and its type, for the rows below.
template <typename T>
struct Member {
    uint16_t at;
};
#define MEMBER(R, m) \
    Member<decltype(R::m)> { static_cast<uint16_t>(offsetof(R, m)) }
static_assert(std::is_standard_layout_v<RaidIdList> &&
                  std::is_standard_layout_v<RaidControllerInfo> &&
                  std::is_standard_layout_v<RaidCtrlHealth> &&
                  std::is_standard_layout_v<RaidPdInfo> && std::is_standard_layout_v<RaidLdInfo> &&
                  std::is_standard_layout_v<RaidArrayInfo> &&
                  std::is_standard_layout_v<RaidBbuInfo> &&
                  std::is_standard_layout_v<RaidCtrlProperties>,
              "offsetof places the members");

// A row reads the place its wire row gives (common/raid_layout.h) into a
// member that holds it.
template <wire::Field W, typename T>
constexpr Field number(Member<T> m, const char *key, const char *label) {
    static_assert(std::is_unsigned_v<T>);
    static_assert(W.kind == wire::Kind::kNumber && W.width <= sizeof(T));
    Field f;
    f.type = Type::kNumber;
    f.key = key;
    f.offset = W.offset;
    f.width = W.width;
    f.label = label;
    f.at = m.at;
    f.size = sizeof(T);
    return f;
}

template <wire::Field W, typename T>
constexpr Field codes(Member<T> m, const char *key, const char *label, CodeNames names) {
    Field f = number<W>(m, key, label);
    f.type = Type::kCodes;
    f.codes = names;
    return f;
}

template <wire::Field W, typename T>
constexpr Field blocks(Member<T> m, const char *key, const char *label) {
    Field f = number<W>(m, key, label);
    f.type = Type::kSizeMb;
    return f;
}

// The member keeps room for the terminating zero.
template <wire::Field W, typename T>
constexpr Field text(Member<T> m, const char *key, const char *label) {
    static_assert(W.kind == wire::Kind::kText && W.width < std::extent_v<T>);
    Field f;
    f.type = Type::kText;
    f.key = key;
    f.offset = W.offset;
    f.width = W.width;
    f.label = label;
    f.at = m.at;
    return f;
}

// The list's count byte, then its ids; at most `capacity` are read (by
// default the member's room, which may run past the list's own places).
template <wire::List W, typename C, typename I>
constexpr Field ids(Member<C> count, Member<I> ids_member, const char *key, const char *count_label,
                    const char *item_label, uint16_t capacity = std::extent_v<I>) {
    using Id = std::remove_extent_t<I>;
    static_assert(std::is_same_v<C, uint8_t>);
    static_assert(W.stride == W.width && W.width <= sizeof(Id));
    Field f;
    f.type = Type::kIds;
    f.key = key;
    f.offset = W.count;
    f.first = W.first;
    f.width = W.width;
    f.capacity = capacity;
    f.label = count_label;
    f.item_label = item_label;
    f.at = count.at;
    f.size = 1;
    f.ids_at = ids_member.at;
    f.id_size = sizeof(Id);
    f.signed_ids = std::is_signed_v<Id>;
    return f;
}

// Sets nothing but the label: such a row stands for fixed text and has no member to fill.
constexpr Field line(const char *text) {
    Field f;
    f.label = text;
    return f;
}

constexpr Field custom(Custom kind, const char *key, uint32_t offset, uint32_t end,
                       CodeNames names = {}) {
    Field f;
    f.type = Type::kCustom;
    f.custom = kind;
    f.key = key;
    f.offset = static_cast<uint16_t>(offset);
    f.width = static_cast<uint16_t>(end - offset);
    f.codes = names;
    return f;
}

// An unsigned number of `size` bytes into the member at `at`, and back.
void store_number(uint8_t *at, size_t size, uint64_t value) {
    switch (size) {
        case 1: {
            const auto v = static_cast<uint8_t>(value);
            std::memcpy(at, &v, sizeof v);
            return;
        }
        case 2: {
            const auto v = static_cast<uint16_t>(value);
            std::memcpy(at, &v, sizeof v);
            return;
        }
        case 4: {
            const auto v = static_cast<uint32_t>(value);
            std::memcpy(at, &v, sizeof v);
            return;
        }
        default:
            std::memcpy(at, &value, sizeof value);
            return;
    }
}

uint64_t load_number(const uint8_t *at, size_t size) {
    switch (size) {
        case 1:
            return *at;
        case 2: {
            uint16_t v;
            std::memcpy(&v, at, sizeof v);
            return v;
        }
        case 4: {
            uint32_t v;
            std::memcpy(&v, at, sizeof v);
            return v;
        }
        default: {
            uint64_t v;
            std::memcpy(&v, at, sizeof v);
            return v;
        }
    }
}

// Every row stays inside its record.
constexpr bool fits(const Layout &layout) {
    // Evaluated at compile time by the assertion at the end, so a wrong offset stops the build and
    // the decoder needs no bounds test for each row.
    for (const Field &f : layout.fields) {
        // An id list ends at its last possible id, not at the last one a given count would use.
        // The 2-byte list has its ids from byte 1, so 255 places end at 1 + 2 * 255 = 511, exactly
        // its record size. The max covers a count byte that lies behind the ids.
        const size_t end = f.type == Type::kIds
                               ? std::max<size_t>(f.offset + 1u, f.first + f.width * f.capacity)
                               : f.offset + f.width;
        if (end > layout.size) {
            return false;
        }
    }
    return true;
}

template <typename R, size_t N>
constexpr RecordLayout<R> layout(const wire::Block &block, const Field (&fields)[N]) {
    return RecordLayout<R>{{block.at, block.size, std::span<const Field>(fields)}};
}

// The report labels, lines and code names below are the BMC's own, kept
// byte for byte (spelling and spacing included) in every table.
constexpr char kDash48[] = "------------------------------------------------";

// ---------------------------------------------------------------- lists

constexpr Field kCtrlListFields[] = {
    ids<wire::answer::kCtrlIds>(MEMBER(RaidIdList, count), MEMBER(RaidIdList, ids), "ids", "", "",
                                kMaxControllers),
};
constexpr Field kIdListFields[] = {
    ids<wire::answer::kIds>(MEMBER(RaidIdList, count), MEMBER(RaidIdList, ids), "ids", "", ""),
};

// ---------------------------------------------------------------- controller

constexpr CodeName kMode[] = {{0, "Unknown"}, {1, "RAID"}, {2, "HBA"}, {3, "Mixed"}};

using C = RaidControllerInfo;
constexpr Field kControllerFields[] = {
    text<ctrl::kName>(MEMBER(C, name), "name", "\tController Name           : "),
    text<ctrl::kSerialNumber>(MEMBER(C, serial_number), "serial_number",
                              "\tSerial Number             : "),
    line("\tFirmware Versions "),
    text<ctrl::kPackageVersion>(MEMBER(C, package_version), "package_version",
                                "\tPackage Version           : "),
    text<ctrl::kBiosVersion>(MEMBER(C, bios_version), "bios_version",
                             "\tBIOS Version              : "),
    text<ctrl::kUefiVersion>(MEMBER(C, uefi_version), "uefi_version",
                             "\tUEFI Version              : "),
    text<ctrl::kCpldVersion>(MEMBER(C, cpld_version), "cpld_version",
                             "\tCPLD Version              : "),
    text<ctrl::kExpanderVersion>(MEMBER(C, expander_version), "expander_version",
                                 "\tExpander Version          : "),
    text<ctrl::kNvdataVersion>(MEMBER(C, nvdata_version), "nvdata_version",
                               "\tNVData Version            : "),
    line("\tPCI Information "),
    number<ctrl::kDevId>(MEMBER(C, dev_id), "dev_id", "\tDevID                     : "),
    number<ctrl::kVenId>(MEMBER(C, ven_id), "ven_id", "\tVenID                     : "),
    number<ctrl::kSdevId>(MEMBER(C, sdev_id), "sdev_id", "\tSDevID                    : "),
    number<ctrl::kSvenId>(MEMBER(C, sven_id), "sven_id", "\tSVenID                    : "),
    line("\tTemperature "),
    number<ctrl::kRocTemperature>(MEMBER(C, roc_temperature), "roc_temperature",
                                  "\tROC Temperature           : ")
        .or_word(255, NoneWord::kNotAvailable),
    number<ctrl::kExpanderTemperature>(MEMBER(C, expander_temperature), "expander_temperature",
                                       "\tExpander Temperature      : ")
        .or_word(255, NoneWord::kNotAvailable),
    number<ctrl::kTmmStatus>(MEMBER(C, tmm_status), "tmm_status",
                             "\tTMM Status                   : ")
        .then(Suffix::kMb)
        .or_word(0, NoneWord::kNotAvailable),
    text<ctrl::kWwn>(MEMBER(C, wwn), "wwn", "\tWWN                       : ").microsemi(),
    text<ctrl::kHardwareRevision>(MEMBER(C, hardware_revision), "hardware_revision",
                                  "\tHardware Revision         : ")
        .microsemi(),
    number<ctrl::kCacheSize>(MEMBER(C, cache_size), "cache_size_mb",
                             "\tCache Size(MB)            : ")
        .microsemi(),
    number<ctrl::kMemorySize>(MEMBER(C, memory_size), "memory_size_mb",
                              "\tTotal Memory Size(MB)     : ")
        .microsemi(),
    codes<ctrl::kMode>(MEMBER(C, mode), "mode", "\tMode                      : ", kMode)
        .microsemi(),
    text<ctrl::kDriverVersion>(MEMBER(C, driver_version), "driver_version",
                               "\tDriver Version            : ")
        .microsemi(),
    line(kDash48),
};

// ---------------------------------------------------------------- health

constexpr CodeName kCtrlStatus[] = {
    {1, "Status OK"},
    {2, "Status Failed"},
    {3, "Bad ZMR Mode"},
    {4, "Cache Problem"},
    {5, "Incompatible Cache Module"},
};
constexpr CodeName kCtrlHealthNames[] = {{0, "Health OK"}, {1, "Warning"}, {2, "Critical"}};

using H = RaidCtrlHealth;
constexpr Field kHealthFields[] = {
    line(kDash54),
    line("             RAID Controller's Health"),
    line(kDash54),
    line("LD Health"),
    number<health::kLdOptimal>(MEMBER(H, ld_optimal), "ld_optimal",
                               "\tLD Optimal Count               : "),
    number<health::kLdCritical>(MEMBER(H, ld_critical), "ld_critical",
                                "\tLD Critical Count              : "),
    number<health::kLdOffline>(MEMBER(H, ld_offline), "ld_offline",
                               "\tLD Offline Count               : "),
    line("\nPD Health"),
    number<health::kPdOptimal>(MEMBER(H, pd_optimal), "pd_optimal",
                               "\tPD Optimal Count               : "),
    number<health::kPdPredictiveFailure>(MEMBER(H, pd_predictive_failure), "pd_predictive_failure",
                                         "\tPD Predictive Failure Count    : "),
    number<health::kPdFailed>(MEMBER(H, pd_failed), "pd_failed",
                              "\tPD Failed Count                : "),
    number<health::kBbuPresent>(MEMBER(H, bbu_present), "bbu_present", "").json_only(),
    custom(Custom::kBbuState, "bbu_state", health::kBbuState.offset, health::kBbuState.end()),
    line("\nNVRAM Health"),
    number<health::kNvramErrors>(MEMBER(H, nvram_errors), "nvram_errors",
                                 "\tNumber of Uncorrectable Errors : ")
        .then(Suffix::kBlankLine),
    codes<health::kCtrlStatus>(MEMBER(H, ctrl_status), "ctrl_status",
                               "\tController Status              : ", kCtrlStatus)
        .microsemi(),
    codes<health::kCtrlHealth>(MEMBER(H, ctrl_health), "ctrl_health",
                               "\tController Status              : ", kCtrlHealthNames)
        .microsemi(),
    number<health::kLdWarning>(MEMBER(H, ld_warning), "ld_warning",
                               "\tLD Warning Count               : ")
        .microsemi(),
    number<health::kPdWarning>(MEMBER(H, pd_warning), "pd_warning",
                               "\tPD Warning Count               : ")
        .microsemi(),
    number<health::kPdCritical>(MEMBER(H, pd_critical), "pd_critical",
                                "\tPD Critical Count              : ")
        .microsemi(),
};

// ---------------------------------------------------------------- physical device

constexpr CodeName kSpeed[] = {
    {0, "N/A"}, {1, "1.5Gb/s"}, {2, "3.0Gb/s"}, {3, "6.0Gb/s"}, {4, "12Gb/S"},
};
// Not interchangeable with kArrayInterface, which numbers the same names differently: 2 is SAS
// here but SATA there.
constexpr CodeName kPdInterface[] = {
    {0, "Unknown"}, {1, "SCSI"}, {2, "SAS"}, {3, "SATA"}, {4, "FC"}, {5, "NVMe"},
};
// The codes need not be consecutive, since the lookup compares each entry's code and does not
// index the table.
constexpr CodeName kPower[] = {{0, "Spun Up"}, {1, "Spun Down"}, {255, "Power State Transition"}};
// HDD is 0 and SSD is 1 here, whereas kMedia for arrays has SSD as 1 and HDD as 2, so a device
// type cannot be looked up in that table.
constexpr CodeName kPdType[] = {{0, "HDD"}, {1, "SSD"}, {2, "SSF Memory"}};
constexpr CodeName kPdState[] = {
    {0, "UNCONFIGURED GOOD"},
    {1, "UNCONFIGURED BAD"},
    {2, "HOT SPARE"},
    {3, "OFFLINE"},
    {4, "FAILED"},
    {5, "REBUILD"},
    {6, "ONLINE"},
    {7, "COPYBACK"},
    {8, "JBOD"},
    {9, "SHIELD UNCONFIGURED"},
    {10, "SHIELD HOT SPARE"},
    {11, "SHIELD CONFIGURED"},
};
constexpr CodeName kUsage[] = {
    {0, "Unassigned, ready for assignment"},
    {1, "Data driver"},
    {2, "Auto-Replace Spare"},
    {3, "Shareable Standby Spare"},
    {4, "Shareable Active Spare"},
    {5, "Transient Data Drive"},
    {6, "LU Cache Data Drive"},
    {7, "HBA Drive"},
    {8, "Transient Unassigned"},
};

using P = RaidPdInfo;
constexpr Field kPdFields[] = {
    text<pd::kProductId>(MEMBER(P, product_id), "product_id", "\tProduct ID                : "),
    text<pd::kVendorId>(MEMBER(P, vendor_id), "vendor_id", "\tVendor ID                 : "),
    text<pd::kSerialNumber>(MEMBER(P, serial_number), "serial_number",
                            "\tSerial Number             : "),
    text<pd::kRevisionLevel>(MEMBER(P, revision_level), "revision_level",
                             "\tRevision Level            : "),
    number<pd::kSlotNumber>(MEMBER(P, slot_number), "slot_number",
                            "\tSlot Number               : "),
    number<pd::kDevicePresence>(MEMBER(P, device_presence), "device_presence",
                                "\tDevice Presence           : "),
    number<pd::kTemperature>(MEMBER(P, temperature), "temperature",
                             "\tDevice Temperature        : ")
        .then(Suffix::kCelcius),
    codes<pd::kDeviceSpeed>(MEMBER(P, device_speed), "device_speed",
                            "\tDevice Speed              : ", kSpeed)
        .numbered(),
    codes<pd::kLinkSpeed>(MEMBER(P, link_speed), "link_speed",
                          "\tLink Speed                : ", kSpeed)
        .numbered(),
    codes<pd::kInterfaceType>(MEMBER(P, interface_type), "interface_type",
                              "\tInterface Type            : ", kPdInterface)
        .numbered(),
    blocks<pd::kSize>(MEMBER(P, size), "size_blocks", "\tSize                      : ")
        .then(Suffix::kMb),
    number<pd::kBlockSize>(MEMBER(P, block_size), "block_size", "\tBlock Size                : "),
    codes<pd::kPowerState>(MEMBER(P, power_state), "power_state",
                           "\tPower State               : ", kPower)
        .numbered(),
    codes<pd::kType>(MEMBER(P, type), "type", "\tType                      : ", kPdType).numbered(),
    codes<pd::kState>(MEMBER(P, state), "state", "\tState                     : ", kPdState)
        .numbered(),
    number<pd::kCache>(MEMBER(P, cache), "cache", "\tCache                     : "),
    number<pd::kSmart>(MEMBER(P, smart), "smart", "\tSmart                     : "),
    number<pd::kLedStatus>(MEMBER(P, led_status), "led_status", "\tLED Status                : "),
    number<pd::kRotationSpeed>(MEMBER(P, rotation_speed), "rotation_speed",
                               "\tRotation Speed            : ")
        .then(Suffix::kRpm)
        .microsemi(),
    codes<pd::kUsage>(MEMBER(P, usage), "usage", "\tUsage Info                : ", kUsage)
        .microsemi(),
    text<pd::kModel>(MEMBER(P, model), "model", "\tModel                     : ").microsemi(),
    text<pd::kFirmwareVersion>(MEMBER(P, firmware_version), "firmware_version",
                               "\tFirmware Version          : ")
        .microsemi(),
    text<pd::kUniqueId>(MEMBER(P, unique_id), "unique_id", "\tUnique ID                 : ")
        .microsemi(),
    number<pd::kArrayNumber>(MEMBER(P, array_number), "array_number",
                             "\tArray Number              : ")
        .or_word(0xFFFF, NoneWord::kNoArray)
        .microsemi(),
    line(kDash48),
};

// ---------------------------------------------------------------- logical device

constexpr CodeName kRaidType[] = {
    {0, "RAID 0"},  {1, "RAID 1"},  {2, "RAID 5"},   {3, "RAID 6"},
    {8, "RAID 10"}, {9, "RAID 50"}, {10, "RAID 60"},
};
// Zero is the worst state here and 3 the good one, so the code cannot be tested like an error
// number.
constexpr CodeName kLdState[] = {{0, "OFFLINE"}, {1, "DEGRADED"}, {2, "REBUILD"}, {3, "OPTIMAL"}};
constexpr CodeName kAccess[] = {{0, "Read/Write"}, {1, "Read Only"}, {2, "Blocked"}};
constexpr CodeName kRead[] = {{0, "No Read Ahead"}, {1, "Read Ahead"}};
// Kept apart from the default policy's table because code 1 differs: Write Back for the current
// policy, Always Write Back for the default one, where Write Back is 2.
constexpr CodeName kCurrentWrite[] = {{0, "Write Through"}, {1, "Write Back"}};
constexpr CodeName kDefaultWrite[] = {
    {0, "Write Through"}, {1, "Always Write Back"}, {2, "Write Back"}};
constexpr CodeName kCache[] = {{0, "Direct IO"}, {1, "Cached IO"}};
// Zero means enabled, the reverse of a usual flag; kIrp is the same.
constexpr CodeName kBgi[] = {{0, "Enabled"}, {1, "Disabled"}};
constexpr CodeName kElementType[] = {
    {0, "Invalid"}, {1, "SubArray"}, {2, "Data/Parity"}, {3, "HotSpare"}};
constexpr CodeName kDriveType[] = {{0, "Data Type"}, {1, "Cache Type"}};
constexpr CodeName kAccelerator[] = {
    {0, "Unknown"}, {1, "None"}, {2, "Controller Cache"}, {3, "IO Bypass"}, {4, "LU Cache"},
};

// The element table has a place for every 8-bit count.
static_assert(ld::kElements.room == 255);

void store_elements(RaidLdInfo &l, Bytes b) {
    l.element_count = b[ld::kElements.count];
    for (size_t i = 0; i < l.element_count; ++i) {
        const size_t at = ld::kElements.entry(i);
        l.elements[i].id =
            static_cast<uint16_t>(get_le(b, at + ld::kElementId.offset, ld::kElementId.width));
        l.elements[i].type = b[at + ld::kElementType.offset];
    }
}

using L = RaidLdInfo;
constexpr Field kLdFields[] = {
    text<ld::kName>(MEMBER(L, name), "name", "\tLogical Device Name        : "),
    codes<ld::kRaidType>(MEMBER(L, raid_type), "raid_type",
                         "\tType                       : ", kRaidType)
        .numbered(),
    codes<ld::kState>(MEMBER(L, state), "state", "\tState                      : ", kLdState)
        .numbered(),
    number<ld::kStripeSize>(MEMBER(L, stripe_size), "stripe_size",
                            "\tStripe Size                : "),
    codes<ld::kAccessPolicy>(MEMBER(L, access_policy), "access_policy",
                             "\tAccess Policy              : ", kAccess)
        .numbered(),
    codes<ld::kReadPolicy>(MEMBER(L, read_policy), "read_policy",
                           "\tRead Policy                : ", kRead)
        .numbered(),
    codes<ld::kCurrentWritePolicy>(MEMBER(L, current_write_policy), "current_write_policy",
                                   "\tCurrent Write Policy               : ", kCurrentWrite)
        .numbered(),
    codes<ld::kDefaultWritePolicy>(MEMBER(L, default_write_policy), "default_write_policy",
                                   "\tDefault Write Policy               : ", kDefaultWrite)
        .numbered(),
    codes<ld::kCachePolicy>(MEMBER(L, cache_policy), "cache_policy",
                            "\tCache Policy               : ", kCache)
        .numbered(),
    codes<ld::kBgi>(MEMBER(L, bgi), "bgi", "\tBGI                        : ", kBgi).numbered(),
    blocks<ld::kSize>(MEMBER(L, size), "size_blocks", "\tSize                       : ")
        .then(Suffix::kMb),
    number<ld::kBadBlocks>(MEMBER(L, bad_blocks), "bad_blocks", "\tBad Blocks                 : "),
    number<ld::kProgress>(MEMBER(L, progress), "progress", "\tprogress                   : "),
    ids<ld::kSpares>(MEMBER(L, spare_count), MEMBER(L, spare_ids), "spare_ids",
                     "\tNum of Spare Drive         : ", "\t\tSpare Drv ID       : "),
    custom(Custom::kElements, "elements", ld::kElements.count,
           ld::kElements.entry(ld::kElements.room), kElementType),
    number<ld::kArrayNumber>(MEMBER(L, array_number), "array_number",
                             "\tArray Number               : ")
        .or_word(0xFFFF, NoneWord::kNoArray)
        .microsemi(),
    codes<ld::kDriveType>(MEMBER(L, drive_type), "drive_type",
                          "\tDrive Type                 : ", kDriveType)
        .microsemi(),
    codes<ld::kAcceleratorType>(MEMBER(L, accelerator_type), "accelerator_type",
                                "\tAccelerator Type           : ", kAccelerator)
        .microsemi(),
    line(kDash48),
};

// ---------------------------------------------------------------- array

constexpr CodeName kArrayType[] = {
    {0, "Data"},
    {1, "LU Cache"},
    {2, "Split Mirror Primary"},
    {3, "Split Mirror Backup"},
    {4, "Split Mirror Backup Orphan"},
    {255, "Any"},
};
constexpr CodeName kSpareType[] = {{0, "Does not existing"}, {1, "Auto Replace"}, {2, "Dedicated"}};
// A table of its own because its numbering differs from kPdType.
constexpr CodeName kMedia[] = {{0, "Unknown"}, {1, "SSD"}, {2, "HDD"}};
constexpr CodeName kArrayInterface[] = {{0, "Unknown"}, {1, "SAS"}, {2, "SATA"}, {3, "NVMe"}};
constexpr CodeName kAcceleration[] = {{0, "Unknown"}, {1, "IO Bypass"}, {2, "Independent"}};

// Spare and PD counts above 128 run on into the following bytes of the
// record; the LD list ends the record, so its count is cut.
using A = RaidArrayInfo;
constexpr Field kLdIdsCapped = []() {
    Field f = ids<array::kLds>(MEMBER(A, ld_count), MEMBER(A, ld_ids), "ld_ids",
                               "\tLogical Device Count      : ", "\t\tLD ID       : ");
    f.cap_count = true;
    return f;
}();
constexpr Field kArrayFields[] = {
    codes<array::kType>(MEMBER(A, type), "type", "\tType                      : ", kArrayType),
    codes<array::kSpareType>(MEMBER(A, spare_type), "spare_type",
                             "\tSpare Type                : ", kSpareType),
    number<array::kTotalSize>(MEMBER(A, total_size), "total_size",
                              "\tTotal Size                : "),
    number<array::kFreeSize>(MEMBER(A, free_size), "free_size", "\tFree  Size                : "),
    number<array::kBlockSize>(MEMBER(A, block_size), "block_size",
                              "\tBlock Size                : "),
    codes<array::kMedia>(MEMBER(A, media), "media", "\tMedia                     : ", kMedia),
    codes<array::kInterfaceType>(MEMBER(A, interface_type), "interface_type",
                                 "\tInterface                 : ", kArrayInterface),
    codes<array::kAccelerationMode>(MEMBER(A, acceleration_mode), "acceleration_mode",
                                    "\tAcceleration Mode         : ", kAcceleration),
    ids<array::kSpares>(MEMBER(A, spare_count), MEMBER(A, spare_ids), "spare_ids",
                        "\tSpare Drive Count         : ", "\t\tSpare Drive : "),
    ids<array::kPds>(MEMBER(A, pd_count), MEMBER(A, pd_ids), "pd_ids",
                     "\tPhysical Device Count     : ", "\t\tPD ID       : "),
    kLdIdsCapped,
    line(kDash48),
};

// ---------------------------------------------------------------- battery

using B = RaidBbuInfo;
constexpr Field kBbuFields[] = {
    line(kDash54),
    line("             RAID Controller's BBU Information"),
    line(kDash54),
    number<bbu::kTemperature>(MEMBER(B, temperature), "temperature",
                              "BBU Temperature                 : "),
    number<bbu::kVoltage>(MEMBER(B, voltage), "voltage", "BBU Volatage                    : "),
    number<bbu::kCurrent>(MEMBER(B, current), "current", "BBU Current                     : "),
    number<bbu::kStatus>(MEMBER(B, status), "status", "BBU Status                      : "),
};

// ---------------------------------------------------------------- properties

constexpr CodeName kRebuild[] = {
    {0, "Low Priority"}, {1, "Medium Priority"}, {2, "Medium High Priority"}, {3, "High Priority"}};
// As with kBgi, zero stands for enabled.
constexpr CodeName kIrp[] = {{0, "IRP Enabled"}, {1, "IRP Disabled"}};
constexpr CodeName kSpareMode[] = {{0, "Type Failure"}, {1, "Type Predictive"}};

using Pr = RaidCtrlProperties;
constexpr Field kPropertiesFields[] = {
    line(kDash54),
    line("      RAID Controller's Properties Information"),
    line(kDash54),
    codes<properties::kRebuildPriority>(MEMBER(Pr, rebuild_priority), "rebuild_priority",
                                        "\tController Rebuild Priority     : ", kRebuild),
    codes<properties::kIrp>(MEMBER(Pr, irp), "irp", "\tInconsistency repair policy     : ", kIrp),
    codes<properties::kSpareMode>(MEMBER(Pr, spare_mode), "spare_mode",
                                  "\tSpar Activation Mode            : ", kSpareMode),
    number<properties::kReadCacheRatio>(MEMBER(Pr, read_cache_ratio), "read_cache_ratio",
                                        "\tRead Cache Ratio                : ")
        .then(Suffix::kPercentage),
};

}  // namespace

// Returns the name of the first entry with this code, or null when there is none, so callers must
// be ready for null. The scan lets tables have gaps, such as kRaidType, which goes from 3 to 8,
// and lets their entries stand in any order.
const char *code_name(CodeNames names, uint64_t code) {
    for (const CodeName &n : names) {
        if (static_cast<uint64_t>(n.code) == code) {
            return n.name;
        }
    }
    return nullptr;
}

// Shifting by 11 divides by 2048, the number of 512-byte units in a megabyte of 2^20 bytes, and
// rounds down: 3907029168 units give 1907729.
int32_t size_mb(uint64_t units) { return static_cast<int32_t>(static_cast<uint32_t>(units >> 11)); }

uint64_t field_number(const Field &f, const void *record) {
    return load_number(static_cast<const uint8_t *>(record) + f.at, f.size);
}

const char *field_chars(const Field &f, const void *record) {
    return static_cast<const char *>(record) + f.at;
}

int64_t field_id(const Field &f, const void *record, size_t index) {
    const uint64_t raw =
        load_number(static_cast<const uint8_t *>(record) + f.ids_at + f.id_size * index, f.id_size);
    if (f.signed_ids && f.id_size == 4) {
        return static_cast<int32_t>(static_cast<uint32_t>(raw));
    }
    return static_cast<int64_t>(raw);
}

void decode_fields(const Layout &layout, Bytes b, void *record) {
    auto *rec = static_cast<uint8_t *>(record);
    for (const Field &f : layout.fields) {
        switch (f.type) {
            case Type::kLine:
                break;
            case Type::kNumber:
            case Type::kCodes:
            case Type::kSizeMb:
                store_number(rec + f.at, f.size, get_le(b, f.offset, f.width));
                break;
            case Type::kText: {
                auto *dst = reinterpret_cast<char *>(rec + f.at);
                size_t n = 0;
                while (n < f.width && b[f.offset + n] != 0) {
                    dst[n] = static_cast<char>(b[f.offset + n]);
                    ++n;
                }
                dst[n] = '\0';
                break;
            }
            case Type::kIds: {
                uint8_t count = b[f.offset];
                if (f.cap_count) {
                    count = static_cast<uint8_t>(std::min<size_t>(count, f.capacity));
                }
                rec[f.at] = count;
                const size_t n = std::min<size_t>(count, f.capacity);
                for (size_t i = 0; i < n; ++i) {
                    store_number(rec + f.ids_at + f.id_size * i, f.id_size,
                                 get_le(b, f.first + f.width * i, f.width));
                }
                break;
            }
            case Type::kCustom:
                if (f.custom == Custom::kBbuState) {
                    static_cast<RaidCtrlHealth *>(record)->bbu_state = b[f.offset];
                } else {
                    store_elements(*static_cast<RaidLdInfo *>(record), b);
                }
                break;
        }
    }
}

// Each record where raid_layout.h places it, with its rows.
constexpr RecordLayout<RaidIdList> kCtrlList =
    layout<RaidIdList>(wire::answer::kCtrlList, kCtrlListFields);
constexpr RecordLayout<RaidIdList> kIdList =
    layout<RaidIdList>(wire::answer::kIdList, kIdListFields);
constexpr RecordLayout<RaidControllerInfo> kControllerInfo =
    layout<RaidControllerInfo>(ctrl::kRecord, kControllerFields);
constexpr RecordLayout<RaidCtrlHealth> kCtrlHealth =
    layout<RaidCtrlHealth>(health::kRecord, kHealthFields);
constexpr RecordLayout<RaidPdInfo> kPdInfo = layout<RaidPdInfo>(pd::kRecord, kPdFields);
constexpr RecordLayout<RaidLdInfo> kLdInfo = layout<RaidLdInfo>(ld::kRecord, kLdFields);
constexpr RecordLayout<RaidArrayInfo> kArrayInfo =
    layout<RaidArrayInfo>(array::kRecord, kArrayFields);
constexpr RecordLayout<RaidBbuInfo> kBbuInfo = layout<RaidBbuInfo>(bbu::kRecord, kBbuFields);
constexpr RecordLayout<RaidCtrlProperties> kCtrlProperties =
    layout<RaidCtrlProperties>(properties::kRecord, kPropertiesFields);

// This is what allows the store functions to read without bounds tests. Layouts are listed by
// hand, so a new one is checked only once it is added here.
static_assert(fits(kCtrlList) && fits(kIdList) && fits(kControllerInfo) && fits(kCtrlHealth) &&
              fits(kPdInfo) && fits(kLdInfo) && fits(kArrayInfo) && fits(kBbuInfo) &&
              fits(kCtrlProperties));

}  // namespace orvix_app::raid
