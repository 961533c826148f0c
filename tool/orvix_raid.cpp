// RAID command line, dispatch and the eleven RAID commands: the exchanges
// with the component service and the printing. Decoding and formatting live
// in orvix_raid_records.cpp.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include <platform/orvix.h>
#include <platform/records.h>
#include <platform/trova.h>

#include "le_bytes.h"
#include "orvix_raid.h"
#include "orvix_raid_records.h"

RaidOptions raid_options;

namespace {

constexpr char kUnit[] = "orvix_raid";
constexpr int kTimeout = 60;
// Line numbers that the log lines of the count limits carry.
constexpr int kCtrlCountLogLine = 1024;
constexpr int kArrayCountLogLine = 752;

// One request and one response record per command; the list reports reuse
// the response across their per-item queries without clearing it.
ComponentMessage request_record;
ComponentMessage response_record;

uint8_t *request_bytes() { return reinterpret_cast<uint8_t *>(&request_record); }
const uint8_t *response_bytes() { return reinterpret_cast<const uint8_t *>(&response_record); }

void clear_request() { std::memset(&request_record, 0, sizeof request_record); }

void clear_both() {
    clear_request();
    std::memset(&response_record, 0, sizeof response_record);
}

// Header fields by byte offset; status stays 0 in every RAID request.
uint8_t *start_request(uint16_t command, uint8_t target, uint16_t length) {
    uint8_t *msg = request_bytes();
    put_u16(msg + 0, command);
    msg[2] = target;
    put_u16(msg + 8, length);
    return msg + COMPONENT_MESSAGE_HEADER_SIZE;
}

int send_request() { return send_orvix_command(&request_record, &response_record, kTimeout); }

std::span<const uint8_t> response_record_at(size_t offset, size_t size) {
    return {response_bytes() + COMPONENT_MESSAGE_HEADER_SIZE + offset, size};
}

int32_t response_status() { return get_i32(response_bytes() + 4); }

uint8_t response_data0() { return response_bytes()[COMPONENT_MESSAGE_HEADER_SIZE]; }

void print(const std::string &text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void print_line(const char *text) {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
}

constexpr char kWrongVendor[] = "Please select correct vendor number";

// 0 when `vendor` names no family; the refusal is printed as a line or not.
uint8_t vendor_target(bool as_line) {
    if (raid_options.vendor == 1) {
        return kRaidTargetBroadcom;
    }
    if (raid_options.vendor == 2) {
        return kRaidTargetMicrosemi;
    }
    if (as_line) {
        print_line(kWrongVendor);
    } else {
        std::fputs(kWrongVendor, stdout);
    }
    return 0;
}

// The command's list query at `data` 0-3 of which stands the controller id.
int send_ctrl_request(uint16_t command, uint8_t target, int32_t ctrl_id) {
    uint8_t *data = start_request(command, target, 4);
    put_u32(data, static_cast<uint32_t>(ctrl_id));
    return send_request();
}

// Per-item query of a list report: the request is cleared, the response
// keeps what the previous item left, and the result is not looked at.
void send_item_request(uint16_t command, uint8_t target, int32_t ctrl_id, uint16_t id) {
    clear_request();
    uint8_t *data = start_request(command, target, 6);
    put_u32(data, static_cast<uint32_t>(ctrl_id));
    put_u16(data + 4, id);
    (void)send_request();
}

}  // namespace

// ---------------------------------------------------------------------------
// Command line

int32_t raid_strtol32(const char *text) {
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Accumulate the magnitude with room for one past the range; clamp once
    // it is exceeded.
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    int64_t value = 0;
    bool clamped = false;
    while (*p >= '0' && *p <= '9') {
        if (!clamped) {
            value = value * 10 + (*p - '0');
            if (value > limit) {
                clamped = true;
                value = limit;
            }
        }
        ++p;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

namespace {

struct CommandOption {
    const char *name;
    RaidCommand command;
};

const CommandOption kCommandOptions[] = {
    {"--getPhyDrvInfo", RAID_CMD_GET_PHY_DRV_INFO},
    {"--createLogicalDev", RAID_CMD_CREATE_LD},
    {"--deleteLogicalDev", RAID_CMD_DELETE_LD},
    {"--manageArray", RAID_CMD_MANAGE_ARRAY},
    {"--manageCtrlProperties", RAID_CMD_MANAGE_CTRL_PROPERTIES},
    {"--managesSpare", RAID_CMD_MANAGE_SPARE},
    {"--getLogDrvInfo", RAID_CMD_GET_LOG_DRV_INFO},
    {"--getCtrlArray", RAID_CMD_GET_CTRL_ARRAY},
    {"--getBBUInfo", RAID_CMD_GET_BBU_INFO},
    {"--getCtrlHealth", RAID_CMD_GET_CTRL_HEALTH},
};

enum ValueField {
    F_RAID_LEVEL,
    F_PARITY,
    F_ACCEL,
    F_STRIP,
    F_LD_SIZE,
    F_LD_ID,
    F_OP,
    F_PD_COUNT,
    F_ARRAY,
    F_PD_ID,
    F_SPARE_TYPE
};

struct ValueOption {
    const char *name;
    ValueField field;
    bool needs_create;
    const char *missing;
};

const ValueOption kValueOptions[] = {
    {"-ld", F_LD_ID, false, "printf(Missing argument for -ld"},
    {"-prl", F_RAID_LEVEL, true, "Missing argument for -PRL"},
    {"-pc", F_PARITY, true, "Missing argument for -pc"},
    {"-a", F_ACCEL, true, "Missing argument for -a"},
    {"-ss", F_STRIP, true, "Missing argument for -ss"},
    {"-s", F_LD_SIZE, true, "Missing argument for -s"},
    {"-op", F_OP, false, "Missing argument for -op"},
    {"-pdc", F_PD_COUNT, false, "Missing argument for -pdc"},
    {"-an", F_ARRAY, false, "Missing argument for -a"},
    {"-pd", F_PD_ID, false, "Missing argument for -pd"},
    {"-t", F_SPARE_TYPE, false, "Missing argument for -t"},
};

// Stores one converted value; false when the value is refused.
bool store_value(ValueField field, const char *word) {
    const int32_t v = raid_strtol32(word);
    RaidOptions &o = raid_options;
    switch (field) {
        case F_RAID_LEVEL:
            o.raid_level = static_cast<uint8_t>(v);
            break;
        case F_PARITY:
            o.parity_count = static_cast<uint8_t>(v);
            break;
        case F_ACCEL:
            o.accelerator = static_cast<uint8_t>(v);
            break;
        case F_STRIP:
            o.strip_size = static_cast<uint8_t>(v);
            break;
        case F_LD_SIZE:
            o.ld_size = v;  // a 32-bit long, sign-extended
            break;
        case F_LD_ID:
            o.ld_id = static_cast<uint16_t>(v);
            break;
        case F_OP:
            o.operation = static_cast<uint8_t>(v);
            break;
        case F_PD_COUNT: {
            const uint8_t count = static_cast<uint8_t>(v);
            if (count > kRaidMaxPdIds) {
                std::printf("PD count %d is above the limit of %d\n", count, kRaidMaxPdIds);
                return false;
            }
            o.pd_count = count;
            break;
        }
        case F_ARRAY:
            o.array_number = static_cast<uint16_t>(v);
            break;
        case F_PD_ID:
            o.pd_id = static_cast<uint16_t>(v);
            break;
        case F_SPARE_TYPE:
            o.spare_type = static_cast<uint8_t>(v);
            break;
    }
    return true;
}

const CommandOption *find_command(const char *word) {
    for (const CommandOption &c : kCommandOptions) {
        if (std::strcmp(word, c.name) == 0) {
            return &c;
        }
    }
    return nullptr;
}

const ValueOption *find_value_option(const char *word) {
    for (const ValueOption &v : kValueOptions) {
        if (std::strcmp(word, v.name) == 0) {
            return &v;
        }
    }
    return nullptr;
}

}  // namespace

void raid_clear_state(void) {
    std::memset(&raid_options, 0, sizeof raid_options);
    clear_both();
}

int raid_parse_options(int argc, char **argv) {
    RaidOptions &o = raid_options;
    int i = 1;
    while (i < argc) {
        const char *word = argv[i];
        const bool has_value = i + 1 < argc;
        if (std::strcmp(word, "-v") == 0) {
            if (!has_value) {
                std::fputs("Missing argument for -v\n", stderr);
                return -1;
            }
            o.vendor = raid_strtol32(argv[i + 1]);
            i += 2;
        } else if (std::strcmp(word, "--getRAIDAdapterInfo") == 0) {
            o.command_flags[RAID_CMD_GET_ADAPTER_INFO] = 1;
            i += 1;
        } else if (const CommandOption *c = find_command(word)) {
            if (!has_value) {
                std::fputs("Please Enter the Controller ID", stdout);
                return -1;
            }
            o.command_flags[c->command] = 1;
            o.ctrl_id = raid_strtol32(argv[i + 1]);
            i += 2;
        } else if (const ValueOption *v = find_value_option(word)) {
            if (v->needs_create && o.command_flags[RAID_CMD_CREATE_LD] == 0) {
                print_line("Please input --createLogicalDev param");
                return -1;
            }
            if (!has_value) {
                print_line(v->missing);
                return -1;
            }
            if (!store_value(v->field, argv[i + 1])) {
                return -1;
            }
            i += 2;
        } else if (std::strcmp(word, "-d") == 0) {
            if (argc - (i + 1) < 4) {
                print_line("Missing argument for -d");
                return -1;
            }
            for (int k = 0; k < 4; ++k) {
                o.ctrl_properties[k] = static_cast<uint8_t>(raid_strtol32(argv[i + 1 + k]));
            }
            i += 5;
        } else if (std::strcmp(word, "-pdid") == 0) {
            // pd_count never exceeds the 32 places: -pdc refuses more.
            const int count = o.pd_count < kRaidMaxPdIds ? o.pd_count : kRaidMaxPdIds;
            ++i;
            for (int k = 0; k < count; ++k, ++i) {
                if (i >= argc) {
                    print_line("Missing argument for -pdc");
                    return -1;
                }
                o.pd_ids[k] = static_cast<uint16_t>(raid_strtol32(argv[i]));
            }
        } else {
            return -1;
        }
    }
    return 0;
}

int raid_dispatch(void) {
    const RaidOptions &o = raid_options;
    int chosen = RAID_CMD_COUNT;
    for (int c = 0; c < RAID_CMD_COUNT; ++c) {
        if (o.command_flags[c] != 0) {
            chosen = c;
            break;
        }
    }
    switch (chosen) {
        case RAID_CMD_GET_ADAPTER_INFO:
            (void)raid_get_adapter_info();
            break;
        case RAID_CMD_GET_PHY_DRV_INFO:
            (void)raid_get_phy_drv_info(o.ctrl_id);
            break;
        case RAID_CMD_CREATE_LD:
            (void)raid_create_logical_dev(o.ctrl_id);
            break;
        case RAID_CMD_DELETE_LD:
            (void)raid_delete_logical_dev(o.ctrl_id, o.ld_id);
            break;
        case RAID_CMD_MANAGE_ARRAY:
            (void)raid_manage_array(o.ctrl_id);
            break;
        case RAID_CMD_MANAGE_CTRL_PROPERTIES:
            (void)raid_manage_ctrl_properties(o.ctrl_id);
            break;
        case RAID_CMD_MANAGE_SPARE:
            (void)raid_manage_spare(o.ctrl_id);
            break;
        case RAID_CMD_GET_LOG_DRV_INFO:
            (void)raid_get_log_drv_info(o.ctrl_id);
            break;
        case RAID_CMD_GET_CTRL_ARRAY:
            (void)raid_get_ctrl_array(o.ctrl_id);
            break;
        case RAID_CMD_GET_BBU_INFO:
            (void)raid_get_bbu_info(o.ctrl_id);
            break;
        case RAID_CMD_GET_CTRL_HEALTH:
            (void)raid_get_ctrl_health(o.ctrl_id);
            break;
        default:
            break;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Configuration commands

int raid_create_logical_dev(int32_t ctrl_id) {
    const RaidOptions &o = raid_options;
    clear_both();
    const uint8_t target = vendor_target(false);
    if (target == 0) {
        return -1;
    }
    uint8_t *data = start_request(RAID_CREATE_LD, target, kCreateLdLength);
    put_u32(data, static_cast<uint32_t>(ctrl_id));
    data[4] = 1;
    uint8_t *block = data + 5;
    std::memcpy(block + 4, "test", 4);
    block[70] = o.raid_level;
    block[71] = o.strip_size;
    put_u64(block + 74, static_cast<uint64_t>(o.ld_size));
    block[87] = o.pd_count;
    block[88] = o.accelerator;
    block[89] = o.parity_count;
    put_u16(block + 90, 0xFFFF);
    const int count = o.pd_count < kRaidMaxPdIds ? o.pd_count : kRaidMaxPdIds;
    for (int i = 0; i < count; ++i) {
        put_u16(block + 93 + 3 * i, o.pd_ids[i]);
    }
    if (send_request() != 0) {
        print_line("Error while creating the logical device");
        return -1;
    }
    print_line(response_status() != 0 ? "Create Logical Device failure"
                                      : "Create Logical Device success");
    return 0;
}

int raid_delete_logical_dev(int32_t ctrl_id, uint16_t ld_id) {
    clear_both();
    const uint8_t target = vendor_target(false);
    if (target == 0) {
        return -1;
    }
    uint8_t *data = start_request(RAID_DELETE_LD, target, 6);
    put_u32(data, static_cast<uint32_t>(ctrl_id));
    put_u16(data + 4, ld_id);
    if (send_request() != 0) {
        print_line("Error while deleting logical device");
        return -1;
    }
    print_line(response_data0() != 0 ? "Delete Logical Device failure"
                                     : "Delete Logical Device success");
    return 0;
}

int raid_manage_array(int32_t ctrl_id) {
    const RaidOptions &o = raid_options;
    clear_both();
    const uint16_t length = static_cast<uint16_t>(8 + 2 * o.pd_count);
    uint8_t *data = start_request(RAID_MANAGE_ARRAY, kRaidTargetMicrosemi, length);
    put_u32(data, static_cast<uint32_t>(ctrl_id));
    data[4] = o.operation;
    put_u16(data + 5, o.array_number);
    data[7] = o.pd_count;
    const int count = o.pd_count < kRaidMaxPdIds ? o.pd_count : kRaidMaxPdIds;
    for (int i = 0; i < count; ++i) {
        put_u16(data + 8 + 2 * i, o.pd_ids[i]);
    }
    if (send_request() != 0) {
        print_line("Error while manage controller array");
        return -1;
    }
    print_line(response_data0() != 0 ? "manage Logical Device failure"
                                     : "manage Logical Device success");
    return 0;
}

int raid_manage_ctrl_properties(int32_t ctrl_id) {
    const RaidOptions &o = raid_options;
    clear_both();
    const bool set = o.operation == 1;
    uint8_t *data = start_request(RAID_CTRL_PROPERTIES, kRaidTargetMicrosemi, set ? 14 : 5);
    put_u32(data, static_cast<uint32_t>(ctrl_id));
    data[4] = o.operation;
    if (set) {
        std::memcpy(data + 10, o.ctrl_properties, 4);
    }
    if (send_request() != 0) {
        print_line("Error while manager controller properties");
        return -1;
    }
    if (o.operation != 0) {
        return 0;
    }
    RaidCtrlProperties props{};
    raid_decode_ctrl_properties(
        response_record_at(kRaidCtrlPropertiesOffset, kRaidCtrlPropertiesSize), &props);
    print(raid_format_ctrl_properties(props));
    return 0;
}

int raid_manage_spare(int32_t ctrl_id) {
    const RaidOptions &o = raid_options;
    clear_both();
    const bool add = o.operation == 0;
    uint8_t *data = start_request(RAID_MANAGE_SPARE, kRaidTargetMicrosemi, add ? 10 : 9);
    put_u32(data, static_cast<uint32_t>(ctrl_id));
    data[4] = o.operation;
    put_u16(data + 5, o.pd_id);
    put_u16(data + 7, o.array_number);
    if (add) {
        data[9] = o.spare_type;
    }
    if (send_request() != 0) {
        print_line("Error while manager spare driver");
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Reports

int raid_get_adapter_info(void) {
    clear_both();
    const uint8_t target = vendor_target(true);
    if (target == 0) {
        return -1;
    }
    start_request(RAID_GET_CTRL_LIST, target, 0);
    if (send_request() != 0) {
        print_line("Error while getting the controller count");
        return -1;
    }
    RaidCtrlList list{};
    raid_decode_ctrl_list(response_record_at(kRaidCtrlListOffset, kRaidCtrlListSize), &list);
    if (list.count > kRaidMaxControllers) {
        IDBG_LINUXAPP_DbgOut(TROVA_LEVEL_ERROR,
                             "[%s:%d]The controller count(%d) grather than buffer size\n", kUnit,
                             kCtrlCountLogLine, list.count);
        return -1;
    }
    print(raid_format_count_header("             RAID Controller count %d\n", list.count));
    for (size_t i = 0; i < list.count; ++i) {
        sleep(2);
        print(raid_format_item_heading("\nRAID Controller Info ( ID : %d )\n", list.ids[i], 47));
        clear_request();
        uint8_t *data = start_request(RAID_GET_CTRL_INFO, target, 4);
        put_u32(data, static_cast<uint32_t>(list.ids[i]));
        (void)send_request();
        RaidControllerInfo info{};
        raid_decode_controller_info(
            response_record_at(kRaidControllerInfoOffset, kRaidControllerInfoSize), &info);
        print(raid_format_controller_info(info, raid_options.vendor));
    }
    return 0;
}

int raid_get_ctrl_health(int32_t ctrl_id) {
    clear_both();
    const uint8_t target = vendor_target(true);
    if (target == 0) {
        return -1;
    }
    if (send_ctrl_request(RAID_GET_CTRL_HEALTH, target, ctrl_id) != 0) {
        print_line("Error while getting the controller health ");
        return -1;
    }
    RaidCtrlHealth health{};
    raid_decode_ctrl_health(response_record_at(kRaidCtrlHealthOffset, kRaidCtrlHealthSize),
                            &health);
    print(raid_format_ctrl_health(health, raid_options.vendor));
    return 0;
}

int raid_get_phy_drv_info(int32_t ctrl_id) {
    clear_both();
    const uint8_t target = vendor_target(false);
    if (target == 0) {
        return -1;
    }
    if (send_ctrl_request(RAID_GET_PD_LIST, target, ctrl_id) != 0) {
        print_line("Error while getting the controller count");
        return -1;
    }
    RaidIdList list{};
    raid_decode_id_list(response_record_at(kRaidIdListOffset, kRaidIdListSize), &list);
    print(
        raid_format_count_header("      RAID Controller's Physical Device count %d\n", list.count));
    for (size_t i = 0; i < list.count; ++i) {
        sleep(2);
        print(raid_format_item_heading("\n Physical Device ( ID : %d )\n",
                                       static_cast<int16_t>(list.ids[i]), 40));
        send_item_request(RAID_GET_PD_INFO, target, ctrl_id, list.ids[i]);
        RaidPdInfo pd{};
        raid_decode_pd_info(response_record_at(kRaidPdInfoOffset, kRaidPdInfoSize), &pd);
        print(raid_format_pd_info(pd, raid_options.vendor));
    }
    return 0;
}

int raid_get_log_drv_info(int32_t ctrl_id) {
    clear_both();
    const uint8_t target = vendor_target(true);
    if (target == 0) {
        return -1;
    }
    if (send_ctrl_request(RAID_GET_LD_LIST, target, ctrl_id) != 0) {
        print_line("Error while getting the controller count");
        return -1;
    }
    RaidIdList list{};
    raid_decode_id_list(response_record_at(kRaidIdListOffset, kRaidIdListSize), &list);
    print(
        raid_format_count_header("      RAID Controller's Logical Device count %d\n", list.count));
    for (size_t i = 0; i < list.count; ++i) {
        sleep(2);
        print(raid_format_item_heading("\n Logical Device ( ID : %d )\n",
                                       static_cast<int16_t>(list.ids[i]), 40));
        send_item_request(RAID_GET_LD_INFO, target, ctrl_id, list.ids[i]);
        RaidLdInfo ld{};
        raid_decode_ld_info(response_record_at(kRaidLdInfoOffset, kRaidLdInfoSize), &ld);
        print(raid_format_ld_info(ld, raid_options.vendor));
    }
    return 0;
}

int raid_get_ctrl_array(int32_t ctrl_id) {
    clear_both();
    if (send_ctrl_request(RAID_GET_ARRAY_LIST, kRaidTargetMicrosemi, ctrl_id) != 0) {
        print_line("Error while getting the controller array info");
        return -1;
    }
    RaidIdList list{};
    raid_decode_id_list(response_record_at(kRaidIdListOffset, kRaidIdListSize), &list);
    if (list.count > kRaidMaxArrays) {
        IDBG_LINUXAPP_DbgOut(TROVA_LEVEL_ERROR,
                             "[%s:%d]The array count(%d) greater than buffer size\n", kUnit,
                             kArrayCountLogLine, list.count);
        return -1;
    }
    print(raid_format_count_header("      RAID Controller's Array count %d\n", list.count));
    for (size_t i = 0; i < list.count; ++i) {
        print(raid_format_item_heading("\n Array ( ID : %d )\n", static_cast<int16_t>(list.ids[i]),
                                       40));
        send_item_request(RAID_GET_ARRAY_INFO, kRaidTargetMicrosemi, ctrl_id, list.ids[i]);
        RaidArrayInfo array{};
        raid_decode_array_info(response_record_at(kRaidArrayInfoOffset, kRaidArrayInfoSize),
                               &array);
        print(raid_format_array_info(array));
    }
    return 0;
}

int raid_get_bbu_info(int32_t ctrl_id) {
    clear_both();
    const uint8_t target = vendor_target(true);
    if (target == 0) {
        return -1;
    }
    if (send_ctrl_request(RAID_GET_BBU_INFO, target, ctrl_id) != 0) {
        print_line("Error while getting the controller bbu info");
        return -1;
    }
    RaidBbuInfo bbu{};
    raid_decode_bbu_info(response_record_at(kRaidBbuInfoOffset, kRaidBbuInfoSize), &bbu);
    print(raid_format_bbu_info(bbu));
    return 0;
}
