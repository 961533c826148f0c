// A run renders each answer one way only. Built twice: once with the text
// renderer replaced by a stand-in that fails the test when called (so a JSON
// run that formats any text fails), once with the JSON renderer replaced
// (so a text run that builds any JSON fails). The stand-ins take the place
// of raid_text.cpp or raid_json.cpp at link time; a flow that needs more of
// either file no longer links.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json_writer.h"
#include "orvix_raid.h"
#include "raid_fakes.h"
#include "raid_json.h"
#include "raid_text.h"
#include "report.h"

namespace orvix_app::raid {

#if defined(STAND_IN_TEXT)
constexpr bool kJsonRun = true;
std::string layout_text(const Layout &, const void *, Vendor) {
    ADD_FAILURE() << "a JSON run formatted a record's text";
    return "";
}
std::string count_header(const char *, int) {
    ADD_FAILURE() << "a JSON run formatted a count line";
    return "";
}
std::string item_heading(const char *, int, int) {
    ADD_FAILURE() << "a JSON run formatted an item heading";
    return "";
}
#elif defined(STAND_IN_JSON)
constexpr bool kJsonRun = false;
void layout_json(JsonWriter &, const Layout &, const void *, Vendor) {
    ADD_FAILURE() << "a text run built a record's JSON";
}
#endif

}  // namespace orvix_app::raid

namespace {

struct Case {
    const char *name;
    std::function<void(ToolState &)> command;
    Msg list;          // the first answer; each later query gets an all-zero record
    const char *json;  // a member the JSON run must hold
    const char *text;  // a line start the text run must print
};

TEST_F(RaidTest, EachAnswerRenderedOneWayOnly) {
    const std::vector<Case> cases = {
        {"adapter", raid_get_adapter_info, MsgBuilder().d8(0, 1).d32(1, 3), "\"name\":\"\"",
         "\tController Name           : \n"},
        {"PDs", [](ToolState &st) { raid_get_phy_drv_info(st, 0); },
         MsgBuilder().d8(4, 1).d16(5, 7), "\"product_id\":\"\"", "\tProduct ID"},
        {"LDs", [](ToolState &st) { raid_get_log_drv_info(st, 0); },
         MsgBuilder().d8(4, 1).d16(5, 7), "\"raid_type\":{\"code\":0", "\tLogical Device Name"},
        {"arrays", [](ToolState &st) { raid_get_ctrl_array(st, 0); },
         MsgBuilder().d8(4, 1).d16(5, 7), "\"spare_type\":{", "\tSpare Type"},
        {"health", [](ToolState &st) { raid_get_ctrl_health(st, 0); }, MsgBuilder(),
         "\"health\":{\"ld_optimal\":0", "LD Health\n"},
        {"BBU", [](ToolState &st) { raid_get_bbu_info(st, 0); }, MsgBuilder(),
         "\"bbu\":{\"temperature\":0", "BBU Temperature"},
        {"properties", [](ToolState &st) { raid_manage_ctrl_properties(st, 0); }, MsgBuilder(),
         "\"properties\":{\"rebuild_priority\":", "\tController Rebuild Priority"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        clear_state(s);
        s.raid.vendor = Vendor::kMicrosemi;
        fake::answer(0, c.list);
        orvix_app::RunSettings settings;
        settings.json = orvix_app::raid::kJsonRun;
        orvix_app::Report report(settings, stderr, [] { return uint64_t{0}; });
        s.report = &report;
        const std::string out = capture_stdout([&] { c.command(s); });
        s.report = nullptr;
        EXPECT_FALSE(report.failed()) << report.document();
        if (orvix_app::raid::kJsonRun) {
            EXPECT_EQ(out, "");
            EXPECT_NE(report.data.text().find(c.json), std::string::npos) << report.data.text();
        } else {
            EXPECT_EQ(report.data.text(), "");
            EXPECT_NE(out.find(c.text), std::string::npos) << out;
        }
    }
}

}  // namespace
