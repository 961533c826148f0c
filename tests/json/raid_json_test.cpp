// The RAID records as JSON: every enumerated code's name is the one the
// text report prints for it (the two tables must not drift apart), and the
// family-2 fields come only with vendor 2.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "orvix_raid_records.h"
#include "raid_json.h"

using namespace orvix_app;

namespace {

// The name member of `field` in the object, or "null".
std::string name_of(const std::string &json, const std::string &field) {
    const std::string key = "\"" + field + "\":{\"code\":";
    const size_t at = json.find(key);
    if (at == std::string::npos) {
        return "(missing)";
    }
    const size_t name = json.find("\"name\":", at) + 7;
    if (json.compare(name, 4, "null") == 0) {
        return "null";
    }
    return json.substr(name + 1, json.find('"', name + 1) - name - 1);
}

struct EnumCase {
    const char *field;
    const char *label;  // the text line's label, up to the colon
    std::function<std::string(uint8_t, std::string &)> render;  // JSON out, text returned
};

template <typename Record>
std::string json_of(void (*member)(JsonWriter &, const Record &, int32_t), const Record &r) {
    JsonWriter w;
    w.begin_object();
    member(w, r, 2);
    w.end_object();
    return w.text();
}

TEST(RaidJson, EveryEnumNameIsTheTextReportsName) {
    const EnumCase cases[] = {
        {"state", "\tState                     : ",
         [](uint8_t c, std::string &j) {
             RaidPdInfo pd{};
             pd.state = c;
             j = json_of(raid_json_pd_info, pd);
             return raid_format_pd_info(pd, 2);
         }},
        {"type", "\tType                      : ",
         [](uint8_t c, std::string &j) {
             RaidPdInfo pd{};
             pd.type = c;
             j = json_of(raid_json_pd_info, pd);
             return raid_format_pd_info(pd, 2);
         }},
        {"interface_type", "\tInterface Type            : ",
         [](uint8_t c, std::string &j) {
             RaidPdInfo pd{};
             pd.interface_type = c;
             j = json_of(raid_json_pd_info, pd);
             return raid_format_pd_info(pd, 2);
         }},
        {"device_speed", "\tDevice Speed              : ",
         [](uint8_t c, std::string &j) {
             RaidPdInfo pd{};
             pd.device_speed = c;
             j = json_of(raid_json_pd_info, pd);
             return raid_format_pd_info(pd, 2);
         }},
        {"power_state", "\tPower State               : ",
         [](uint8_t c, std::string &j) {
             RaidPdInfo pd{};
             pd.power_state = c;
             j = json_of(raid_json_pd_info, pd);
             return raid_format_pd_info(pd, 2);
         }},
        {"usage", "\tUsage Info                : ",
         [](uint8_t c, std::string &j) {
             RaidPdInfo pd{};
             pd.usage = c;
             j = json_of(raid_json_pd_info, pd);
             return raid_format_pd_info(pd, 2);
         }},
        {"raid_type", "\tType                       : ",
         [](uint8_t c, std::string &j) {
             RaidLdInfo ld{};
             ld.raid_type = c;
             j = json_of(raid_json_ld_info, ld);
             return raid_format_ld_info(ld, 2);
         }},
        {"default_write_policy", "\tDefault Write Policy               : ",
         [](uint8_t c, std::string &j) {
             RaidLdInfo ld{};
             ld.default_write_policy = c;
             j = json_of(raid_json_ld_info, ld);
             return raid_format_ld_info(ld, 2);
         }},
        {"accelerator_type", "\tAccelerator Type           : ",
         [](uint8_t c, std::string &j) {
             RaidLdInfo ld{};
             ld.accelerator_type = c;
             j = json_of(raid_json_ld_info, ld);
             return raid_format_ld_info(ld, 2);
         }},
        {"mode", "\tMode                      : ",
         [](uint8_t c, std::string &j) {
             RaidControllerInfo info{};
             info.mode = c;
             j = json_of(raid_json_controller_info, info);
             return raid_format_controller_info(info, 2);
         }},
        {"ctrl_status", "\tController Status              : ",
         [](uint8_t c, std::string &j) {
             RaidCtrlHealth h{};
             h.ctrl_status = c;
             h.ctrl_health = 9;  // unlisted: its line is left out
             j = json_of(raid_json_ctrl_health, h);
             return raid_format_ctrl_health(h, 2);
         }},
        {"type", "\tType                      : ",
         [](uint8_t c, std::string &j) {
             RaidArrayInfo a{};
             a.type = c;
             JsonWriter w;
             w.begin_object();
             raid_json_array_info(w, a);
             w.end_object();
             j = w.text();
             return raid_format_array_info(a);
         }},
        {"rebuild_priority", "\tController Rebuild Priority     : ",
         [](uint8_t c, std::string &j) {
             RaidCtrlProperties p{};
             p.rebuild_priority = c;
             JsonWriter w;
             w.begin_object();
             raid_json_ctrl_properties(w, p);
             w.end_object();
             j = w.text();
             return raid_format_ctrl_properties(p);
         }},
    };
    for (const auto &c : cases) {
        for (int code = 0; code < 256; ++code) {
            std::string json;
            const std::string text = c.render(static_cast<uint8_t>(code), json);
            const std::string name = name_of(json, c.field);
            const size_t at = text.find(c.label);
            const std::string shown =
                at == std::string::npos
                    ? "null"
                    : text.substr(at + strlen(c.label), text.find('\n', at) - at - strlen(c.label));
            // An unlisted code prints its number or nothing; the JSON has null.
            const bool listed = shown != "null" && shown != std::to_string(code);
            EXPECT_EQ(name, listed ? shown : "null") << c.field << " code " << code;
        }
    }
}

TEST(RaidJson, FamilyTwoFieldsOnlyForVendorTwo) {
    RaidPdInfo pd{};
    for (int32_t vendor : {1, 2}) {
        JsonWriter w;
        w.begin_object();
        raid_json_pd_info(w, pd, vendor);
        w.end_object();
        for (const char *field : {"\"rotation_speed\"", "\"model\"", "\"array_number\""}) {
            EXPECT_EQ(w.text().find(field) != std::string::npos, vendor == 2)
                << field << " vendor " << vendor;
        }
    }
}

}  // namespace
