// The RAID records as JSON: every enumerated code's name is the one the
// text report prints for it (the two tables must not drift apart), and the
// family-2 fields come only with vendor 2.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "raid_records.h"
#include "raid_text.h"
#include "raid_json.h"

using namespace orvix_app;
using namespace orvix_app::raid;

namespace {

// The name member of `field` in the object, or "null".
std::string name_of(const std::string &json, const std::string &field) {
    // The leading quote keeps a search for type from matching inside raid_type. The opening of the
    // code member limits the match to enumerated fields, not plain numbers of the same name.
    const std::string key = "\"" + field + "\":{\"code\":";
    const size_t at = json.find(key);
    if (at == std::string::npos) {
        // This differs from "null" on purpose of the comparison: a field that has vanished from
        // the JSON fails the test instead of passing as an unlisted code.
        return "(missing)";
    }
    // The text "name": with its quotes is 7 characters long, so this is the index of the value's
    // first character, either a quote or the n of null. It relies on the name following the code
    // in the same object.
    const size_t name = json.find("\"name\":", at) + 7;
    if (json.compare(name, 4, "null") == 0) {
        return "null";
    }
    // Skips the opening quote and stops before the next one, so "ONLINE" gives ONLINE. A name is
    // taken to hold no escaped quote.
    return json.substr(name + 1, json.find('"', name + 1) - name - 1);
}

// Each row's render puts one code into an otherwise zeroed record and makes both the JSON and the
// text from that same record, so a difference can only come from the two renderings.
struct EnumCase {
    const char *field;
    const char *label;  // the text line's label, up to the colon
    std::function<std::string(uint8_t, std::string &)> render;  // JSON out, text returned
};

// record_json writes members only, so the braces around them are added here. Records rendered
// without a vendor do not fit this helper, and their rows build the object themselves.
template <typename Record>
std::string json_of(const RecordLayout<Record> &layout, const Record &r) {
    JsonWriter w;
    w.begin_object();
    record_json(w, layout, r, Vendor::kMicrosemi);
    w.end_object();
    return w.text();
}

// The labels hold the report's exact padding up to the value. If that padding changes, the label
// is no longer found, the code counts as unlisted, and codes that have a JSON name then fail. A
// new enumerated field is covered only once it has a row here.
TEST(RaidJson, EveryEnumNameIsTheTextReportsName) {
    const EnumCase cases[] = {
        {"state", "\tState                     : ",
         [](uint8_t c, std::string &j) {
             RaidPdInfo pd{};
             pd.state = c;
             j = json_of(kPdInfo, pd);
             return record_text(kPdInfo, pd, Vendor{2});
         }},
        {"type", "\tType                      : ",
         [](uint8_t c, std::string &j) {
             RaidPdInfo pd{};
             pd.type = c;
             j = json_of(kPdInfo, pd);
             return record_text(kPdInfo, pd, Vendor{2});
         }},
        {"interface_type", "\tInterface Type            : ",
         [](uint8_t c, std::string &j) {
             RaidPdInfo pd{};
             pd.interface_type = c;
             j = json_of(kPdInfo, pd);
             return record_text(kPdInfo, pd, Vendor{2});
         }},
        {"device_speed", "\tDevice Speed              : ",
         [](uint8_t c, std::string &j) {
             RaidPdInfo pd{};
             pd.device_speed = c;
             j = json_of(kPdInfo, pd);
             return record_text(kPdInfo, pd, Vendor{2});
         }},
        {"power_state", "\tPower State               : ",
         [](uint8_t c, std::string &j) {
             RaidPdInfo pd{};
             pd.power_state = c;
             j = json_of(kPdInfo, pd);
             return record_text(kPdInfo, pd, Vendor{2});
         }},
        {"usage", "\tUsage Info                : ",
         [](uint8_t c, std::string &j) {
             RaidPdInfo pd{};
             pd.usage = c;
             j = json_of(kPdInfo, pd);
             return record_text(kPdInfo, pd, Vendor{2});
         }},
        {"raid_type", "\tType                       : ",
         [](uint8_t c, std::string &j) {
             RaidLdInfo ld{};
             ld.raid_type = c;
             j = json_of(kLdInfo, ld);
             return record_text(kLdInfo, ld, Vendor{2});
         }},
        {"default_write_policy", "\tDefault Write Policy               : ",
         [](uint8_t c, std::string &j) {
             RaidLdInfo ld{};
             ld.default_write_policy = c;
             j = json_of(kLdInfo, ld);
             return record_text(kLdInfo, ld, Vendor{2});
         }},
        {"accelerator_type", "\tAccelerator Type           : ",
         [](uint8_t c, std::string &j) {
             RaidLdInfo ld{};
             ld.accelerator_type = c;
             j = json_of(kLdInfo, ld);
             return record_text(kLdInfo, ld, Vendor{2});
         }},
        {"mode", "\tMode                      : ",
         [](uint8_t c, std::string &j) {
             RaidControllerInfo info{};
             info.mode = c;
             j = json_of(kControllerInfo, info);
             return record_text(kControllerInfo, info, Vendor{2});
         }},
        {"ctrl_status", "\tController Status              : ",
         [](uint8_t c, std::string &j) {
             RaidCtrlHealth h{};
             h.ctrl_status = c;
             h.ctrl_health = 9;  // unlisted: its line is left out
             j = json_of(kCtrlHealth, h);
             return record_text(kCtrlHealth, h, Vendor{2});
         }},
        {"type", "\tType                      : ",
         [](uint8_t c, std::string &j) {
             // The array record also calls its field type, but it is rendered from its own layout
             // and without a vendor.
             RaidArrayInfo a{};
             a.type = c;
             JsonWriter w;
             w.begin_object();
             record_json(w, kArrayInfo, a);
             w.end_object();
             j = w.text();
             return record_text(kArrayInfo, a);
         }},
        {"rebuild_priority", "\tController Rebuild Priority     : ",
         [](uint8_t c, std::string &j) {
             RaidCtrlProperties p{};
             p.rebuild_priority = c;
             JsonWriter w;
             w.begin_object();
             record_json(w, kCtrlProperties, p);
             w.end_object();
             j = w.text();
             return record_text(kCtrlProperties, p);
         }},
    };
    for (const auto &c : cases) {
        // Runs through all values of a uint8_t, listed or not. The counter is an int because a
        // uint8_t would wrap from 255 to 0 and the loop would not end.
        for (int code = 0; code < 256; ++code) {
            std::string json;
            // render fills json through its reference, so it has to run before name_of reads it.
            const std::string text = c.render(static_cast<uint8_t>(code), json);
            const std::string name = name_of(json, c.field);
            const size_t at = text.find(c.label);
            // The shown value runs from the end of the label to the end of that line. A missing
            // line gives "null", the same word name_of returns for a JSON null.
            const std::string shown =
                at == std::string::npos
                    ? "null"
                    : text.substr(at + strlen(c.label), text.find('\n', at) - at - strlen(c.label));
            // An unlisted code prints its number or nothing; the JSON has null.
            const bool listed = shown != "null" && shown != std::to_string(code);
            // If the report prints 200 for code 200, the code is unlisted and the JSON name must
            // be null. If it prints a word, the JSON must hold the same word.
            EXPECT_EQ(name, listed ? shown : "null") << c.field << " code " << code;
        }
    }
}

TEST(RaidJson, FamilyTwoFieldsOnlyForVendorTwo) {
    // The record stays zeroed for both vendors, so whether a field appears depends on the vendor
    // and not on its value.
    RaidPdInfo pd{};
    for (int32_t vendor : {1, 2}) {
        JsonWriter w;
        w.begin_object();
        record_json(w, kPdInfo, pd, Vendor{vendor});
        w.end_object();
        for (const char *field : {"\"rotation_speed\"", "\"model\"", "\"array_number\""}) {
            // The equality checks both directions: each field must be there for vendor 2 and
            // absent for vendor 1.
            EXPECT_EQ(w.text().find(field) != std::string::npos, vendor == 2)
                << field << " vendor " << vendor;
        }
    }
}

}  // namespace
