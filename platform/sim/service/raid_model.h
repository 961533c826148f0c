// State of the simulated RAID controllers: what the scenario describes and
// what the configuration commands change afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <component_codes.h>
#include <nlohmann/json.hpp>

namespace simd::raid {

inline constexpr uint16_t kNone = 0xFFFF;  // "no array" in PD and LD records
// A controller's family in the scenario, as orvix-app's -v names it.
inline constexpr int kVendorBroadcom = 1;
inline constexpr int kVendorMicrosemi = 2;

// Completion codes in the response `status` (and in data byte 0 of the
// configuration commands).
enum Outcome : int32_t {
    kOk = 0,
    kUnsupported = 1,   // unknown code, or a command the family does not have
    kBadRequest = 2,    // payload too short, bad operation or value
    kNoController = 3,  // no controller with that id in the family
    kNoDevice = 4,      // unknown PD, LD or array id, or no BBU
    kConflict = 5,      // PD not free, array still in use, no id left
};

// PD states and usages the service sets itself.
inline constexpr uint8_t kPdUnconfiguredGood = 0;
inline constexpr uint8_t kPdUnconfiguredBad = 1;
inline constexpr uint8_t kPdHotSpare = 2;
inline constexpr uint8_t kPdOffline = 3;
inline constexpr uint8_t kPdFailed = 4;
inline constexpr uint8_t kPdOnline = 6;
inline constexpr uint8_t kUsageUnassigned = 0;
inline constexpr uint8_t kUsageData = 1;
inline constexpr uint8_t kUsageAutoReplaceSpare = 2;
inline constexpr uint8_t kUsageStandbySpare = 3;

// Element types of an LD; data and spare elements name PDs.
inline constexpr uint8_t kElementData = 2;
inline constexpr uint8_t kElementSpare = 3;

struct Pd {
    uint16_t id = 0;
    uint8_t type = 0;
    uint8_t state = 0;
    std::string vendor_id, product_id, serial, revision;
    uint8_t slot = 0, presence = 0, led_status = 0, interface_type = 0, cache = 0;
    uint8_t device_speed = 0, link_speed = 0, power_state = 0, temperature = 0, smart = 0;
    uint64_t size_blocks = 0;
    uint32_t block_size = 0;
    uint32_t rotation_speed = 0;
    uint8_t usage = 0;
    std::string model, firmware_version, unique_id;
};

struct Element {
    uint16_t id = 0;
    uint8_t type = 0;
};

struct Ld {
    uint16_t id = 0;
    std::string name;
    uint8_t raid_type = 0, state = 0, stripe_size = 0, access_policy = 0, read_policy = 0;
    uint8_t default_write_policy = 0, current_write_policy = 0, cache_policy = 0, bgi = 0;
    uint8_t progress = 0, bad_blocks = 0;
    uint64_t size_blocks = 0;
    std::vector<uint16_t> spares;  // own spares (Broadcom family)
    uint16_t array = kNone;        // array holding the LD (Microsemi family)
    uint8_t drive_type = 0, accelerator_type = 0;
    std::vector<Element> elements;
};

struct Array {
    uint16_t id = 0;
    uint8_t type = 0, spare_type = 0;
    uint64_t total_size = 0, block_size = 0, free_size = 0;
    uint8_t media = 0, interface_type = 0, acceleration_mode = 0;
    std::vector<uint16_t> spares, pds;  // its LDs are the LDs naming it
};

struct Bbu {
    uint16_t status = 0, temperature = 0, voltage = 0, current = 0;
};

// Counts left empty are computed from the PDs and LDs at the time of asking.
struct Health {
    std::optional<uint16_t> ld_optimal, ld_critical, ld_offline;
    std::optional<uint16_t> pd_optimal, pd_predictive, pd_failed, bbu_present;
    uint8_t bbu_state = 0;
    uint16_t nvram_errors = 0;
    uint8_t controller_status = 1;
    uint8_t controller_health = 0;
    uint16_t ld_warning = 0, pd_warning = 0, pd_critical = 0;
};

struct Properties {
    uint8_t rebuild_priority = 0, irp = 0, spare_activation_mode = 0, read_cache_ratio = 0;
};

struct CtrlInfo {
    std::string name, serial, package_version, bios_version, uefi_version, expander_version;
    std::string nvdata_version, cpld_version;
    uint16_t pci_vendor = 0, pci_device = 0, pci_subvendor = 0, pci_subdevice = 0;
    uint16_t tmm_status = 0;
    uint8_t roc_temperature = 0, expander_temperature = 0;
    std::string wwn, hardware_revision;
    uint16_t cache_size = 0, memory_size = 0;
    uint8_t mode = 0;
    std::string driver_version;
};

struct Controller {
    int32_t id = 0;
    int vendor = kVendorBroadcom;
    CtrlInfo info;
    Health health;
    Properties properties;
    std::optional<Bbu> bbu;
    std::vector<Pd> pds;
    std::vector<Ld> lds;
    std::vector<Array> arrays;

    uint8_t target() const {
        return vendor == kVendorMicrosemi ? kRaidTargetMicrosemi : kRaidTargetBroadcom;
    }
};

struct State {
    std::vector<Controller> controllers;
};

// Builds the state from the scenario's "raid" section (null: no controllers).
// Throws ScenarioError.
State parse_scenario(const nlohmann::json &section);

}  // namespace simd::raid
