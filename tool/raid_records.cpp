// The descriptions of the RAID records and their one decoder. No I/O here.
#include "raid_records.h"

#include <algorithm>
#include <type_traits>

#include "json_writer.h"
#include "text_format.h"

namespace orvix_app::raid {

namespace {

// Reads a little-endian number by starting at its highest byte and shifting down: the bytes 34 12
// give 0x1234. The loop decrements inside its test so that the unsigned index ends cleanly at 0.
// Widths up to 8 fit the result. Nothing is checked here; the range must lie inside the span,
// which fits() establishes for the rows against their layout's size.
uint64_t get_le(Bytes b, size_t offset, size_t width) {
    uint64_t v = 0;
    for (size_t i = width; i-- > 0;) {
        v = (v << 8) | b[offset + i];
    }
    return v;
}

// Splits the type of a pointer to member into its record and its value type. The primary template
// is only declared, so passing anything other than a pointer to member fails to compile. This lets
// the row builders take just &C::name and deduce the rest.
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

// Turns the untyped record pointer back into the struct that owns member M. The cast is unchecked:
// the pointer must really point to that struct, so a layout may only be used with its own record
// type.
template <auto M>
const RecordOf<M> &as(const void *record) {
    return *static_cast<const RecordOf<M> *>(record);
}
template <auto M>
RecordOf<M> &as(void *record) {
    return *static_cast<RecordOf<M> *>(record);
}

// Builds a row for one unsigned member. The lambdas capture nothing: they know the member from M
// and take the offset from the row handed to them. The width is the member's own size, so changing
// a member from uint16_t to uint32_t also changes how many bytes are read from the record.
template <auto M>
constexpr Field number(const char *key, uint16_t offset, const char *label) {
    using T = ValueOf<M>;
    // Unsigned members only, so that widening to 64 bits in the number accessor never extends a
    // sign.
    static_assert(std::is_unsigned_v<T>);
    Field f;
    f.type = Type::kNumber;
    f.key = key;
    f.offset = offset;
    f.width = sizeof(T);
    f.label = label;
    f.store = [](void *r, Bytes b, const Field &self) {
        as<M>(r).*M = static_cast<T>(get_le(b, self.offset, sizeof(T)));
    };
    f.number = [](const void *r) { return static_cast<uint64_t>(as<M>(r).*M); };
    return f;
}

// Decodes and reads back exactly as a number row does; only the type and the name table differ.
// The member keeps the raw code, and the name is looked up on output, so an unlisted code survives
// decoding.
template <auto M>
constexpr Field codes(const char *key, uint16_t offset, const char *label, CodeNames names) {
    Field f = number<M>(key, offset, label);
    f.type = Type::kCodes;
    f.codes = names;
    return f;
}

// The member keeps the record's raw units. Conversion with size_mb happens on output, which is why
// the JSON can give both figures.
template <auto M>
constexpr Field blocks(const char *key, uint16_t offset, const char *label) {
    Field f = number<M>(key, offset, label);
    f.type = Type::kSizeMb;
    return f;
}

// The width is the member's room less its terminating zero.
template <auto M>
constexpr Field text(const char *key, uint16_t offset, const char *label) {
    // The extent is 0 for a member that is not an array, so the assertion below rejects those as
    // well as arrays with no room for a character.
    constexpr size_t kRoom = std::extent_v<ValueOf<M>>;
    static_assert(kRoom > 1);
    Field f;
    f.type = Type::kText;
    f.key = key;
    f.offset = offset;
    f.width = kRoom - 1;
    f.label = label;
    f.store = [](void *r, Bytes b, const Field &self) {
        char *dst = as<M>(r).*M;
        size_t n = 0;
        // Stops at a zero byte or at the field's width, whichever comes first. A member with room
        // for 81 takes at most 80 bytes, so a field that fills its width without a zero still
        // leaves a place for the terminator. Bytes after the first zero are not copied.
        while (n < kRoom - 1 && b[self.offset + n] != 0) {
            dst[n] = static_cast<char>(b[self.offset + n]);
            ++n;
        }
        dst[n] = '\0';
    };
    f.chars = [](const void *r) -> const char * { return as<M>(r).*M; };
    return f;
}

// A count byte at `offset`, then ids of `width` bytes from `first`; at most
// `capacity` are read (by default the member's room).
template <auto Count, auto Ids>
constexpr Field ids(const char *key, uint16_t offset, uint16_t first, const char *count_label,
                    const char *item_label,
                    uint16_t width = sizeof(std::remove_extent_t<ValueOf<Ids>>),
                    uint16_t capacity = std::extent_v<ValueOf<Ids>>) {
    using Id = std::remove_extent_t<ValueOf<Ids>>;
    // Here offset locates the count byte, and first locates the ids. The width is that of an id in
    // the record and may differ from the size of the member's elements, so the same struct can
    // serve lists with different id widths.
    Field f;
    f.type = Type::kIds;
    f.key = key;
    f.offset = offset;
    f.first = first;
    f.width = width;
    f.capacity = capacity;
    f.label = count_label;
    f.item_label = item_label;
    f.store = [](void *r, Bytes b, const Field &self) {
        auto &rec = as<Count>(r);
        uint8_t count = b[self.offset];
        // Rows with cap_count store the reduced count. The others keep the record's count even
        // when it is larger than the number of ids read.
        if (self.cap_count) {
            count = static_cast<uint8_t>(std::min<size_t>(count, self.capacity));
        }
        rec.*Count = count;
        // Limits the copy whatever count was stored: with a capacity of 10 and a count byte of 12,
        // the record keeps count 12 but only ids 0 to 9 are filled. Readers must therefore bound
        // their loops by the capacity too, as the JSON writer does.
        const size_t n = std::min<size_t>(count, self.capacity);
        for (size_t i = 0; i < n; ++i) {
            (rec.*Ids)[i] = static_cast<Id>(get_le(b, self.first + self.width * i, self.width));
        }
    };
    // For an id list the number is the count; single ids come through the id accessor, which does
    // not check its index.
    f.number = [](const void *r) { return static_cast<uint64_t>(as<Count>(r).*Count); };
    f.id = [](const void *r, size_t i) { return static_cast<int64_t>((as<Ids>(r).*Ids)[i]); };
    return f;
}

// Sets nothing but the label: such a row stands for fixed text and has no member to fill.
constexpr Field line(const char *text) {
    Field f;
    f.label = text;
    return f;
}

// Builds a row for a part of a record that the other kinds cannot express. The three functions are
// template arguments, so the lambdas can call them without capturing, and they work on the typed
// record. Store gets the whole record and not the row, so it uses its own offsets; the offset and
// width given here must be kept in step with it by hand, because fits() checks only these.
template <typename R, void (*Store)(R &, Bytes), void (*Text)(std::string &, const R &),
          void (*Json)(JsonWriter &, const R &)>
constexpr Field custom(const char *key, uint16_t offset, uint16_t width) {
    Field f;
    f.type = Type::kCustom;
    f.key = key;
    f.offset = offset;
    f.width = width;
    f.store = [](void *r, Bytes b, const Field &) { Store(*static_cast<R *>(r), b); };
    f.text = [](std::string &out, const void *r) { Text(out, *static_cast<const R *>(r)); };
    f.json = [](JsonWriter &w, const void *r) { Json(w, *static_cast<const R *>(r)); };
    return f;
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

// The layout holds only a span over the rows, so the array must outlive it. The tables passed here
// are constants at namespace scope and live for the whole program.
template <typename R, size_t N>
constexpr RecordLayout<R> layout(size_t offset, size_t size, const Field (&fields)[N]) {
    return RecordLayout<R>{{offset, size, std::span<const Field>(fields)}};
}

// The report labels, lines and code names below are the BMC's own, kept
// byte for byte (spelling and spacing included) in every table.
constexpr char kDash48[] = "------------------------------------------------";
constexpr char kNotAvailable[] = "N/A";

// ---------------------------------------------------------------- lists

constexpr Field kCtrlListFields[] = {
    ids<&RaidIdList::count, &RaidIdList::ids>("ids", 0, 1, "", "", 4, kMaxControllers),
};
// Same struct as the controller list, but with ids 2 bytes wide in the record instead of 4. The
// capacity is left at the member's room.
constexpr Field kIdListFields[] = {
    ids<&RaidIdList::count, &RaidIdList::ids>("ids", 0, 1, "", "", 2),
};

// ---------------------------------------------------------------- controller

constexpr CodeName kMode[] = {{0, "Unknown"}, {1, "RAID"}, {2, "HBA"}, {3, "Mixed"}};

using C = RaidControllerInfo;
// Rows stand in output order, not in byte order: cpld_version at 298 comes before expander_version
// at 230, and dev_id before ven_id. Moving a row changes the order of the output but not what is
// decoded, since every row carries its own offset.
constexpr Field kControllerFields[] = {
    text<&C::name>("name", 0, "\tController Name           : "),
    text<&C::serial_number>("serial_number", 80, "\tSerial Number             : "),
    line("\tFirmware Versions "),
    text<&C::package_version>("package_version", 128, "\tPackage Version           : "),
    text<&C::bios_version>("bios_version", 162, "\tBIOS Version              : "),
    text<&C::uefi_version>("uefi_version", 196, "\tUEFI Version              : "),
    text<&C::cpld_version>("cpld_version", 298, "\tCPLD Version              : "),
    text<&C::expander_version>("expander_version", 230, "\tExpander Version          : "),
    text<&C::nvdata_version>("nvdata_version", 264, "\tNVData Version            : "),
    line("\tPCI Information "),
    number<&C::dev_id>("dev_id", 430, "\tDevID                     : "),
    number<&C::ven_id>("ven_id", 428, "\tVenID                     : "),
    number<&C::sdev_id>("sdev_id", 434, "\tSDevID                    : "),
    number<&C::sven_id>("sven_id", 432, "\tSVenID                    : "),
    line("\tTemperature "),
    number<&C::roc_temperature>("roc_temperature", 438, "\tROC Temperature           : ")
        .or_word(255, kNotAvailable),
    number<&C::expander_temperature>("expander_temperature", 439, "\tExpander Temperature      : ")
        .or_word(255, kNotAvailable),
    number<&C::tmm_status>("tmm_status", 436, "\tTMM Status                   : ")
        .then(" MB\n")
        .or_word(0, kNotAvailable),
    text<&C::wwn>("wwn", 443, "\tWWN                       : ").microsemi(),
    text<&C::hardware_revision>("hardware_revision", 463, "\tHardware Revision         : ")
        .microsemi(),
    number<&C::cache_size>("cache_size_mb", 465, "\tCache Size(MB)            : ").microsemi(),
    number<&C::memory_size>("memory_size_mb", 467, "\tTotal Memory Size(MB)     : ").microsemi(),
    codes<&C::mode>("mode", 469, "\tMode                      : ", kMode).microsemi(),
    text<&C::driver_version>("driver_version", 470, "\tDriver Version            : ").microsemi(),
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

// The byte position is repeated in this function's row of the health table; change both together.
void store_bbu_state(RaidCtrlHealth &h, Bytes b) { h.bbu_state = b[16]; }

// The battery block is a presence line or three flag lines.
void bbu_state_text(std::string &out, const RaidCtrlHealth &h) {
    // Relies on the bbu_present member, which a separate row of the health table decodes. Without
    // a battery the flags are not looked at.
    if (h.bbu_present == 0) {
        out += "\nBBU not present\n";
        return;
    }
    out += "\nBBU Health\n";
    // Each bit set means a fault and each bit clear the normal line, so three lines are always
    // printed here. A state of 5 has bits 0 and 2 set and gives Pack Missing, Voltage Normal and
    // Temperature High.
    out += (h.bbu_state & 1) ? "\tPack Missing\n" : "\tPack Present\n";
    out += (h.bbu_state & 2) ? "\tVoltage Low\n" : "\tVoltage Normal\n";
    out += (h.bbu_state & 4) ? "\tTemperature High\n" : "\tTemperature Normal\n";
}

void bbu_state_json(JsonWriter &w, const RaidCtrlHealth &h) {
    // The whole member is left out rather than written as null. A consumer should look at
    // bbu_present, which has its own row, before expecting bbu_state.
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
// The offsets cannot be found by adding up the rows: bytes 6, 7 and 17 belong to none of them.
// bbu_present is a JSON row only, because in the text it decides which battery block the custom
// row prints. ctrl_status and ctrl_health carry the same label but use different name tables.
constexpr Field kHealthFields[] = {
    line(kDash54),
    line("             RAID Controller's Health"),
    line(kDash54),
    line("LD Health"),
    number<&H::ld_optimal>("ld_optimal", 0, "\tLD Optimal Count               : "),
    number<&H::ld_critical>("ld_critical", 2, "\tLD Critical Count              : "),
    number<&H::ld_offline>("ld_offline", 4, "\tLD Offline Count               : "),
    line("\nPD Health"),
    number<&H::pd_optimal>("pd_optimal", 8, "\tPD Optimal Count               : "),
    number<&H::pd_predictive_failure>("pd_predictive_failure", 10,
                                      "\tPD Predictive Failure Count    : "),
    number<&H::pd_failed>("pd_failed", 12, "\tPD Failed Count                : "),
    number<&H::bbu_present>("bbu_present", 14, "").json_only(),
    custom<H, store_bbu_state, bbu_state_text, bbu_state_json>("bbu_state", 16, 1),
    line("\nNVRAM Health"),
    number<&H::nvram_errors>("nvram_errors", 18, "\tNumber of Uncorrectable Errors : ")
        .then("\n\n"),
    codes<&H::ctrl_status>("ctrl_status", 20, "\tController Status              : ", kCtrlStatus)
        .microsemi(),
    codes<&H::ctrl_health>("ctrl_health", 21,
                           "\tController Status              : ", kCtrlHealthNames)
        .microsemi(),
    number<&H::ld_warning>("ld_warning", 22, "\tLD Warning Count               : ").microsemi(),
    number<&H::pd_warning>("pd_warning", 24, "\tPD Warning Count               : ").microsemi(),
    number<&H::pd_critical>("pd_critical", 26, "\tPD Critical Count              : ").microsemi(),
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
// The number of bytes read for a text comes from the struct member, not from this table. Model
// starts at 139 and firmware_version at 189, so a model member with room for 51 reads the 50 bytes
// between them; a larger one would take in the start of the firmware version, which fits() would
// not notice as long as the row stays inside the record.
constexpr Field kPdFields[] = {
    text<&P::product_id>("product_id", 10, "\tProduct ID                : "),
    text<&P::vendor_id>("vendor_id", 2, "\tVendor ID                 : "),
    text<&P::serial_number>("serial_number", 52, "\tSerial Number             : "),
    text<&P::revision_level>("revision_level", 100, "\tRevision Level            : "),
    number<&P::slot_number>("slot_number", 104, "\tSlot Number               : "),
    number<&P::device_presence>("device_presence", 105, "\tDevice Presence           : "),
    number<&P::temperature>("temperature", 124, "\tDevice Temperature        : ")
        .then(" Celcius\n"),
    codes<&P::device_speed>("device_speed", 109, "\tDevice Speed              : ", kSpeed)
        .numbered(),
    codes<&P::link_speed>("link_speed", 122, "\tLink Speed                : ", kSpeed).numbered(),
    codes<&P::interface_type>("interface_type", 107, "\tInterface Type            : ", kPdInterface)
        .numbered(),
    blocks<&P::size>("size_blocks", 110, "\tSize                      : ").then(" MB\n"),
    number<&P::block_size>("block_size", 118, "\tBlock Size                : "),
    codes<&P::power_state>("power_state", 123, "\tPower State               : ", kPower).numbered(),
    codes<&P::type>("type", 0, "\tType                      : ", kPdType).numbered(),
    codes<&P::state>("state", 1, "\tState                     : ", kPdState).numbered(),
    number<&P::cache>("cache", 108, "\tCache                     : "),
    number<&P::smart>("smart", 125, "\tSmart                     : "),
    number<&P::led_status>("led_status", 106, "\tLED Status                : "),
    number<&P::rotation_speed>("rotation_speed", 134, "\tRotation Speed            : ")
        .then(" RPM\n")
        .microsemi(),
    codes<&P::usage>("usage", 138, "\tUsage Info                : ", kUsage).microsemi(),
    text<&P::model>("model", 139, "\tModel                     : ").microsemi(),
    text<&P::firmware_version>("firmware_version", 189, "\tFirmware Version          : ")
        .microsemi(),
    text<&P::unique_id>("unique_id", 199, "\tUnique ID                 : ").microsemi(),
    number<&P::array_number>("array_number", 233, "\tArray Number              : ")
        .or_word(0xFFFF, "Does not exist")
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

// The element table has 255 places of 3 bytes from byte 169, so any 8-bit
// count stays inside the record.
constexpr uint16_t kElementCount = 168;
// Directly follows the count byte at 168. The custom row's width of 1 + 3 * 255 = 766 covers both,
// ending at byte 934 of the 937.
constexpr uint16_t kElementFirst = 169;
constexpr uint16_t kElementSize = 3;

// Fills only the first element_count places and leaves the rest of the array as it was, so readers
// must stop at the count.
void store_elements(RaidLdInfo &ld, Bytes b) {
    ld.element_count = b[kElementCount];
    for (size_t i = 0; i < ld.element_count; ++i) {
        // Element 2, for example, starts at 169 + 3 * 2 = 175: its id is in bytes 175 and 176, its
        // type in byte 177.
        const size_t at = kElementFirst + kElementSize * i;
        ld.elements[i].id = static_cast<uint16_t>(get_le(b, at, 2));
        ld.elements[i].type = b[at + 2];
    }
}

void elements_text(std::string &out, const RaidLdInfo &ld) {
    appendf(out, "\tNum of Phy Element         : %d\n", ld.element_count);
    for (size_t i = 0; i < ld.element_count; ++i) {
        appendf(out, "\t\tElement ID         : %d\n", ld.elements[i].id);
        // A type without a name loses only its own line; the id line and the blank line that ends
        // the element are still printed.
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
        // Unlike the text, the JSON keeps the type code even when no name is known for it.
        w.enum_field("type", ld.elements[i].type, code_name(kElementType, ld.elements[i].type));
        w.end_object();
    }
    w.end_array();
}

using L = RaidLdInfo;
// The spare ids start at 92 and array_number at 156, which leaves 32 places of 2 bytes. A count of
// 40 takes its last eight ids from bytes 156 to 171, so they overlap array_number, the type bytes
// and the start of the element table. Each row reads from the unchanged input, so the overlap does
// not disturb the other members.
constexpr Field kLdFields[] = {
    text<&L::name>("name", 0, "\tLogical Device Name        : "),
    codes<&L::raid_type>("raid_type", 66, "\tType                       : ", kRaidType).numbered(),
    codes<&L::state>("state", 67, "\tState                      : ", kLdState).numbered(),
    number<&L::stripe_size>("stripe_size", 68, "\tStripe Size                : "),
    codes<&L::access_policy>("access_policy", 69, "\tAccess Policy              : ", kAccess)
        .numbered(),
    codes<&L::read_policy>("read_policy", 70, "\tRead Policy                : ", kRead).numbered(),
    codes<&L::current_write_policy>("current_write_policy", 72,
                                    "\tCurrent Write Policy               : ", kCurrentWrite)
        .numbered(),
    codes<&L::default_write_policy>("default_write_policy", 71,
                                    "\tDefault Write Policy               : ", kDefaultWrite)
        .numbered(),
    codes<&L::cache_policy>("cache_policy", 73, "\tCache Policy               : ", kCache)
        .numbered(),
    codes<&L::bgi>("bgi", 74, "\tBGI                        : ", kBgi).numbered(),
    blocks<&L::size>("size_blocks", 79, "\tSize                       : ").then(" MB\n"),
    number<&L::bad_blocks>("bad_blocks", 78, "\tBad Blocks                 : "),
    number<&L::progress>("progress", 77, "\tprogress                   : "),
    ids<&L::spare_count, &L::spare_ids>(
        "spare_ids", 91, 92, "\tNum of Spare Drive         : ", "\t\tSpare Drv ID       : "),
    custom<L, store_elements, elements_text, elements_json>("elements", kElementCount,
                                                            1 + kElementSize * 255),
    number<&L::array_number>("array_number", 156, "\tArray Number               : ")
        .or_word(0xFFFF, "Does not exist")
        .microsemi(),
    codes<&L::drive_type>("drive_type", 158, "\tDrive Type                 : ", kDriveType)
        .microsemi(),
    codes<&L::accelerator_type>("accelerator_type", 159,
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
// Built by a lambda called on the spot, so that one flag of the row can be changed while the
// result stays a compile-time constant.
constexpr Field kLdIdsCapped = []() {
    // The ids start at 544, so 128 places of 2 bytes end at 800, the very end of the record; there
    // are no following bytes to run on into.
    Field f = ids<&A::ld_count, &A::ld_ids>("ld_ids", 543, 544,
                                            "\tLogical Device Count      : ", "\t\tLD ID       : ");
    // With the flag set, a count byte of 200 is stored as the capacity, so the count and the ids
    // held always agree for this list.
    f.cap_count = true;
    return f;
}();
// The three sizes are plain number rows, so their raw 8-byte values are output without the
// conversion to megabytes that the device sizes get. block_size lies between total_size and
// free_size in the record but is output after both.
constexpr Field kArrayFields[] = {
    codes<&A::type>("type", 0, "\tType                      : ", kArrayType),
    codes<&A::spare_type>("spare_type", 1, "\tSpare Type                : ", kSpareType),
    number<&A::total_size>("total_size", 2, "\tTotal Size                : "),
    number<&A::free_size>("free_size", 18, "\tFree  Size                : "),
    number<&A::block_size>("block_size", 10, "\tBlock Size                : "),
    codes<&A::media>("media", 26, "\tMedia                     : ", kMedia),
    codes<&A::interface_type>("interface_type", 27,
                              "\tInterface                 : ", kArrayInterface),
    codes<&A::acceleration_mode>("acceleration_mode", 28,
                                 "\tAcceleration Mode         : ", kAcceleration),
    ids<&A::spare_count, &A::spare_ids>("spare_ids", 29, 30,
                                        "\tSpare Drive Count         : ", "\t\tSpare Drive : "),
    ids<&A::pd_count, &A::pd_ids>("pd_ids", 286, 287,
                                  "\tPhysical Device Count     : ", "\t\tPD ID       : "),
    kLdIdsCapped,
    line(kDash48),
};

// ---------------------------------------------------------------- battery

using B = RaidBbuInfo;
// No row reads byte 0; the four values start at byte 1 and fill the record to its end at 9. The
// status comes first in the record but last in the output.
constexpr Field kBbuFields[] = {
    line(kDash54),
    line("             RAID Controller's BBU Information"),
    line(kDash54),
    number<&B::temperature>("temperature", 3, "BBU Temperature                 : "),
    number<&B::voltage>("voltage", 5, "BBU Volatage                    : "),
    number<&B::current>("current", 7, "BBU Current                     : "),
    number<&B::status>("status", 1, "BBU Status                      : "),
};

// ---------------------------------------------------------------- properties

constexpr CodeName kRebuild[] = {
    {0, "Low Priority"}, {1, "Medium Priority"}, {2, "Medium High Priority"}, {3, "High Priority"}};
// As with kBgi, zero stands for enabled.
constexpr CodeName kIrp[] = {{0, "IRP Enabled"}, {1, "IRP Disabled"}};
constexpr CodeName kSpareMode[] = {{0, "Type Failure"}, {1, "Type Predictive"}};

using Pr = RaidCtrlProperties;
// Four single bytes at 0 to 3 make up the whole record. The first three are codes with names, the
// last a plain number.
constexpr Field kPropertiesFields[] = {
    line(kDash54),
    line("      RAID Controller's Properties Information"),
    line(kDash54),
    codes<&Pr::rebuild_priority>("rebuild_priority", 0,
                                 "\tController Rebuild Priority     : ", kRebuild),
    codes<&Pr::irp>("irp", 1, "\tInconsistency repair policy     : ", kIrp),
    codes<&Pr::spare_mode>("spare_mode", 2, "\tSpar Activation Mode            : ", kSpareMode),
    number<&Pr::read_cache_ratio>("read_cache_ratio", 3, "\tRead Cache Ratio                : ")
        .then(" percentage\n"),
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

// Runs every row that has a store function, whatever the vendor; filtering by vendor is left to
// the output. The caller must pass at least layout.size bytes and a record of the layout's own
// type, as neither is checked here. Members without a row are not touched.
void decode_fields(const Layout &layout, Bytes bytes, void *record) {
    for (const Field &f : layout.fields) {
        if (f.store != nullptr) {
            f.store(record, bytes, f);
        }
    }
}

// Offsets of the records in the response data, and their sizes.
constexpr RecordLayout<RaidIdList> kCtrlList =
    layout<RaidIdList>(0, 1 + 4 * kMaxControllers, kCtrlListFields);
// One count byte and 255 ids of 2 bytes, so even the largest 8-bit count stays inside the record.
constexpr RecordLayout<RaidIdList> kIdList = layout<RaidIdList>(4, 1 + 2 * 255, kIdListFields);
constexpr RecordLayout<RaidControllerInfo> kControllerInfo =
    layout<RaidControllerInfo>(4, 504, kControllerFields);
constexpr RecordLayout<RaidCtrlHealth> kCtrlHealth = layout<RaidCtrlHealth>(4, 28, kHealthFields);
constexpr RecordLayout<RaidPdInfo> kPdInfo = layout<RaidPdInfo>(6, 284, kPdFields);
// The size may reach past the last row, as it does here: the element table ends at 934. It is the
// number of bytes the input must hold, not the sum of the rows.
constexpr RecordLayout<RaidLdInfo> kLdInfo = layout<RaidLdInfo>(6, 937, kLdFields);
constexpr RecordLayout<RaidArrayInfo> kArrayInfo = layout<RaidArrayInfo>(6, 800, kArrayFields);
constexpr RecordLayout<RaidBbuInfo> kBbuInfo = layout<RaidBbuInfo>(4, 9, kBbuFields);
constexpr RecordLayout<RaidCtrlProperties> kCtrlProperties =
    layout<RaidCtrlProperties>(0, 4, kPropertiesFields);

// This is what allows the store functions to read without bounds tests. Layouts are listed by
// hand, so a new one is checked only once it is added here.
static_assert(fits(kCtrlList) && fits(kIdList) && fits(kControllerInfo) && fits(kCtrlHealth) &&
              fits(kPdInfo) && fits(kLdInfo) && fits(kArrayInfo) && fits(kBbuInfo) &&
              fits(kCtrlProperties));

}  // namespace orvix_app::raid
