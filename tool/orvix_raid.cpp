// RAID dispatch and the eleven RAID commands: only their flow. The requests
// are encoded in component_message.cpp; the records are described and
// decoded in raid_records.cpp and rendered by raid_text.cpp or
// raid_json.cpp, whichever the run chose.
#include "orvix_raid.h"

#include <cstdio>
#include <string>
#include <algorithm>
#include <cstddef>
#include <unistd.h>

#include "component_message.h"
#include "raid_json.h"
#include "raid_records.h"
#include "raid_text.h"
#include "output.h"
#include "tool_log.h"

namespace orvix_app::raid {

namespace {

// Each command starts from a zeroed response, kept across its exchanges.
const RunState &with_zeroed_response(RunState &state) {
    zero_record(&state.response);
    return state;
}

// One RAID command as it runs: the state, the run's one output (text or
// JSON, chosen at its start) and the vendor it names. The encoders clear
// the request.
struct RaidRun {
    RaidRun(RunState &state, const RaidOptions &options, bool with_ctrl, int32_t ctrl_id)
        : s(state), out(with_zeroed_response(state)), vendor(options.vendor) {
        // The command's members that every RAID object has.
        out.members().field("vendor", static_cast<int32_t>(vendor));
        if (with_ctrl) {
            out.members().field("controller_id", ctrl_id);
        }
    }

    RunState &s;
    Output out;
    Vendor vendor;
};

// Room for the largest decoded record.
constexpr size_t kRecordRoom = std::max(
    {sizeof(RaidControllerInfo), sizeof(RaidCtrlHealth), sizeof(RaidPdInfo), sizeof(RaidLdInfo),
     sizeof(RaidArrayInfo), sizeof(RaidBbuInfo), sizeof(RaidCtrlProperties)});

// Decodes the response once into a zeroed record and renders it once.
void render(RaidRun &r, const Layout &layout) {
    alignas(std::max_align_t) unsigned char record[kRecordRoom] = {};
    decode_fields(layout, record_data(&r.s.response, layout.offset, layout.size), record);
    r.out.render([&] { return layout_text(layout, record, r.vendor); },
                 [&](JsonWriter &w) { layout_json(w, layout, record, r.vendor); });
}

// The response's status into the report; true when it is 0.
bool note_status(const RaidRun &r) {
    return r.out.note_exchange(true, record_status(&r.s.response));
}

// The outcome byte of the configuration commands.
uint8_t outcome_byte(const RunState &s) {
    return s.response.data[raid_layout::answer::kOutcome.offset];
}

void note_result(RaidRun &r) {
    const uint8_t result = outcome_byte(r.s);
    r.out.members().field("result", uint32_t{result});
    if (result != 0) {
        r.out.fail("result");
    }
}

// How a command finds its target: from `vendor`, refusing another vendor
// with or without a line end, or always the Microsemi target.
enum class Target { kVendorLine, kVendorNoLine, kMicrosemi };

constexpr char kWrongVendor[] = "Please select correct vendor number";

// 0 when `vendor` names no family; the refusal is printed then.
uint8_t command_target(const RaidRun &r, Target how) {
    if (how == Target::kMicrosemi || r.vendor == Vendor::kMicrosemi) {
        return kRaidTargetMicrosemi;
    }
    if (r.vendor == Vendor::kBroadcom) {
        return kRaidTargetBroadcom;
    }
    if (how == Target::kVendorLine) {
        r.out.line(kWrongVendor);
    } else {
        r.out.say(kWrongVendor);
    }
    r.out.fail("vendor");
    r.out.report().set_message(kWrongVendor);
    return 0;
}

// The send of a command; a failure prints `failure` and is noted.
bool sent(const RaidRun &r, const char *failure) {
    if (send_to_service(&r.s.request, &r.s.response, Response::kKept) != 0) {
        r.out.line(failure);
        r.out.note_exchange(false, 0);
        return false;
    }
    return true;
}

// A record in a text run whatever the status; in a JSON run, under `key`,
// only when the status was 0.
void keyed_record(RaidRun &r, const char *key, bool good, const Layout &item) {
    r.out.when_text([&] { render(r, item); });
    r.out.when_json([&](JsonWriter &w) {
        if (good) {
            w.key(key).begin_object();
            render(r, item);
            w.end_object();
        }
    });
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
    const Layout *item;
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
    .item = &kControllerInfo,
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
    .item = &kPdInfo,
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
    .item = &kLdInfo,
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
    .item = &kArrayInfo,
    .item_name = "array",
    .pause = false,
    .limit = kMaxArrays,
    .limit_log = RaidLog::kArrayCount,
};

// An item's query as a member of the items array: its record, or only its
// id when the query failed.
void item_json(JsonWriter &w, RaidRun &r, int64_t id, bool item_sent, const Layout &item) {
    const int32_t status = record_status(&r.s.response);
    w.begin_object().field("id", id);
    if (item_sent && status == 0) {
        w.field("ok", true);
        render(r, item);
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

void list_report(RunState &s, const RaidOptions &o, const ListReport &report, int32_t ctrl_id) {
    RaidRun r(s, o, !report.of_controllers, ctrl_id);
    const uint8_t target = command_target(r, report.target);
    if (target == 0) {
        return;
    }
    if (report.of_controllers) {
        encode_raid_query(&s.request, report.list_command, target);
    } else {
        encode_raid_ctrl_query(&s.request, report.list_command, target, ctrl_id);
    }
    if (!sent(r, report.list_failure)) {
        return;
    }
    RaidIdList list;
    if (!decode(*report.list, record_data(&s.response, report.list->offset, report.list->size),
                &list)) {
        return;  // record_data hands over the whole record, so never
    }
    note_status(r);
    r.out.members().field("count", uint32_t{list.count});
    if (report.limit != 0 && list.count > report.limit) {
        emit_log(kRaidLogUnit, raid_log(report.limit_log), list.count);
        r.out.fail("count");
        return;
    }
    r.out.render([&] { return count_header(report.count_prefix, list.count); },
                 [](JsonWriter &w) { w.key("items").begin_array(); });
    // The heading shows an id as the signed number of its width.
    const bool short_ids = id_width(*report.list) == sizeof(int16_t);
    for (size_t i = 0; i < list.count; ++i) {
        const int32_t id = list.ids[i];
        if (report.pause) {
            r.out.progress().item(report.item_name, i + 1, list.count);
            sleep(2);
        }
        r.out.when_text([&] {
            r.out.say(item_heading(report.heading_prefix, short_ids ? static_cast<int16_t>(id) : id,
                                   report.dashes));
        });
        if (report.of_controllers) {
            encode_raid_ctrl_query(&s.request, report.item_command, target, id);
        } else {
            encode_raid_item_query(&s.request, report.item_command, target, ctrl_id,
                                   static_cast<uint16_t>(id));
        }
        const bool item_sent = send_to_service(&s.request, &s.response, Response::kKept) == 0;
        if (!item_sent || record_status(&s.response) != 0) {
            r.out.fail("items");
        }
        // A failed query's text shows what the response still holds.
        r.out.when_text([&] { render(r, *report.item); });
        r.out.when_json([&](JsonWriter &w) { item_json(w, r, id, item_sent, *report.item); });
    }
    r.out.when_json([](JsonWriter &w) { w.end_array(); });
    r.out.progress().clear();
}

// A report of one record: one query naming the controller, the record's
// text, or under `key` its members when the status is 0. The vendor picks
// the target; another vendor is refused as a line.
void record_report(RunState &s, const RaidOptions &o, uint16_t command, const char *failure,
                   const char *key, const Layout &item) {
    const int32_t ctrl_id = o.ctrl_id;
    RaidRun r(s, o, true, ctrl_id);
    const uint8_t target = command_target(r, Target::kVendorLine);
    if (target == 0) {
        return;
    }
    encode_raid_ctrl_query(&s.request, command, target, ctrl_id);
    if (!sent(r, failure)) {
        return;
    }
    keyed_record(r, key, note_status(r), item);
}

// Sends the encoded request; the outcome is judged by data byte 0 of the
// response.
void send_judged_by_data0(RaidRun &r, const char *send_failure, const char *failure,
                          const char *success) {
    if (!sent(r, send_failure)) {
        return;
    }
    r.out.line(outcome_byte(r.s) != 0 ? failure : success);
    note_status(r);
    note_result(r);
}

constexpr const char *kRaidCommandNames[kCommandCount] = {
    "getRAIDAdapterInfo", "getPhyDrvInfo",        "createLogicalDev", "deleteLogicalDev",
    "manageArray",        "manageCtrlProperties", "managesSpare",     "getLogDrvInfo",
    "getCtrlArray",       "getBBUInfo",           "getCtrlHealth",
};

}  // namespace

void dispatch(RunState &state, const RaidOptions &o) {
    int chosen = kCommandCount;
    for (int c = 0; c < kCommandCount; ++c) {
        if (o.command_flags[c] != 0) {
            chosen = c;
            break;
        }
    }
    if (chosen < kCommandCount) {
        name_command(state, kRaidCommandNames[chosen]);
    }
    switch (chosen) {
        case kGetAdapterInfo:
            get_adapter_info(state, o);
            break;
        case kGetPhyDrvInfo:
            get_phy_drv_info(state, o);
            break;
        case kCreateLd:
            create_logical_dev(state, o);
            break;
        case kDeleteLd:
            delete_logical_dev(state, o);
            break;
        case kManageArray:
            manage_array(state, o);
            break;
        case kManageCtrlProperties:
            manage_ctrl_properties(state, o);
            break;
        case kManageSpare:
            manage_spare(state, o);
            break;
        case kGetLogDrvInfo:
            get_log_drv_info(state, o);
            break;
        case kGetCtrlArray:
            get_ctrl_array(state, o);
            break;
        case kGetBbuInfo:
            get_bbu_info(state, o);
            break;
        case kGetCtrlHealth:
            get_ctrl_health(state, o);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------
// Configuration commands

void create_logical_dev(RunState &s, const RaidOptions &opt) {
    const int32_t ctrl_id = opt.ctrl_id;
    RaidRun r(s, opt, true, ctrl_id);
    const uint8_t target = command_target(r, Target::kVendorNoLine);
    if (target == 0) {
        return;
    }
    encode_raid_create_ld(&s.request, target, ctrl_id,
                          {opt.raid_level, opt.strip_size, opt.ld_size, opt.pd_count,
                           opt.accelerator, opt.parity_count, opt.pd_ids});
    if (!sent(r, "Error while creating the logical device")) {
        return;
    }
    r.out.line(record_status(&s.response) != 0 ? "Create Logical Device failure"
                                               : "Create Logical Device success");
    note_status(r);
}

void delete_logical_dev(RunState &s, const RaidOptions &opt) {
    const int32_t ctrl_id = opt.ctrl_id;
    RaidRun r(s, opt, true, ctrl_id);
    const uint8_t target = command_target(r, Target::kVendorNoLine);
    if (target == 0) {
        return;
    }
    encode_raid_delete_ld(&s.request, target, ctrl_id, opt.ld_id);
    send_judged_by_data0(r, "Error while deleting logical device", "Delete Logical Device failure",
                         "Delete Logical Device success");
}

void manage_array(RunState &s, const RaidOptions &opt) {
    const int32_t ctrl_id = opt.ctrl_id;
    RaidRun r(s, opt, true, ctrl_id);
    encode_raid_manage_array(&s.request, ctrl_id,
                             {opt.operation, opt.array_number, opt.pd_count, opt.pd_ids});
    send_judged_by_data0(r, "Error while manage controller array", "manage Logical Device failure",
                         "manage Logical Device success");
}

void manage_ctrl_properties(RunState &s, const RaidOptions &opt) {
    const int32_t ctrl_id = opt.ctrl_id;
    RaidRun r(s, opt, true, ctrl_id);
    encode_raid_ctrl_properties(&s.request, ctrl_id, opt.operation, opt.ctrl_properties);
    if (!sent(r, "Error while manager controller properties")) {
        return;
    }
    const bool good = note_status(r);
    if (opt.operation == 0) {
        keyed_record(r, "properties", good, kCtrlProperties);
    }
}

void manage_spare(RunState &s, const RaidOptions &opt) {
    const int32_t ctrl_id = opt.ctrl_id;
    RaidRun r(s, opt, true, ctrl_id);
    encode_raid_manage_spare(&s.request, ctrl_id,
                             {opt.operation, opt.pd_id, opt.array_number, opt.spare_type});
    if (!sent(r, "Error while manager spare driver")) {
        return;
    }
    note_status(r);
    note_result(r);
}

// ---------------------------------------------------------------------------
// Reports

void get_adapter_info(RunState &s, const RaidOptions &o) { list_report(s, o, kAdapterReport, 0); }

void get_phy_drv_info(RunState &s, const RaidOptions &o) {
    list_report(s, o, kPdReport, o.ctrl_id);
}

void get_log_drv_info(RunState &s, const RaidOptions &o) {
    list_report(s, o, kLdReport, o.ctrl_id);
}

void get_ctrl_array(RunState &s, const RaidOptions &o) {
    list_report(s, o, kArrayReport, o.ctrl_id);
}

void get_ctrl_health(RunState &s, const RaidOptions &o) {
    record_report(s, o, RAID_GET_CTRL_HEALTH, "Error while getting the controller health ",
                  "health", kCtrlHealth);
}

void get_bbu_info(RunState &s, const RaidOptions &o) {
    record_report(s, o, RAID_GET_BBU_INFO, "Error while getting the controller bbu info", "bbu",
                  kBbuInfo);
}

}  // namespace orvix_app::raid
