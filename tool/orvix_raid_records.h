// The RAID response records: decoders (record bytes -> struct) and
// formatters (struct -> report text), kept apart from the I/O so that they
// are tested on plain bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "checked_format.h"

// Records. Each decoder takes the record's bytes (the sizes below, counted
// from the record's first byte in the response data) and returns false when
// it is handed fewer; it never reads past them. Text fields keep at most
// their width, cut at the first zero byte.

inline constexpr size_t kRaidMaxControllers = 10;
inline constexpr size_t kRaidMaxArrays = 32;

// Controller list: count at data 0, 32-bit ids from data 1.
inline constexpr size_t kRaidCtrlListOffset = 0;
inline constexpr size_t kRaidCtrlListSize = 1 + 4 * kRaidMaxControllers;
struct RaidCtrlList {
    uint8_t count;
    int32_t ids[kRaidMaxControllers];  // the first min(count, 10) are read
};
bool raid_decode_ctrl_list(std::span<const uint8_t> rec, RaidCtrlList *out);

// PD, LD and array lists: count at data 4, 16-bit ids from data 5.
inline constexpr size_t kRaidIdListOffset = 4;
inline constexpr size_t kRaidIdListSize = 1 + 2 * 255;
struct RaidIdList {
    uint8_t count;
    uint16_t ids[255];
};
bool raid_decode_id_list(std::span<const uint8_t> rec, RaidIdList *out);

inline constexpr size_t kRaidControllerInfoOffset = 4;
inline constexpr size_t kRaidControllerInfoSize = 504;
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
bool raid_decode_controller_info(std::span<const uint8_t> rec, RaidControllerInfo *out);

inline constexpr size_t kRaidCtrlHealthOffset = 4;
inline constexpr size_t kRaidCtrlHealthSize = 28;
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
bool raid_decode_ctrl_health(std::span<const uint8_t> rec, RaidCtrlHealth *out);

inline constexpr size_t kRaidPdInfoOffset = 6;
inline constexpr size_t kRaidPdInfoSize = 284;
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
bool raid_decode_pd_info(std::span<const uint8_t> rec, RaidPdInfo *out);

inline constexpr size_t kRaidLdInfoOffset = 6;
inline constexpr size_t kRaidLdInfoSize = 937;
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
bool raid_decode_ld_info(std::span<const uint8_t> rec, RaidLdInfo *out);

inline constexpr size_t kRaidArrayInfoOffset = 6;
inline constexpr size_t kRaidArrayInfoSize = 800;
inline constexpr size_t kRaidArrayMaxLds = 128;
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
    uint8_t ld_count;  // capped at 128: the LD list ends the record
    uint16_t ld_ids[kRaidArrayMaxLds];
};
bool raid_decode_array_info(std::span<const uint8_t> rec, RaidArrayInfo *out);

inline constexpr size_t kRaidBbuInfoOffset = 4;
inline constexpr size_t kRaidBbuInfoSize = 9;
struct RaidBbuInfo {
    uint16_t status;
    uint16_t temperature;
    uint16_t voltage;
    uint16_t current;
};
bool raid_decode_bbu_info(std::span<const uint8_t> rec, RaidBbuInfo *out);

inline constexpr size_t kRaidCtrlPropertiesOffset = 0;
inline constexpr size_t kRaidCtrlPropertiesSize = 4;
struct RaidCtrlProperties {
    uint8_t rebuild_priority;
    uint8_t irp;
    uint8_t spare_mode;
    uint8_t read_cache_ratio;
};
bool raid_decode_ctrl_properties(std::span<const uint8_t> rec, RaidCtrlProperties *out);

// Report text, byte for byte as printed.
std::string raid_format_count_header(const Format<int> &count_format, int count);
std::string raid_format_item_heading(const Format<int> &heading_format, int id, int dashes);
std::string raid_format_controller_info(const RaidControllerInfo &info, int32_t vendor);
std::string raid_format_ctrl_health(const RaidCtrlHealth &health, int32_t vendor);
std::string raid_format_pd_info(const RaidPdInfo &pd, int32_t vendor);
std::string raid_format_ld_info(const RaidLdInfo &ld, int32_t vendor);
std::string raid_format_array_info(const RaidArrayInfo &array);
std::string raid_format_bbu_info(const RaidBbuInfo &bbu);
std::string raid_format_ctrl_properties(const RaidCtrlProperties &props);
