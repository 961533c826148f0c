// RAID dispatch and the eleven RAID commands: only their flow. The requests
// are encoded in component_message.cpp, the records decoded and formatted in
// orvix_raid_records.cpp.
#include "orvix_raid.h"

#include <cstdio>
#include <string>
#include <unistd.h>

#include "component_message.h"
#include "orvix_raid_records.h"
#include "raid_json.h"
#include "report.h"
#include "tool_log.h"

using orvix_app::JsonWriter;
using orvix_app::Report;
using orvix_app::say;

namespace {

void print_line(const ToolState &s, const char *text) {
    say(s, text);
    say(s, "\n");
}

// The command's members that every RAID object has.
void note_command(ToolState &s, bool with_ctrl, int32_t ctrl_id) {
    if (Report *r = s.report) {
        r->data.field("vendor", s.raid.vendor);
        if (with_ctrl) {
            r->data.field("controller_id", ctrl_id);
        }
    }
}

void note_fail(ToolState &s, const char *error) {
    if (s.report != nullptr) {
        s.report->fail(error);
    }
}

// The response's status into the report; true when it is 0.
bool note_status(ToolState &s) {
    const int32_t status = record_status(&s.response);
    if (s.report != nullptr) {
        s.report->set_status(status);
        if (status != 0) {
            s.report->fail("status");
        }
    }
    return status == 0;
}

// The outcome byte of the configuration commands (data byte 0).
void note_result(ToolState &s) {
    if (s.report != nullptr) {
        s.report->data.field("result", uint32_t{s.response.data[0]});
        if (s.response.data[0] != 0) {
            s.report->fail("result");
        }
    }
}

// How a command finds its target: from `vendor`, refusing another vendor
// with or without a line end, or always the Microsemi target.
enum class Target { kVendorLine, kVendorNoLine, kMicrosemi };

constexpr char kWrongVendor[] = "Please select correct vendor number";

// 0 when `vendor` names no family; the refusal is printed then.
uint8_t command_target(ToolState &s, Target how) {
    const RaidOptions &o = s.raid;
    if (how == Target::kMicrosemi) {
        return kRaidTargetMicrosemi;
    }
    if (o.vendor == 1) {
        return kRaidTargetBroadcom;
    }
    if (o.vendor == 2) {
        return kRaidTargetMicrosemi;
    }
    if (how == Target::kVendorLine) {
        print_line(s, kWrongVendor);
    } else {
        say(s, kWrongVendor);
    }
    if (s.report != nullptr) {
        s.report->fail("vendor");
        s.report->set_message(kWrongVendor);
    }
    return 0;
}

// Each command starts from two zeroed records.
void clear_records(ToolState &s) {
    zero_record(&s.request);
    zero_record(&s.response);
}

int send(ToolState &s) { return exchange(&s.request, &s.response, Response::kKept); }

template <typename Record>
Record decode_response(const ToolState &s, size_t offset, size_t size,
                       bool (*decode)(std::span<const uint8_t>, Record *)) {
    Record record{};
    decode(record_data(&s.response, offset, size), &record);
    return record;
}

// One list report: a list query, a count line, then per item a heading, a
// per-item query and the item's text. The response is not cleared between
// items, and an item query's result is not looked at.
struct ListReport {
    Target target;
    uint16_t list_command;
    uint16_t item_command;
    const char *list_failure;
    Format<int> count_format;
    Format<int> heading_format;
    std::string (*item_text)(const ToolState &s);
    void (*item_json)(JsonWriter &w, const ToolState &s);
    const char *item_name;  // for the progress line
    bool pause = false;     // two seconds before each item
    // Counts above `limit` are refused with `limit_log`; 0 takes any count.
    size_t limit = 0;
    RaidLog limit_log = RaidLog::kArrayCount;
};

std::string pd_text(const ToolState &s) {
    return raid_format_pd_info(
        decode_response(s, kRaidPdInfoOffset, kRaidPdInfoSize, raid_decode_pd_info), s.raid.vendor);
}

std::string ld_text(const ToolState &s) {
    return raid_format_ld_info(
        decode_response(s, kRaidLdInfoOffset, kRaidLdInfoSize, raid_decode_ld_info), s.raid.vendor);
}

std::string array_text(const ToolState &s) {
    return raid_format_array_info(
        decode_response(s, kRaidArrayInfoOffset, kRaidArrayInfoSize, raid_decode_array_info));
}

void pd_json(JsonWriter &w, const ToolState &s) {
    orvix_app::raid_json_pd_info(
        w, decode_response(s, kRaidPdInfoOffset, kRaidPdInfoSize, raid_decode_pd_info),
        s.raid.vendor);
}

void ld_json(JsonWriter &w, const ToolState &s) {
    orvix_app::raid_json_ld_info(
        w, decode_response(s, kRaidLdInfoOffset, kRaidLdInfoSize, raid_decode_ld_info),
        s.raid.vendor);
}

void array_json(JsonWriter &w, const ToolState &s) {
    orvix_app::raid_json_array_info(
        w, decode_response(s, kRaidArrayInfoOffset, kRaidArrayInfoSize, raid_decode_array_info));
}

constexpr ListReport kPdReport{
    .target = Target::kVendorNoLine,
    .list_command = RAID_GET_PD_LIST,
    .item_command = RAID_GET_PD_INFO,
    .list_failure = "Error while getting the controller count",
    .count_format = "      RAID Controller's Physical Device count %d\n",
    .heading_format = "\n Physical Device ( ID : %d )\n",
    .item_text = pd_text,
    .item_json = pd_json,
    .item_name = "physical device",
    .pause = true,
};

constexpr ListReport kLdReport{
    .target = Target::kVendorLine,
    .list_command = RAID_GET_LD_LIST,
    .item_command = RAID_GET_LD_INFO,
    .list_failure = "Error while getting the controller count",
    .count_format = "      RAID Controller's Logical Device count %d\n",
    .heading_format = "\n Logical Device ( ID : %d )\n",
    .item_text = ld_text,
    .item_json = ld_json,
    .item_name = "logical device",
    .pause = true,
};

constexpr ListReport kArrayReport{
    .target = Target::kMicrosemi,
    .list_command = RAID_GET_ARRAY_LIST,
    .item_command = RAID_GET_ARRAY_INFO,
    .list_failure = "Error while getting the controller array info",
    .count_format = "      RAID Controller's Array count %d\n",
    .heading_format = "\n Array ( ID : %d )\n",
    .item_text = array_text,
    .item_json = array_json,
    .item_name = "array",
    .limit = kRaidMaxArrays,
    .limit_log = RaidLog::kArrayCount,
};

constexpr int kItemDashes = 40;

// An item's query as a member of the items array: its record, or only its
// id when the query failed (the record then holds the previous item's
// values, which the text shows again).
template <typename Id>
void note_item(ToolState &s, Id id, bool sent, void (*item_json)(JsonWriter &, const ToolState &)) {
    Report *r = s.report;
    if (r == nullptr) {
        return;
    }
    const int32_t status = record_status(&s.response);
    r->data.begin_object().field("id", id);
    if (sent && status == 0) {
        r->data.field("ok", true);
        item_json(r->data, s);
    } else {
        r->data.field("ok", false);
        if (sent) {
            r->data.field("status", status).field("error", "status");
        } else {
            r->data.field("error", "send");
        }
        r->fail("items");
    }
    r->data.end_object();
}

// The count query's outcome; the list is reported whatever its status, as
// the text prints it.
void note_list(ToolState &s, uint8_t count) {
    note_status(s);
    if (s.report != nullptr) {
        s.report->data.field("count", uint32_t{count}).key("items").begin_array();
    }
}

void end_list(ToolState &s) {
    if (s.report != nullptr) {
        s.report->data.end_array();
        s.report->progress.clear();
    }
}

void wait_item(ToolState &s, const char *what, size_t index, size_t count) {
    if (s.report != nullptr) {
        s.report->progress.item(what, index + 1, count);
    }
}

int list_report(ToolState &s, const ListReport &report, int32_t ctrl_id) {
    clear_records(s);
    note_command(s, true, ctrl_id);
    const uint8_t target = command_target(s, report.target);
    if (target == 0) {
        return -1;
    }
    encode_raid_ctrl_query(&s.request, report.list_command, target, ctrl_id);
    if (send(s) != 0) {
        print_line(s, report.list_failure);
        note_fail(s, "send");
        return -1;
    }
    const RaidIdList list =
        decode_response(s, kRaidIdListOffset, kRaidIdListSize, raid_decode_id_list);
    if (report.limit != 0 && list.count > report.limit) {
        emit_log(kRaidLogUnit, raid_log(report.limit_log), list.count);
        note_status(s);
        note_fail(s, "count");
        if (s.report != nullptr) {
            s.report->data.field("count", uint32_t{list.count});
        }
        return -1;
    }
    note_list(s, list.count);
    say(s, raid_format_count_header(report.count_format, list.count));
    for (size_t i = 0; i < list.count; ++i) {
        if (report.pause) {
            wait_item(s, report.item_name, i, list.count);
            sleep(2);
        }
        say(s, raid_format_item_heading(report.heading_format, static_cast<int16_t>(list.ids[i]),
                                        kItemDashes));
        encode_raid_item_query(&s.request, report.item_command, target, ctrl_id, list.ids[i]);
        const bool sent = send(s) == 0;
        say(s, report.item_text(s));
        note_item(s, uint32_t{list.ids[i]}, sent, report.item_json);
    }
    end_list(s);
    return 0;
}

}  // namespace

namespace {

constexpr const char *kRaidCommandNames[RAID_CMD_COUNT] = {
    "getRAIDAdapterInfo", "getPhyDrvInfo",        "createLogicalDev", "deleteLogicalDev",
    "manageArray",        "manageCtrlProperties", "managesSpare",     "getLogDrvInfo",
    "getCtrlArray",       "getBBUInfo",           "getCtrlHealth",
};

}  // namespace

int raid_dispatch(ToolState &state) {
    const RaidOptions &o = state.raid;
    int chosen = RAID_CMD_COUNT;
    for (int c = 0; c < RAID_CMD_COUNT; ++c) {
        if (o.command_flags[c] != 0) {
            chosen = c;
            break;
        }
    }
    if (state.report != nullptr && chosen < RAID_CMD_COUNT) {
        state.report->set_command(kRaidCommandNames[chosen]);
    }
    switch (chosen) {
        case RAID_CMD_GET_ADAPTER_INFO:
            (void)raid_get_adapter_info(state);
            break;
        case RAID_CMD_GET_PHY_DRV_INFO:
            (void)raid_get_phy_drv_info(state, o.ctrl_id);
            break;
        case RAID_CMD_CREATE_LD:
            (void)raid_create_logical_dev(state, o.ctrl_id);
            break;
        case RAID_CMD_DELETE_LD:
            (void)raid_delete_logical_dev(state, o.ctrl_id, o.ld_id);
            break;
        case RAID_CMD_MANAGE_ARRAY:
            (void)raid_manage_array(state, o.ctrl_id);
            break;
        case RAID_CMD_MANAGE_CTRL_PROPERTIES:
            (void)raid_manage_ctrl_properties(state, o.ctrl_id);
            break;
        case RAID_CMD_MANAGE_SPARE:
            (void)raid_manage_spare(state, o.ctrl_id);
            break;
        case RAID_CMD_GET_LOG_DRV_INFO:
            (void)raid_get_log_drv_info(state, o.ctrl_id);
            break;
        case RAID_CMD_GET_CTRL_ARRAY:
            (void)raid_get_ctrl_array(state, o.ctrl_id);
            break;
        case RAID_CMD_GET_BBU_INFO:
            (void)raid_get_bbu_info(state, o.ctrl_id);
            break;
        case RAID_CMD_GET_CTRL_HEALTH:
            (void)raid_get_ctrl_health(state, o.ctrl_id);
            break;
        default:
            break;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Configuration commands

int raid_create_logical_dev(ToolState &s, int32_t ctrl_id) {
    const RaidOptions &o = s.raid;
    clear_records(s);
    note_command(s, true, ctrl_id);
    const uint8_t target = command_target(s, Target::kVendorNoLine);
    if (target == 0) {
        return -1;
    }
    encode_raid_create_ld(&s.request, target, ctrl_id,
                          {o.raid_level, o.strip_size, o.ld_size, o.pd_count, o.accelerator,
                           o.parity_count, o.pd_ids});
    if (send(s) != 0) {
        print_line(s, "Error while creating the logical device");
        note_fail(s, "send");
        return -1;
    }
    print_line(s, record_status(&s.response) != 0 ? "Create Logical Device failure"
                                                  : "Create Logical Device success");
    note_status(s);
    return 0;
}

namespace {

// A report of one record: one query naming the controller, the record's
// text, and under `key` its members when the status is 0. The vendor picks
// the target; another vendor is refused as a line.
int record_report(ToolState &s, uint16_t command, const char *failure, int32_t ctrl_id,
                  std::string (*text)(const ToolState &s), const char *key,
                  void (*json)(JsonWriter &w, const ToolState &s)) {
    clear_records(s);
    note_command(s, true, ctrl_id);
    const uint8_t target = command_target(s, Target::kVendorLine);
    if (target == 0) {
        return -1;
    }
    encode_raid_ctrl_query(&s.request, command, target, ctrl_id);
    if (send(s) != 0) {
        print_line(s, failure);
        note_fail(s, "send");
        return -1;
    }
    say(s, text(s));
    if (note_status(s) && s.report != nullptr) {
        s.report->data.key(key).begin_object();
        json(s.report->data, s);
        s.report->data.end_object();
    }
    return 0;
}

// Sends the encoded request; the outcome is judged by data byte 0 of the
// response.
int send_judged_by_data0(ToolState &s, const char *send_failure, const char *failure,
                         const char *success) {
    if (send(s) != 0) {
        print_line(s, send_failure);
        note_fail(s, "send");
        return -1;
    }
    print_line(s, s.response.data[0] != 0 ? failure : success);
    note_status(s);
    note_result(s);
    return 0;
}

}  // namespace

int raid_delete_logical_dev(ToolState &s, int32_t ctrl_id, uint16_t ld_id) {
    clear_records(s);
    note_command(s, true, ctrl_id);
    const uint8_t target = command_target(s, Target::kVendorNoLine);
    if (target == 0) {
        return -1;
    }
    encode_raid_delete_ld(&s.request, target, ctrl_id, ld_id);
    return send_judged_by_data0(s, "Error while deleting logical device",
                                "Delete Logical Device failure", "Delete Logical Device success");
}

int raid_manage_array(ToolState &s, int32_t ctrl_id) {
    const RaidOptions &o = s.raid;
    clear_records(s);
    note_command(s, true, ctrl_id);
    encode_raid_manage_array(&s.request, ctrl_id,
                             {o.operation, o.array_number, o.pd_count, o.pd_ids});
    return send_judged_by_data0(s, "Error while manage controller array",
                                "manage Logical Device failure", "manage Logical Device success");
}

int raid_manage_ctrl_properties(ToolState &s, int32_t ctrl_id) {
    const RaidOptions &o = s.raid;
    clear_records(s);
    note_command(s, true, ctrl_id);
    encode_raid_ctrl_properties(&s.request, ctrl_id, o.operation, o.ctrl_properties);
    if (send(s) != 0) {
        print_line(s, "Error while manager controller properties");
        note_fail(s, "send");
        return -1;
    }
    const bool good = note_status(s);
    if (o.operation != 0) {
        return 0;
    }
    const RaidCtrlProperties props = decode_response(
        s, kRaidCtrlPropertiesOffset, kRaidCtrlPropertiesSize, raid_decode_ctrl_properties);
    say(s, raid_format_ctrl_properties(props));
    if (s.report != nullptr && good) {
        s.report->data.key("properties").begin_object();
        orvix_app::raid_json_ctrl_properties(s.report->data, props);
        s.report->data.end_object();
    }
    return 0;
}

int raid_manage_spare(ToolState &s, int32_t ctrl_id) {
    const RaidOptions &o = s.raid;
    clear_records(s);
    note_command(s, true, ctrl_id);
    encode_raid_manage_spare(&s.request, ctrl_id,
                             {o.operation, o.pd_id, o.array_number, o.spare_type});
    if (send(s) != 0) {
        print_line(s, "Error while manager spare driver");
        note_fail(s, "send");
        return -1;
    }
    note_status(s);
    note_result(s);
    return 0;
}

// ---------------------------------------------------------------------------
// Reports

namespace {

void controller_json(JsonWriter &w, const ToolState &s) {
    orvix_app::raid_json_controller_info(
        w,
        decode_response(s, kRaidControllerInfoOffset, kRaidControllerInfoSize,
                        raid_decode_controller_info),
        s.raid.vendor);
}

}  // namespace

int raid_get_adapter_info(ToolState &s) {
    clear_records(s);
    note_command(s, false, 0);
    const uint8_t target = command_target(s, Target::kVendorLine);
    if (target == 0) {
        return -1;
    }
    encode_raid_query(&s.request, RAID_GET_CTRL_LIST, target);
    if (send(s) != 0) {
        print_line(s, "Error while getting the controller count");
        note_fail(s, "send");
        return -1;
    }
    const RaidCtrlList list =
        decode_response(s, kRaidCtrlListOffset, kRaidCtrlListSize, raid_decode_ctrl_list);
    if (list.count > kRaidMaxControllers) {
        emit_log(kRaidLogUnit, raid_log(RaidLog::kCtrlCount), list.count);
        note_status(s);
        note_fail(s, "count");
        if (s.report != nullptr) {
            s.report->data.field("count", uint32_t{list.count});
        }
        return -1;
    }
    note_list(s, list.count);
    say(s, raid_format_count_header("             RAID Controller count %d\n", list.count));
    for (size_t i = 0; i < list.count; ++i) {
        wait_item(s, "controller", i, list.count);
        sleep(2);
        say(s, raid_format_item_heading("\nRAID Controller Info ( ID : %d )\n", list.ids[i], 47));
        encode_raid_ctrl_query(&s.request, RAID_GET_CTRL_INFO, target, list.ids[i]);
        const bool sent = send(s) == 0;
        say(s, raid_format_controller_info(
                   decode_response(s, kRaidControllerInfoOffset, kRaidControllerInfoSize,
                                   raid_decode_controller_info),
                   s.raid.vendor));
        note_item(s, list.ids[i], sent, controller_json);
    }
    end_list(s);
    return 0;
}

int raid_get_ctrl_health(ToolState &s, int32_t ctrl_id) {
    return record_report(
        s, RAID_GET_CTRL_HEALTH, "Error while getting the controller health ", ctrl_id,
        [](const ToolState &st) {
            return raid_format_ctrl_health(
                decode_response(st, kRaidCtrlHealthOffset, kRaidCtrlHealthSize,
                                raid_decode_ctrl_health),
                st.raid.vendor);
        },
        "health",
        [](JsonWriter &w, const ToolState &st) {
            orvix_app::raid_json_ctrl_health(
                w,
                decode_response(st, kRaidCtrlHealthOffset, kRaidCtrlHealthSize,
                                raid_decode_ctrl_health),
                st.raid.vendor);
        });
}

int raid_get_bbu_info(ToolState &s, int32_t ctrl_id) {
    return record_report(
        s, RAID_GET_BBU_INFO, "Error while getting the controller bbu info", ctrl_id,
        [](const ToolState &st) {
            return raid_format_bbu_info(
                decode_response(st, kRaidBbuInfoOffset, kRaidBbuInfoSize, raid_decode_bbu_info));
        },
        "bbu",
        [](JsonWriter &w, const ToolState &st) {
            orvix_app::raid_json_bbu_info(
                w, decode_response(st, kRaidBbuInfoOffset, kRaidBbuInfoSize, raid_decode_bbu_info));
        });
}

int raid_get_phy_drv_info(ToolState &s, int32_t ctrl_id) {
    return list_report(s, kPdReport, ctrl_id);
}

int raid_get_log_drv_info(ToolState &s, int32_t ctrl_id) {
    return list_report(s, kLdReport, ctrl_id);
}

int raid_get_ctrl_array(ToolState &s, int32_t ctrl_id) {
    return list_report(s, kArrayReport, ctrl_id);
}
