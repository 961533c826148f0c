// The RAID command line of orvix-app as a value: the parser takes the words
// after the program name and returns the options with the text for each
// stream; it prints nothing itself.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "component_message.h"
#include "raid_vendor.h"

namespace orvix_app::raid {

// Command options in dispatch priority order; also the index of their flag.
enum Command {
    kGetAdapterInfo,
    kGetPhyDrvInfo,
    kCreateLd,
    kDeleteLd,
    kManageArray,
    kManageCtrlProperties,
    kManageSpare,
    kGetLogDrvInfo,
    kGetCtrlArray,
    kGetBbuInfo,
    kGetCtrlHealth,
    kCommandCount
};

struct RaidOptions {
    Vendor vendor;
    uint8_t raid_level;
    uint8_t accelerator;
    uint8_t parity_count;
    uint8_t strip_size;
    int64_t ld_size;
    uint8_t pd_count;
    uint16_t pd_ids[kRaidMaxPdIds];
    uint8_t operation;
    uint16_t array_number;
    uint8_t ctrl_properties[4];
    uint16_t pd_id;
    uint8_t spare_type;
    int32_t command_flags[kCommandCount];
    uint16_t ld_id;
    int32_t ctrl_id;
};

struct RaidParse {
    int result = 0;  // 0 when the whole line is a RAID command line
    RaidOptions options{};
    std::string out;  // for stdout
    std::string err;  // for stderr
};

RaidParse raid_parse_options(std::span<char *const> words);

}  // namespace orvix_app::raid
