// The descriptions of the RAID records and their one decoder. No I/O here.
#include "raid_records.h"

#include <algorithm>
#include <type_traits>

#include <le_bytes.h>
#include <raid_layout.h>

#include "json_writer.h"
#include "text_format.h"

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

template <typename>
struct MemberOf;
template <typename R, typename T>
struct MemberOf<T R::*> {
    using Record = R;
    using Value = T;
};
template <auto M>
using RecordOf = typename MemberOf<decltype(M)>::Record;
template <auto M>
using ValueOf = typename MemberOf<decltype(M)>::Value;

template <auto M>
const RecordOf<M> &as(const void *record) {
    return *static_cast<const RecordOf<M> *>(record);
}
template <auto M>
RecordOf<M> &as(void *record) {
    return *static_cast<RecordOf<M> *>(record);
}

// A row reads the place its wire row gives (common/raid_layout.h) into a
// member that holds it.
template <auto M, wire::Field W>
constexpr Field number(const char *key, const char *label) {
    using T = ValueOf<M>;
    static_assert(std::is_unsigned_v<T>);
    static_assert(W.kind == wire::Kind::kNumber && W.width <= sizeof(T));
    Field f;
    f.type = Type::kNumber;
    f.key = key;
    f.offset = W.offset;
    f.width = W.width;
    f.label = label;
    f.store = [](void *r, Bytes b, const Field &self) {
        as<M>(r).*M = static_cast<T>(get_le(b, self.offset, self.width));
    };
    f.number = [](const void *r) { return static_cast<uint64_t>(as<M>(r).*M); };
    return f;
}

template <auto M, wire::Field W>
constexpr Field codes(const char *key, const char *label, CodeNames names) {
    Field f = number<M, W>(key, label);
    f.type = Type::kCodes;
    f.codes = names;
    return f;
}

template <auto M, wire::Field W>
constexpr Field blocks(const char *key, const char *label) {
    Field f = number<M, W>(key, label);
    f.type = Type::kSizeMb;
    return f;
}

// The member keeps room for the terminating zero.
template <auto M, wire::Field W>
constexpr Field text(const char *key, const char *label) {
    static_assert(W.kind == wire::Kind::kText && W.width < std::extent_v<ValueOf<M>>);
    Field f;
    f.type = Type::kText;
    f.key = key;
    f.offset = W.offset;
    f.width = W.width;
    f.label = label;
    f.store = [](void *r, Bytes b, const Field &self) {
        char *dst = as<M>(r).*M;
        size_t n = 0;
        while (n < self.width && b[self.offset + n] != 0) {
            dst[n] = static_cast<char>(b[self.offset + n]);
            ++n;
        }
        dst[n] = '\0';
    };
    f.chars = [](const void *r) -> const char * { return as<M>(r).*M; };
    return f;
}

// The list's count byte, then its ids; at most `capacity` are read (by
// default the member's room, which may run past the list's own places).
template <auto Count, auto Ids, wire::List W>
constexpr Field ids(const char *key, const char *count_label, const char *item_label,
                    uint16_t capacity = std::extent_v<ValueOf<Ids>>) {
    using Id = std::remove_extent_t<ValueOf<Ids>>;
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
    f.store = [](void *r, Bytes b, const Field &self) {
        auto &rec = as<Count>(r);
        uint8_t count = b[self.offset];
        if (self.cap_count) {
            count = static_cast<uint8_t>(std::min<size_t>(count, self.capacity));
        }
        rec.*Count = count;
        const size_t n = std::min<size_t>(count, self.capacity);
        for (size_t i = 0; i < n; ++i) {
            (rec.*Ids)[i] = static_cast<Id>(get_le(b, self.first + self.width * i, self.width));
        }
    };
    f.number = [](const void *r) { return static_cast<uint64_t>(as<Count>(r).*Count); };
    f.id = [](const void *r, size_t i) { return static_cast<int64_t>((as<Ids>(r).*Ids)[i]); };
    return f;
}

constexpr Field line(const char *text) {
    Field f;
    f.label = text;
    return f;
}

template <typename R, void (*Store)(R &, Bytes), void (*Text)(std::string &, const R &),
          void (*Json)(JsonWriter &, const R &)>
constexpr Field custom(const char *key, uint32_t offset, uint32_t end) {
    Field f;
    f.type = Type::kCustom;
    f.key = key;
    f.offset = static_cast<uint16_t>(offset);
    f.width = static_cast<uint16_t>(end - offset);
    f.store = [](void *r, Bytes b, const Field &) { Store(*static_cast<R *>(r), b); };
    f.text = [](std::string &out, const void *r) { Text(out, *static_cast<const R *>(r)); };
    f.json = [](JsonWriter &w, const void *r) { Json(w, *static_cast<const R *>(r)); };
    return f;
}

// Every row stays inside its record.
constexpr bool fits(const Layout &layout) {
    for (const Field &f : layout.fields) {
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
constexpr char kNotAvailable[] = "N/A";

// ---------------------------------------------------------------- lists

constexpr Field kCtrlListFields[] = {
    ids<&RaidIdList::count, &RaidIdList::ids, wire::answer::kCtrlIds>("ids", "", "",
                                                                      kMaxControllers),
};
constexpr Field kIdListFields[] = {
    ids<&RaidIdList::count, &RaidIdList::ids, wire::answer::kIds>("ids", "", ""),
};

// ---------------------------------------------------------------- controller

constexpr CodeName kMode[] = {{0, "Unknown"}, {1, "RAID"}, {2, "HBA"}, {3, "Mixed"}};

using C = RaidControllerInfo;
constexpr Field kControllerFields[] = {
    text<&C::name, ctrl::kName>("name", "\tController Name           : "),
    text<&C::serial_number, ctrl::kSerialNumber>("serial_number", "\tSerial Number             : "),
    line("\tFirmware Versions "),
    text<&C::package_version, ctrl::kPackageVersion>("package_version",
                                                     "\tPackage Version           : "),
    text<&C::bios_version, ctrl::kBiosVersion>("bios_version", "\tBIOS Version              : "),
    text<&C::uefi_version, ctrl::kUefiVersion>("uefi_version", "\tUEFI Version              : "),
    text<&C::cpld_version, ctrl::kCpldVersion>("cpld_version", "\tCPLD Version              : "),
    text<&C::expander_version, ctrl::kExpanderVersion>("expander_version",
                                                       "\tExpander Version          : "),
    text<&C::nvdata_version, ctrl::kNvdataVersion>("nvdata_version",
                                                   "\tNVData Version            : "),
    line("\tPCI Information "),
    number<&C::dev_id, ctrl::kDevId>("dev_id", "\tDevID                     : "),
    number<&C::ven_id, ctrl::kVenId>("ven_id", "\tVenID                     : "),
    number<&C::sdev_id, ctrl::kSdevId>("sdev_id", "\tSDevID                    : "),
    number<&C::sven_id, ctrl::kSvenId>("sven_id", "\tSVenID                    : "),
    line("\tTemperature "),
    number<&C::roc_temperature, ctrl::kRocTemperature>("roc_temperature",
                                                       "\tROC Temperature           : ")
        .or_word(255, kNotAvailable),
    number<&C::expander_temperature, ctrl::kExpanderTemperature>("expander_temperature",
                                                                 "\tExpander Temperature      : ")
        .or_word(255, kNotAvailable),
    number<&C::tmm_status, ctrl::kTmmStatus>("tmm_status", "\tTMM Status                   : ")
        .then(" MB\n")
        .or_word(0, kNotAvailable),
    text<&C::wwn, ctrl::kWwn>("wwn", "\tWWN                       : ").microsemi(),
    text<&C::hardware_revision, ctrl::kHardwareRevision>("hardware_revision",
                                                         "\tHardware Revision         : ")
        .microsemi(),
    number<&C::cache_size, ctrl::kCacheSize>("cache_size_mb", "\tCache Size(MB)            : ")
        .microsemi(),
    number<&C::memory_size, ctrl::kMemorySize>("memory_size_mb", "\tTotal Memory Size(MB)     : ")
        .microsemi(),
    codes<&C::mode, ctrl::kMode>("mode", "\tMode                      : ", kMode).microsemi(),
    text<&C::driver_version, ctrl::kDriverVersion>("driver_version",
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

void store_bbu_state(RaidCtrlHealth &h, Bytes b) { h.bbu_state = b[health::kBbuState.offset]; }

// The battery block is a presence line or three flag lines.
void bbu_state_text(std::string &out, const RaidCtrlHealth &h) {
    if (h.bbu_present == 0) {
        out += "\nBBU not present\n";
        return;
    }
    out += "\nBBU Health\n";
    out += (h.bbu_state & 1) ? "\tPack Missing\n" : "\tPack Present\n";
    out += (h.bbu_state & 2) ? "\tVoltage Low\n" : "\tVoltage Normal\n";
    out += (h.bbu_state & 4) ? "\tTemperature High\n" : "\tTemperature Normal\n";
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

using H = RaidCtrlHealth;
constexpr Field kHealthFields[] = {
    line(kDash54),
    line("             RAID Controller's Health"),
    line(kDash54),
    line("LD Health"),
    number<&H::ld_optimal, health::kLdOptimal>("ld_optimal", "\tLD Optimal Count               : "),
    number<&H::ld_critical, health::kLdCritical>("ld_critical",
                                                 "\tLD Critical Count              : "),
    number<&H::ld_offline, health::kLdOffline>("ld_offline", "\tLD Offline Count               : "),
    line("\nPD Health"),
    number<&H::pd_optimal, health::kPdOptimal>("pd_optimal", "\tPD Optimal Count               : "),
    number<&H::pd_predictive_failure, health::kPdPredictiveFailure>(
        "pd_predictive_failure", "\tPD Predictive Failure Count    : "),
    number<&H::pd_failed, health::kPdFailed>("pd_failed", "\tPD Failed Count                : "),
    number<&H::bbu_present, health::kBbuPresent>("bbu_present", "").json_only(),
    custom<H, store_bbu_state, bbu_state_text, bbu_state_json>(
        "bbu_state", health::kBbuState.offset, health::kBbuState.end()),
    line("\nNVRAM Health"),
    number<&H::nvram_errors, health::kNvramErrors>("nvram_errors",
                                                   "\tNumber of Uncorrectable Errors : ")
        .then("\n\n"),
    codes<&H::ctrl_status, health::kCtrlStatus>("ctrl_status",
                                                "\tController Status              : ", kCtrlStatus)
        .microsemi(),
    codes<&H::ctrl_health, health::kCtrlHealth>(
        "ctrl_health", "\tController Status              : ", kCtrlHealthNames)
        .microsemi(),
    number<&H::ld_warning, health::kLdWarning>("ld_warning", "\tLD Warning Count               : ")
        .microsemi(),
    number<&H::pd_warning, health::kPdWarning>("pd_warning", "\tPD Warning Count               : ")
        .microsemi(),
    number<&H::pd_critical, health::kPdCritical>("pd_critical",
                                                 "\tPD Critical Count              : ")
        .microsemi(),
};

// ---------------------------------------------------------------- physical device

constexpr CodeName kSpeed[] = {
    {0, "N/A"}, {1, "1.5Gb/s"}, {2, "3.0Gb/s"}, {3, "6.0Gb/s"}, {4, "12Gb/S"},
};
constexpr CodeName kPdInterface[] = {
    {0, "Unknown"}, {1, "SCSI"}, {2, "SAS"}, {3, "SATA"}, {4, "FC"}, {5, "NVMe"},
};
constexpr CodeName kPower[] = {{0, "Spun Up"}, {1, "Spun Down"}, {255, "Power State Transition"}};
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
    text<&P::product_id, pd::kProductId>("product_id", "\tProduct ID                : "),
    text<&P::vendor_id, pd::kVendorId>("vendor_id", "\tVendor ID                 : "),
    text<&P::serial_number, pd::kSerialNumber>("serial_number", "\tSerial Number             : "),
    text<&P::revision_level, pd::kRevisionLevel>("revision_level",
                                                 "\tRevision Level            : "),
    number<&P::slot_number, pd::kSlotNumber>("slot_number", "\tSlot Number               : "),
    number<&P::device_presence, pd::kDevicePresence>("device_presence",
                                                     "\tDevice Presence           : "),
    number<&P::temperature, pd::kTemperature>("temperature", "\tDevice Temperature        : ")
        .then(" Celcius\n"),
    codes<&P::device_speed, pd::kDeviceSpeed>("device_speed",
                                              "\tDevice Speed              : ", kSpeed)
        .numbered(),
    codes<&P::link_speed, pd::kLinkSpeed>("link_speed", "\tLink Speed                : ", kSpeed)
        .numbered(),
    codes<&P::interface_type, pd::kInterfaceType>("interface_type",
                                                  "\tInterface Type            : ", kPdInterface)
        .numbered(),
    blocks<&P::size, pd::kSize>("size_blocks", "\tSize                      : ").then(" MB\n"),
    number<&P::block_size, pd::kBlockSize>("block_size", "\tBlock Size                : "),
    codes<&P::power_state, pd::kPowerState>("power_state", "\tPower State               : ", kPower)
        .numbered(),
    codes<&P::type, pd::kType>("type", "\tType                      : ", kPdType).numbered(),
    codes<&P::state, pd::kState>("state", "\tState                     : ", kPdState).numbered(),
    number<&P::cache, pd::kCache>("cache", "\tCache                     : "),
    number<&P::smart, pd::kSmart>("smart", "\tSmart                     : "),
    number<&P::led_status, pd::kLedStatus>("led_status", "\tLED Status                : "),
    number<&P::rotation_speed, pd::kRotationSpeed>("rotation_speed",
                                                   "\tRotation Speed            : ")
        .then(" RPM\n")
        .microsemi(),
    codes<&P::usage, pd::kUsage>("usage", "\tUsage Info                : ", kUsage).microsemi(),
    text<&P::model, pd::kModel>("model", "\tModel                     : ").microsemi(),
    text<&P::firmware_version, pd::kFirmwareVersion>("firmware_version",
                                                     "\tFirmware Version          : ")
        .microsemi(),
    text<&P::unique_id, pd::kUniqueId>("unique_id", "\tUnique ID                 : ").microsemi(),
    number<&P::array_number, pd::kArrayNumber>("array_number", "\tArray Number              : ")
        .or_word(0xFFFF, "Does not exist")
        .microsemi(),
    line(kDash48),
};

// ---------------------------------------------------------------- logical device

constexpr CodeName kRaidType[] = {
    {0, "RAID 0"},  {1, "RAID 1"},  {2, "RAID 5"},   {3, "RAID 6"},
    {8, "RAID 10"}, {9, "RAID 50"}, {10, "RAID 60"},
};
constexpr CodeName kLdState[] = {{0, "OFFLINE"}, {1, "DEGRADED"}, {2, "REBUILD"}, {3, "OPTIMAL"}};
constexpr CodeName kAccess[] = {{0, "Read/Write"}, {1, "Read Only"}, {2, "Blocked"}};
constexpr CodeName kRead[] = {{0, "No Read Ahead"}, {1, "Read Ahead"}};
constexpr CodeName kCurrentWrite[] = {{0, "Write Through"}, {1, "Write Back"}};
constexpr CodeName kDefaultWrite[] = {
    {0, "Write Through"}, {1, "Always Write Back"}, {2, "Write Back"}};
constexpr CodeName kCache[] = {{0, "Direct IO"}, {1, "Cached IO"}};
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

void elements_text(std::string &out, const RaidLdInfo &ld) {
    appendf(out, "\tNum of Phy Element         : %d\n", ld.element_count);
    for (size_t i = 0; i < ld.element_count; ++i) {
        appendf(out, "\t\tElement ID         : %d\n", ld.elements[i].id);
        if (const char *name = code_name(kElementType, ld.elements[i].type)) {
            out += "\t\tType               : ";
            out += name;
            out += '\n';
        }
        out += '\n';
    }
}

void elements_json(JsonWriter &w, const RaidLdInfo &ld) {
    w.key("elements").begin_array();
    for (size_t i = 0; i < ld.element_count; ++i) {
        w.begin_object().field("id", uint32_t{ld.elements[i].id});
        w.enum_field("type", ld.elements[i].type, code_name(kElementType, ld.elements[i].type));
        w.end_object();
    }
    w.end_array();
}

using L = RaidLdInfo;
constexpr Field kLdFields[] = {
    text<&L::name, ld::kName>("name", "\tLogical Device Name        : "),
    codes<&L::raid_type, ld::kRaidType>("raid_type", "\tType                       : ", kRaidType)
        .numbered(),
    codes<&L::state, ld::kState>("state", "\tState                      : ", kLdState).numbered(),
    number<&L::stripe_size, ld::kStripeSize>("stripe_size", "\tStripe Size                : "),
    codes<&L::access_policy, ld::kAccessPolicy>("access_policy",
                                                "\tAccess Policy              : ", kAccess)
        .numbered(),
    codes<&L::read_policy, ld::kReadPolicy>("read_policy", "\tRead Policy                : ", kRead)
        .numbered(),
    codes<&L::current_write_policy, ld::kCurrentWritePolicy>(
        "current_write_policy", "\tCurrent Write Policy               : ", kCurrentWrite)
        .numbered(),
    codes<&L::default_write_policy, ld::kDefaultWritePolicy>(
        "default_write_policy", "\tDefault Write Policy               : ", kDefaultWrite)
        .numbered(),
    codes<&L::cache_policy, ld::kCachePolicy>("cache_policy",
                                              "\tCache Policy               : ", kCache)
        .numbered(),
    codes<&L::bgi, ld::kBgi>("bgi", "\tBGI                        : ", kBgi).numbered(),
    blocks<&L::size, ld::kSize>("size_blocks", "\tSize                       : ").then(" MB\n"),
    number<&L::bad_blocks, ld::kBadBlocks>("bad_blocks", "\tBad Blocks                 : "),
    number<&L::progress, ld::kProgress>("progress", "\tprogress                   : "),
    ids<&L::spare_count, &L::spare_ids, ld::kSpares>(
        "spare_ids", "\tNum of Spare Drive         : ", "\t\tSpare Drv ID       : "),
    custom<L, store_elements, elements_text, elements_json>(
        "elements", ld::kElements.count, ld::kElements.entry(ld::kElements.room)),
    number<&L::array_number, ld::kArrayNumber>("array_number", "\tArray Number               : ")
        .or_word(0xFFFF, "Does not exist")
        .microsemi(),
    codes<&L::drive_type, ld::kDriveType>("drive_type",
                                          "\tDrive Type                 : ", kDriveType)
        .microsemi(),
    codes<&L::accelerator_type, ld::kAcceleratorType>(
        "accelerator_type", "\tAccelerator Type           : ", kAccelerator)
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
constexpr CodeName kMedia[] = {{0, "Unknown"}, {1, "SSD"}, {2, "HDD"}};
constexpr CodeName kArrayInterface[] = {{0, "Unknown"}, {1, "SAS"}, {2, "SATA"}, {3, "NVMe"}};
constexpr CodeName kAcceleration[] = {{0, "Unknown"}, {1, "IO Bypass"}, {2, "Independent"}};

// Spare and PD counts above 128 run on into the following bytes of the
// record; the LD list ends the record, so its count is cut.
using A = RaidArrayInfo;
constexpr Field kLdIdsCapped = []() {
    Field f = ids<&A::ld_count, &A::ld_ids, array::kLds>(
        "ld_ids", "\tLogical Device Count      : ", "\t\tLD ID       : ");
    f.cap_count = true;
    return f;
}();
constexpr Field kArrayFields[] = {
    codes<&A::type, array::kType>("type", "\tType                      : ", kArrayType),
    codes<&A::spare_type, array::kSpareType>("spare_type",
                                             "\tSpare Type                : ", kSpareType),
    number<&A::total_size, array::kTotalSize>("total_size", "\tTotal Size                : "),
    number<&A::free_size, array::kFreeSize>("free_size", "\tFree  Size                : "),
    number<&A::block_size, array::kBlockSize>("block_size", "\tBlock Size                : "),
    codes<&A::media, array::kMedia>("media", "\tMedia                     : ", kMedia),
    codes<&A::interface_type, array::kInterfaceType>(
        "interface_type", "\tInterface                 : ", kArrayInterface),
    codes<&A::acceleration_mode, array::kAccelerationMode>(
        "acceleration_mode", "\tAcceleration Mode         : ", kAcceleration),
    ids<&A::spare_count, &A::spare_ids, array::kSpares>(
        "spare_ids", "\tSpare Drive Count         : ", "\t\tSpare Drive : "),
    ids<&A::pd_count, &A::pd_ids, array::kPds>(
        "pd_ids", "\tPhysical Device Count     : ", "\t\tPD ID       : "),
    kLdIdsCapped,
    line(kDash48),
};

// ---------------------------------------------------------------- battery

using B = RaidBbuInfo;
constexpr Field kBbuFields[] = {
    line(kDash54),
    line("             RAID Controller's BBU Information"),
    line(kDash54),
    number<&B::temperature, bbu::kTemperature>("temperature", "BBU Temperature                 : "),
    number<&B::voltage, bbu::kVoltage>("voltage", "BBU Volatage                    : "),
    number<&B::current, bbu::kCurrent>("current", "BBU Current                     : "),
    number<&B::status, bbu::kStatus>("status", "BBU Status                      : "),
};

// ---------------------------------------------------------------- properties

constexpr CodeName kRebuild[] = {
    {0, "Low Priority"}, {1, "Medium Priority"}, {2, "Medium High Priority"}, {3, "High Priority"}};
constexpr CodeName kIrp[] = {{0, "IRP Enabled"}, {1, "IRP Disabled"}};
constexpr CodeName kSpareMode[] = {{0, "Type Failure"}, {1, "Type Predictive"}};

using Pr = RaidCtrlProperties;
constexpr Field kPropertiesFields[] = {
    line(kDash54),
    line("      RAID Controller's Properties Information"),
    line(kDash54),
    codes<&Pr::rebuild_priority, properties::kRebuildPriority>(
        "rebuild_priority", "\tController Rebuild Priority     : ", kRebuild),
    codes<&Pr::irp, properties::kIrp>("irp", "\tInconsistency repair policy     : ", kIrp),
    codes<&Pr::spare_mode, properties::kSpareMode>(
        "spare_mode", "\tSpar Activation Mode            : ", kSpareMode),
    number<&Pr::read_cache_ratio, properties::kReadCacheRatio>(
        "read_cache_ratio", "\tRead Cache Ratio                : ")
        .then(" percentage\n"),
};

}  // namespace

const char *code_name(CodeNames names, uint64_t code) {
    for (const CodeName &n : names) {
        if (static_cast<uint64_t>(n.code) == code) {
            return n.name;
        }
    }
    return nullptr;
}

int32_t size_mb(uint64_t units) { return static_cast<int32_t>(static_cast<uint32_t>(units >> 11)); }

void decode_fields(const Layout &layout, Bytes bytes, void *record) {
    for (const Field &f : layout.fields) {
        if (f.store != nullptr) {
            f.store(record, bytes, f);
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

static_assert(fits(kCtrlList) && fits(kIdList) && fits(kControllerInfo) && fits(kCtrlHealth) &&
              fits(kPdInfo) && fits(kLdInfo) && fits(kArrayInfo) && fits(kBbuInfo) &&
              fits(kCtrlProperties));

}  // namespace orvix_app::raid
