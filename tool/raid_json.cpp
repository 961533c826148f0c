#include "raid_json.h"

#include <cstddef>

namespace orvix_app {

namespace {

// Names of the codes, as the text reports show them; a code past the end
// or with a null entry has no name.
struct Names {
    const char *const *names;
    size_t count;
    const char *operator()(unsigned code) const { return code < count ? names[code] : nullptr; }
};

template <size_t N>
constexpr Names names(const char *const (&table)[N]) {
    return Names{table, N};
}

void enum_member(JsonWriter &w, const char *key, unsigned code, Names table) {
    w.enum_field(key, code, table(code));
}

void ids_member(JsonWriter &w, const char *key, const uint16_t *ids, size_t count) {
    w.key(key).begin_array();
    for (size_t i = 0; i < count; ++i) {
        w.value(uint32_t{ids[i]});
    }
    w.end_array();
}

// 512-byte units in MB as the BMC's report shows them (a signed 32-bit
// number).
int32_t size_mb(uint64_t units) { return static_cast<int32_t>(static_cast<uint32_t>(units >> 11)); }

const char *const kSpeed[] = {"N/A", "1.5Gb/s", "3.0Gb/s", "6.0Gb/s", "12Gb/S"};

}  // namespace

void raid_json_controller_info(JsonWriter &w, const RaidControllerInfo &c, int32_t vendor) {
    static const char *const kMode[] = {"Unknown", "RAID", "HBA", "Mixed"};
    w.field("name", c.name)
        .field("serial_number", c.serial_number)
        .field("package_version", c.package_version)
        .field("bios_version", c.bios_version)
        .field("uefi_version", c.uefi_version)
        .field("cpld_version", c.cpld_version)
        .field("expander_version", c.expander_version)
        .field("nvdata_version", c.nvdata_version)
        .field("dev_id", uint32_t{c.dev_id})
        .field("ven_id", uint32_t{c.ven_id})
        .field("sdev_id", uint32_t{c.sdev_id})
        .field("sven_id", uint32_t{c.sven_id})
        .field("roc_temperature", uint32_t{c.roc_temperature})
        .field("expander_temperature", uint32_t{c.expander_temperature})
        .field("tmm_status", uint32_t{c.tmm_status});
    if (vendor == 2) {
        w.field("wwn", c.wwn)
            .field("hardware_revision", c.hardware_revision)
            .field("cache_size_mb", uint32_t{c.cache_size})
            .field("memory_size_mb", uint32_t{c.memory_size});
        enum_member(w, "mode", c.mode, names(kMode));
        w.field("driver_version", c.driver_version);
    }
}

void raid_json_ctrl_health(JsonWriter &w, const RaidCtrlHealth &h, int32_t vendor) {
    static const char *const kStatus[] = {nullptr,         "Status OK",
                                          "Status Failed", "Bad ZMR Mode",
                                          "Cache Problem", "Incompatible Cache Module"};
    static const char *const kHealth[] = {"Health OK", "Warning", "Critical"};
    w.field("ld_optimal", uint32_t{h.ld_optimal})
        .field("ld_critical", uint32_t{h.ld_critical})
        .field("ld_offline", uint32_t{h.ld_offline})
        .field("pd_optimal", uint32_t{h.pd_optimal})
        .field("pd_predictive_failure", uint32_t{h.pd_predictive_failure})
        .field("pd_failed", uint32_t{h.pd_failed})
        .field("bbu_present", uint32_t{h.bbu_present});
    if (h.bbu_present != 0) {
        w.key("bbu_state")
            .begin_object()
            .field("code", uint32_t{h.bbu_state})
            .field("pack_missing", (h.bbu_state & 1) != 0)
            .field("voltage_low", (h.bbu_state & 2) != 0)
            .field("temperature_high", (h.bbu_state & 4) != 0)
            .end_object();
    }
    w.field("nvram_errors", uint32_t{h.nvram_errors});
    if (vendor == 2) {
        enum_member(w, "ctrl_status", h.ctrl_status, names(kStatus));
        enum_member(w, "ctrl_health", h.ctrl_health, names(kHealth));
        w.field("ld_warning", uint32_t{h.ld_warning})
            .field("pd_warning", uint32_t{h.pd_warning})
            .field("pd_critical", uint32_t{h.pd_critical});
    }
}

void raid_json_pd_info(JsonWriter &w, const RaidPdInfo &pd, int32_t vendor) {
    static const char *const kInterface[] = {"Unknown", "SCSI", "SAS", "SATA", "FC", "NVMe"};
    static const char *const kType[] = {"HDD", "SSD", "SSF Memory"};
    static const char *const kState[] = {
        "UNCONFIGURED GOOD", "UNCONFIGURED BAD", "HOT SPARE", "OFFLINE", "FAILED",
        "REBUILD",           "ONLINE",           "COPYBACK",  "JBOD",    "SHIELD UNCONFIGURED",
        "SHIELD HOT SPARE",  "SHIELD CONFIGURED"};
    static const char *const kUsage[] = {"Unassigned, ready for assignment",
                                         "Data driver",
                                         "Auto-Replace Spare",
                                         "Shareable Standby Spare",
                                         "Shareable Active Spare",
                                         "Transient Data Drive",
                                         "LU Cache Data Drive",
                                         "HBA Drive",
                                         "Transient Unassigned"};
    w.field("product_id", pd.product_id)
        .field("vendor_id", pd.vendor_id)
        .field("serial_number", pd.serial_number)
        .field("revision_level", pd.revision_level)
        .field("slot_number", uint32_t{pd.slot_number})
        .field("device_presence", uint32_t{pd.device_presence})
        .field("temperature", uint32_t{pd.temperature});
    enum_member(w, "device_speed", pd.device_speed, names(kSpeed));
    enum_member(w, "link_speed", pd.link_speed, names(kSpeed));
    enum_member(w, "interface_type", pd.interface_type, names(kInterface));
    w.field("size_blocks", pd.size)
        .field("size_mb", size_mb(pd.size))
        .field("block_size", pd.block_size);
    const char *power = pd.power_state == 0     ? "Spun Up"
                        : pd.power_state == 1   ? "Spun Down"
                        : pd.power_state == 255 ? "Power State Transition"
                                                : nullptr;
    w.enum_field("power_state", pd.power_state, power);
    enum_member(w, "type", pd.type, names(kType));
    enum_member(w, "state", pd.state, names(kState));
    w.field("cache", uint32_t{pd.cache})
        .field("smart", uint32_t{pd.smart})
        .field("led_status", uint32_t{pd.led_status});
    if (vendor == 2) {
        w.field("rotation_speed", pd.rotation_speed);
        enum_member(w, "usage", pd.usage, names(kUsage));
        w.field("model", pd.model)
            .field("firmware_version", pd.firmware_version)
            .field("unique_id", pd.unique_id)
            .field("array_number", uint32_t{pd.array_number});
    }
}

void raid_json_ld_info(JsonWriter &w, const RaidLdInfo &ld, int32_t vendor) {
    static const char *const kRaidType[] = {"RAID 0",  "RAID 1",  "RAID 5", "RAID 6",
                                            nullptr,   nullptr,   nullptr,  nullptr,
                                            "RAID 10", "RAID 50", "RAID 60"};
    static const char *const kState[] = {"OFFLINE", "DEGRADED", "REBUILD", "OPTIMAL"};
    static const char *const kAccess[] = {"Read/Write", "Read Only", "Blocked"};
    static const char *const kRead[] = {"No Read Ahead", "Read Ahead"};
    static const char *const kCurrentWrite[] = {"Write Through", "Write Back"};
    static const char *const kDefaultWrite[] = {"Write Through", "Always Write Back", "Write Back"};
    static const char *const kCache[] = {"Direct IO", "Cached IO"};
    static const char *const kBgi[] = {"Enabled", "Disabled"};
    static const char *const kElement[] = {"Invalid", "SubArray", "Data/Parity", "HotSpare"};
    static const char *const kDriveType[] = {"Data Type", "Cache Type"};
    static const char *const kAccelerator[] = {"Unknown", "None", "Controller Cache", "IO Bypass",
                                               "LU Cache"};
    w.field("name", ld.name);
    enum_member(w, "raid_type", ld.raid_type, names(kRaidType));
    enum_member(w, "state", ld.state, names(kState));
    w.field("stripe_size", uint32_t{ld.stripe_size});
    enum_member(w, "access_policy", ld.access_policy, names(kAccess));
    enum_member(w, "read_policy", ld.read_policy, names(kRead));
    enum_member(w, "current_write_policy", ld.current_write_policy, names(kCurrentWrite));
    enum_member(w, "default_write_policy", ld.default_write_policy, names(kDefaultWrite));
    enum_member(w, "cache_policy", ld.cache_policy, names(kCache));
    enum_member(w, "bgi", ld.bgi, names(kBgi));
    w.field("size_blocks", ld.size)
        .field("size_mb", size_mb(ld.size))
        .field("bad_blocks", uint32_t{ld.bad_blocks})
        .field("progress", uint32_t{ld.progress});
    ids_member(w, "spare_ids", ld.spare_ids, ld.spare_count);
    w.key("elements").begin_array();
    for (size_t i = 0; i < ld.element_count; ++i) {
        w.begin_object().field("id", uint32_t{ld.elements[i].id});
        enum_member(w, "type", ld.elements[i].type, names(kElement));
        w.end_object();
    }
    w.end_array();
    if (vendor == 2) {
        w.field("array_number", uint32_t{ld.array_number});
        enum_member(w, "drive_type", ld.drive_type, names(kDriveType));
        enum_member(w, "accelerator_type", ld.accelerator_type, names(kAccelerator));
    }
}

void raid_json_array_info(JsonWriter &w, const RaidArrayInfo &a) {
    static const char *const kType[] = {"Data", "LU Cache", "Split Mirror Primary",
                                        "Split Mirror Backup", "Split Mirror Backup Orphan"};
    static const char *const kSpareType[] = {"Does not existing", "Auto Replace", "Dedicated"};
    static const char *const kMedia[] = {"Unknown", "SSD", "HDD"};
    static const char *const kInterface[] = {"Unknown", "SAS", "SATA", "NVMe"};
    static const char *const kAcceleration[] = {"Unknown", "IO Bypass", "Independent"};
    w.enum_field("type", a.type, a.type == 255 ? "Any" : names(kType)(a.type));
    enum_member(w, "spare_type", a.spare_type, names(kSpareType));
    w.field("total_size", a.total_size)
        .field("free_size", a.free_size)
        .field("block_size", a.block_size);
    enum_member(w, "media", a.media, names(kMedia));
    enum_member(w, "interface_type", a.interface_type, names(kInterface));
    enum_member(w, "acceleration_mode", a.acceleration_mode, names(kAcceleration));
    ids_member(w, "spare_ids", a.spare_ids, a.spare_count);
    ids_member(w, "pd_ids", a.pd_ids, a.pd_count);
    ids_member(w, "ld_ids", a.ld_ids, a.ld_count);
}

void raid_json_bbu_info(JsonWriter &w, const RaidBbuInfo &b) {
    w.field("temperature", uint32_t{b.temperature})
        .field("voltage", uint32_t{b.voltage})
        .field("current", uint32_t{b.current})
        .field("status", uint32_t{b.status});
}

void raid_json_ctrl_properties(JsonWriter &w, const RaidCtrlProperties &p) {
    static const char *const kRebuild[] = {"Low Priority", "Medium Priority",
                                           "Medium High Priority", "High Priority"};
    static const char *const kIrp[] = {"IRP Enabled", "IRP Disabled"};
    static const char *const kSpareMode[] = {"Type Failure", "Type Predictive"};
    enum_member(w, "rebuild_priority", p.rebuild_priority, names(kRebuild));
    enum_member(w, "irp", p.irp, names(kIrp));
    enum_member(w, "spare_mode", p.spare_mode, names(kSpareMode));
    w.field("read_cache_ratio", uint32_t{p.read_cache_ratio});
}

}  // namespace orvix_app
