// RAID dispatch and the eleven RAID commands: only their flow. The requests
// are encoded in component_message.cpp; the records are described and
// decoded in raid_records.cpp and rendered by raid_text.cpp or
// raid_json.cpp, whichever the run chose.
#include "orvix_raid.h"

#include <cstdio>
#include <string>
#include <type_traits>
#include <unistd.h>

#include "component_message.h"
#include "raid_json.h"
#include "raid_records.h"
#include "raid_text.h"
#include "report.h"
#include "tool_log.h"

namespace orvix_app::raid {

namespace {

// The run's one renderer, fixed when the command starts: JSON members when
// the run prints JSON, the report text otherwise. A null report (the unit
// tests) means text.
struct Out {
    ToolState &s;
    JsonWriter *json;
    Vendor vendor;
};

Out out_for(ToolState &s) {
    Report *r = s.report;
    return Out{s, r != nullptr && r->settings.json ? &r->data : nullptr, s.raid.vendor};
}

void print(const Out &o, const std::string &text) {
    if (o.json == nullptr) {
        say(o.s, text);
    }
}

void print_line(const Out &o, const char *text) {
    if (o.json == nullptr) {
        say(o.s, text);
        say(o.s, "\n");
    }
}

// Decodes the response once and renders it once.
template <const auto &L>
void render(Out &o) {
    using R = typename std::remove_cvref_t<decltype(L)>::Record;
    R record;
    if (!decode(L, record_data(&o.s.response, L.offset, L.size), &record)) {
        return;  // record_data hands over the whole record, so never
    }
    if (o.json != nullptr) {
        layout_json(*o.json, L, &record, o.vendor);
    } else {
        say(o.s, layout_text(L, &record, o.vendor));
    }
}

// The command's members that every RAID object has.
void note_command(Out &o, bool with_ctrl, int32_t ctrl_id) {
    if (o.json != nullptr) {
        o.json->field("vendor", static_cast<int32_t>(o.vendor));
        if (with_ctrl) {
            o.json->field("controller_id", ctrl_id);
        }
    }
}

void note_fail(const Out &o, const char *error) {
    if (o.s.report != nullptr) {
        o.s.report->fail(error);
    }
}

// The response's status into the report; true when it is 0.
bool note_status(const Out &o) {
    const int32_t status = record_status(&o.s.response);
    if (o.s.report != nullptr) {
        o.s.report->set_status(status);
        if (status != 0) {
            o.s.report->fail("status");
        }
    }
    return status == 0;
}

// The outcome byte of the configuration commands.
uint8_t outcome_byte(const ToolState &s) {
    return s.response.data[raid_layout::answer::kOutcome.offset];
}

void note_result(const Out &o) {
    const uint8_t result = outcome_byte(o.s);
    if (o.json != nullptr) {
        o.json->field("result", uint32_t{result});
    }
    if (result != 0) {
        note_fail(o, "result");
    }
}

// How a command finds its target: from `vendor`, refusing another vendor
// with or without a line end, or always the Microsemi target.
enum class Target { kVendorLine, kVendorNoLine, kMicrosemi };

constexpr char kWrongVendor[] = "Please select correct vendor number";

// 0 when `vendor` names no family; the refusal is printed then.
uint8_t command_target(Out &o, Target how) {
    if (how == Target::kMicrosemi || o.vendor == Vendor::kMicrosemi) {
        return kRaidTargetMicrosemi;
    }
    if (o.vendor == Vendor::kBroadcom) {
        return kRaidTargetBroadcom;
    }
    if (how == Target::kVendorLine) {
        print_line(o, kWrongVendor);
    } else {
        print(o, kWrongVendor);
    }
    if (o.s.report != nullptr) {
        o.s.report->fail("vendor");
        o.s.report->set_message(kWrongVendor);
    }
    return 0;
}

// Each command starts from a zeroed response, kept across its exchanges;
// the encoders clear the request.
Out start(ToolState &s, bool with_ctrl, int32_t ctrl_id) {
    zero_record(&s.response);
    Out o = out_for(s);
    note_command(o, with_ctrl, ctrl_id);
    return o;
}

// The send of a command; a failure prints `failure` and is noted.
bool sent(Out &o, const char *failure) {
    if (exchange(&o.s.request, &o.s.response, Response::kKept) != 0) {
        print_line(o, failure);
        note_fail(o, "send");
        return false;
    }
    return true;
}

// One list report: a list query, a count line, then per item a heading, a
// per-item query and the item's record. The response is not cleared between
// items, and an item query's result is not looked at by the text, which
// shows the record the response holds.
struct ListReport {
    Target target;
    bool of_controllers;  // the controller list: a query of the BMC, items by controller id
    uint16_t list_command;
    uint16_t item_command;
    const char *list_failure;
    const char *count_prefix;
    const char *heading_prefix;
    int dashes;
    const RecordLayout<RaidIdList> *list;  // its decoder gives the id width
    void (*item)(Out &o);
    const char *item_name;  // for the progress line
    bool pause;             // two seconds before each item
    // Counts above `limit` are refused with `limit_log`; 0 takes any count.
    size_t limit;
    RaidLog limit_log;
};

// The texts of the four list reports, kept byte for byte.
constexpr ListReport kAdapterReport{
    .target = Target::kVendorLine,
    .of_controllers = true,
    .list_command = RAID_GET_CTRL_LIST,
    .item_command = RAID_GET_CTRL_INFO,
    .list_failure = "Error while getting the controller count",
    .count_prefix = "             RAID Controller count ",
    .heading_prefix = "\nRAID Controller Info ( ID : ",
    .dashes = 47,
    .list = &kCtrlList,
    .item = render<kControllerInfo>,
    .item_name = "controller",
    .pause = true,
    .limit = kMaxControllers,
    .limit_log = RaidLog::kCtrlCount,
};

constexpr ListReport kPdReport{
    .target = Target::kVendorNoLine,
    .of_controllers = false,
    .list_command = RAID_GET_PD_LIST,
    .item_command = RAID_GET_PD_INFO,
    .list_failure = "Error while getting the controller count",
    .count_prefix = "      RAID Controller's Physical Device count ",
    .heading_prefix = "\n Physical Device ( ID : ",
    .dashes = 40,
    .list = &kIdList,
    .item = render<kPdInfo>,
    .item_name = "physical device",
    .pause = true,
    .limit = 0,
    .limit_log = RaidLog::kArrayCount,
};

constexpr ListReport kLdReport{
    .target = Target::kVendorLine,
    .of_controllers = false,
    .list_command = RAID_GET_LD_LIST,
    .item_command = RAID_GET_LD_INFO,
    .list_failure = "Error while getting the controller count",
    .count_prefix = "      RAID Controller's Logical Device count ",
    .heading_prefix = "\n Logical Device ( ID : ",
    .dashes = 40,
    .list = &kIdList,
    .item = render<kLdInfo>,
    .item_name = "logical device",
    .pause = true,
    .limit = 0,
    .limit_log = RaidLog::kArrayCount,
};

constexpr ListReport kArrayReport{
    .target = Target::kMicrosemi,
    .of_controllers = false,
    .list_command = RAID_GET_ARRAY_LIST,
    .item_command = RAID_GET_ARRAY_INFO,
    .list_failure = "Error while getting the controller array info",
    .count_prefix = "      RAID Controller's Array count ",
    .heading_prefix = "\n Array ( ID : ",
    .dashes = 40,
    .list = &kIdList,
    .item = render<kArrayInfo>,
    .item_name = "array",
    .pause = false,
    .limit = kMaxArrays,
    .limit_log = RaidLog::kArrayCount,
};

// An item's query as a member of the items array: its record, or only its
// id when the query failed.
void item_json(Out &o, int64_t id, bool item_sent, void (*item)(Out &)) {
    JsonWriter &w = *o.json;
    const int32_t status = record_status(&o.s.response);
    w.begin_object().field("id", id);
    if (item_sent && status == 0) {
        w.field("ok", true);
        item(o);
    } else {
        w.field("ok", false);
        if (item_sent) {
            w.field("status", status).field("error", "status");
        } else {
            w.field("error", "send");
        }
    }
    w.end_object();
}

void wait_item(const Out &o, const char *what, size_t index, size_t count) {
    if (o.s.report != nullptr) {
        o.s.report->progress.item(what, index + 1, count);
    }
}

void list_report(ToolState &s, const ListReport &report, int32_t ctrl_id) {
    Out o = start(s, !report.of_controllers, ctrl_id);
    const uint8_t target = command_target(o, report.target);
    if (target == 0) {
        return;
    }
    if (report.of_controllers) {
        encode_raid_query(&s.request, report.list_command, target);
    } else {
        encode_raid_ctrl_query(&s.request, report.list_command, target, ctrl_id);
    }
    if (!sent(o, report.list_failure)) {
        return;
    }
    RaidIdList list;
    if (!decode(*report.list, record_data(&s.response, report.list->offset, report.list->size),
                &list)) {
        return;  // record_data hands over the whole record, so never
    }
    note_status(o);
    if (o.json != nullptr) {
        o.json->field("count", uint32_t{list.count});
    }
    if (report.limit != 0 && list.count > report.limit) {
        emit_log(kRaidLogUnit, raid_log(report.limit_log), list.count);
        note_fail(o, "count");
        return;
    }
    if (o.json != nullptr) {
        o.json->key("items").begin_array();
    } else {
        say(s, count_header(report.count_prefix, list.count));
    }
    // The heading shows an id as the signed number of its width.
    const bool short_ids = id_width(*report.list) == 2;
    for (size_t i = 0; i < list.count; ++i) {
        const int32_t id = list.ids[i];
        if (report.pause) {
            wait_item(o, report.item_name, i, list.count);
            sleep(2);
        }
        if (o.json == nullptr) {
            say(s, item_heading(report.heading_prefix, short_ids ? static_cast<int16_t>(id) : id,
                                report.dashes));
        }
        if (report.of_controllers) {
            encode_raid_ctrl_query(&s.request, report.item_command, target, id);
        } else {
            encode_raid_item_query(&s.request, report.item_command, target, ctrl_id,
                                   static_cast<uint16_t>(id));
        }
        const bool item_sent = exchange(&s.request, &s.response, Response::kKept) == 0;
        if (!item_sent || record_status(&s.response) != 0) {
            note_fail(o, "items");
        }
        if (o.json != nullptr) {
            item_json(o, id, item_sent, report.item);
        } else {
            report.item(o);  // a failed query shows what the response still holds
        }
    }
    if (o.json != nullptr) {
        o.json->end_array();
    }
    if (s.report != nullptr) {
        s.report->progress.clear();
    }
}

// A report of one record: one query naming the controller, the record's
// text, or under `key` its members when the status is 0. The vendor picks
// the target; another vendor is refused as a line.
void record_report(ToolState &s, uint16_t command, const char *failure, int32_t ctrl_id,
                   const char *key, void (*item)(Out &o)) {
    Out o = start(s, true, ctrl_id);
    const uint8_t target = command_target(o, Target::kVendorLine);
    if (target == 0) {
        return;
    }
    encode_raid_ctrl_query(&s.request, command, target, ctrl_id);
    if (!sent(o, failure)) {
        return;
    }
    if (o.json == nullptr) {
        item(o);
        note_status(o);
    } else if (note_status(o)) {
        o.json->key(key).begin_object();
        item(o);
        o.json->end_object();
    }
}

// Sends the encoded request; the outcome is judged by data byte 0 of the
// response.
void send_judged_by_data0(Out &o, const char *send_failure, const char *failure,
                          const char *success) {
    if (!sent(o, send_failure)) {
        return;
    }
    print_line(o, outcome_byte(o.s) != 0 ? failure : success);
    note_status(o);
    note_result(o);
}

constexpr const char *kRaidCommandNames[kCommandCount] = {
    "getRAIDAdapterInfo", "getPhyDrvInfo",        "createLogicalDev", "deleteLogicalDev",
    "manageArray",        "manageCtrlProperties", "managesSpare",     "getLogDrvInfo",
    "getCtrlArray",       "getBBUInfo",           "getCtrlHealth",
};

}  // namespace

void raid_dispatch(ToolState &state) {
    const RaidOptions &o = state.raid;
    int chosen = kCommandCount;
    for (int c = 0; c < kCommandCount; ++c) {
        if (o.command_flags[c] != 0) {
            chosen = c;
            break;
        }
    }
    if (state.report != nullptr && chosen < kCommandCount) {
        state.report->set_command(kRaidCommandNames[chosen]);
    }
    switch (chosen) {
        case kGetAdapterInfo:
            raid_get_adapter_info(state);
            break;
        case kGetPhyDrvInfo:
            raid_get_phy_drv_info(state, o.ctrl_id);
            break;
        case kCreateLd:
            raid_create_logical_dev(state, o.ctrl_id);
            break;
        case kDeleteLd:
            raid_delete_logical_dev(state, o.ctrl_id, o.ld_id);
            break;
        case kManageArray:
            raid_manage_array(state, o.ctrl_id);
            break;
        case kManageCtrlProperties:
            raid_manage_ctrl_properties(state, o.ctrl_id);
            break;
        case kManageSpare:
            raid_manage_spare(state, o.ctrl_id);
            break;
        case kGetLogDrvInfo:
            raid_get_log_drv_info(state, o.ctrl_id);
            break;
        case kGetCtrlArray:
            raid_get_ctrl_array(state, o.ctrl_id);
            break;
        case kGetBbuInfo:
            raid_get_bbu_info(state, o.ctrl_id);
            break;
        case kGetCtrlHealth:
            raid_get_ctrl_health(state, o.ctrl_id);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------
// Configuration commands

void raid_create_logical_dev(ToolState &s, int32_t ctrl_id) {
    const RaidOptions &opt = s.raid;
    Out o = start(s, true, ctrl_id);
    const uint8_t target = command_target(o, Target::kVendorNoLine);
    if (target == 0) {
        return;
    }
    encode_raid_create_ld(&s.request, target, ctrl_id,
                          {opt.raid_level, opt.strip_size, opt.ld_size, opt.pd_count,
                           opt.accelerator, opt.parity_count, opt.pd_ids});
    if (!sent(o, "Error while creating the logical device")) {
        return;
    }
    print_line(o, record_status(&s.response) != 0 ? "Create Logical Device failure"
                                                  : "Create Logical Device success");
    note_status(o);
}

void raid_delete_logical_dev(ToolState &s, int32_t ctrl_id, uint16_t ld_id) {
    Out o = start(s, true, ctrl_id);
    const uint8_t target = command_target(o, Target::kVendorNoLine);
    if (target == 0) {
        return;
    }
    encode_raid_delete_ld(&s.request, target, ctrl_id, ld_id);
    send_judged_by_data0(o, "Error while deleting logical device", "Delete Logical Device failure",
                         "Delete Logical Device success");
}

void raid_manage_array(ToolState &s, int32_t ctrl_id) {
    const RaidOptions &opt = s.raid;
    Out o = start(s, true, ctrl_id);
    encode_raid_manage_array(&s.request, ctrl_id,
                             {opt.operation, opt.array_number, opt.pd_count, opt.pd_ids});
    send_judged_by_data0(o, "Error while manage controller array", "manage Logical Device failure",
                         "manage Logical Device success");
}

void raid_manage_ctrl_properties(ToolState &s, int32_t ctrl_id) {
    const RaidOptions &opt = s.raid;
    Out o = start(s, true, ctrl_id);
    encode_raid_ctrl_properties(&s.request, ctrl_id, opt.operation, opt.ctrl_properties);
    if (!sent(o, "Error while manager controller properties")) {
        return;
    }
    const bool good = note_status(o);
    if (opt.operation != 0) {
        return;
    }
    if (o.json == nullptr) {
        render<kCtrlProperties>(o);
    } else if (good) {
        o.json->key("properties").begin_object();
        render<kCtrlProperties>(o);
        o.json->end_object();
    }
}

void raid_manage_spare(ToolState &s, int32_t ctrl_id) {
    const RaidOptions &opt = s.raid;
    Out o = start(s, true, ctrl_id);
    encode_raid_manage_spare(&s.request, ctrl_id,
                             {opt.operation, opt.pd_id, opt.array_number, opt.spare_type});
    if (!sent(o, "Error while manager spare driver")) {
        return;
    }
    note_status(o);
    note_result(o);
}

// ---------------------------------------------------------------------------
// Reports

void raid_get_adapter_info(ToolState &s) { list_report(s, kAdapterReport, 0); }

void raid_get_phy_drv_info(ToolState &s, int32_t ctrl_id) { list_report(s, kPdReport, ctrl_id); }

void raid_get_log_drv_info(ToolState &s, int32_t ctrl_id) { list_report(s, kLdReport, ctrl_id); }

void raid_get_ctrl_array(ToolState &s, int32_t ctrl_id) { list_report(s, kArrayReport, ctrl_id); }

void raid_get_ctrl_health(ToolState &s, int32_t ctrl_id) {
    record_report(s, RAID_GET_CTRL_HEALTH, "Error while getting the controller health ", ctrl_id,
                  "health", render<kCtrlHealth>);
}

void raid_get_bbu_info(ToolState &s, int32_t ctrl_id) {
    record_report(s, RAID_GET_BBU_INFO, "Error while getting the controller bbu info", ctrl_id,
                  "bbu", render<kBbuInfo>);
}

}  // namespace orvix_app::raid
