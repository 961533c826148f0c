// RAID command line: number conversion, every parser message and stream,
// what the options store, and the dispatcher's priority.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvix_raid.h"
#include "raid_records.h"
#include "raid_text.h"
#include "number_parse.h"
#include "raid_fakes.h"

namespace {

// Takes RAID command lines from words to numbers, stored options and sent requests. The conversion
// tests call strtol32 directly; the parser tests go through run_parse, which leaves the options in
// s.raid and hands back the result with both output streams. DispatchPriority sets the command
// flags by hand instead, and the end-to-end test runs whole lines through run_line. Sends are
// recorded by the fake, so a test that reuses it for a second command must reset it first or it
// would count the earlier sends too.
class RaidParser : public RaidTest {
  protected:
    // The scripted answers and the recorded events live in the fake and not in the fixture, so a
    // fresh fixture alone does not drop them. The tests that expect no events at all depend on
    // this reset.
    void SetUp() override { fake::reset(); }
};

// Conversion stops at the first character that is no decimal digit: 1e3 gives 1 and 0x10 gives 0.
// A word without digits gives 0 and not an error, which is why an option name can stand as a
// value. Out of range clamps: 4294967297, which is 2^32 + 1, gives 2147483647 where a cut to 32
// bits would give 1.
TEST_F(RaidParser, DecimalConversionIsThe32BitLibcOne) {
    struct Case {
        const char *text;
        int32_t value;
    } cases[] = {
        {"0", 0},
        {"42", 42},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"+5", 5},
        {" \t\n\v\f\r-7x", -7},
        {"0x10", 0},
        {"1e3", 1},
        {"--getPhyDrvInfo", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"4294967297", 2147483647},
        {"000000000000000000000012", 12},
        {"99999999999999999999999999", 2147483647},
        {"-99999999999999999999999999", INT32_MIN},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(orvix_app::strtol32(c.text), c.value) << '"' << c.text << '"';
    }
}

// Both option parsers read numbers through the one parser; in either base
// it must agree with the C library's 64-bit conversion cut to 32 bits.
TEST_F(RaidParser, ConversionAgreesWithTheCLibraryInBothBases) {
    // The words are read in both bases, so one word can test two paths. 7f is 7 in base 10 and 127
    // in base 16; 80000000 fits in base 10 but is 2^31 in base 16 and clamps. 0x and 0xg have a
    // prefix with no hex digit behind it and give 0.
    const char *const words[] = {
        "0",
        "7f",
        "0x7F",
        "0X1a",
        "0x",
        "0xg",
        "-0x10",
        "+ff",
        " \t0x20z",
        "fg",
        "FFFFFFFF",
        "7fffffff",
        "80000000",
        "-80000000",
        "-81",
        "0x0x5",
        "g1",
        "--1",
        "123456789abcdef0123",
        "-ABCDEF",
        "12ab",
        "2147483648",
        "-2147483649",
        "0009",
        "",
    };
    for (const int base : {10, 16}) {
        for (const char *w : words) {
            // 123456789abcdef0123 in base 16 needs more than 64 bits; strtoll clamps it to its own
            // maximum, so the cut below still gives INT32_MAX.
            const long long c = std::strtoll(w, nullptr, base);
            // The range is compared while the value is still 64 bits wide. Narrowing first would
            // turn FFFFFFFF in base 16 into -1 and lose the overflow.
            const int32_t want = c > INT32_MAX   ? INT32_MAX
                                 : c < INT32_MIN ? INT32_MIN
                                                 : static_cast<int32_t>(c);
            EXPECT_EQ(orvix_app::strtol32(w, base), want) << '"' << w << "\" base " << base;
        }
    }
}

struct ParseCase {
    const char *name;
    std::vector<std::string> args;
    int result;
    std::string out;
    std::string err;
    // A null check means that the row looks at the result and the two streams alone.
    std::function<void(const RaidOptions &)> check = nullptr;
};

// Builds a line with n drive ids. The count stands before -pdid because it decides how many words
// -pdid takes, and the ids start at 1000 so that a value shows its slot: slot 31 must hold 1031.
std::vector<std::string> pd_words(int n) {
    std::vector<std::string> w{"--manageArray", "0", "-pdc", std::to_string(n), "-pdid"};
    for (int i = 0; i < n; ++i) {
        w.push_back(std::to_string(1000 + i));
    }
    return w;
}

TEST_F(RaidParser, MessagesStreamsAndResults) {
    const char kCtrlId[] = "Please Enter the Controller ID";
    const char kNeedCreate[] = "Please input --createLogicalDev param\n";
    const std::vector<ParseCase> cases = {
        {"controller id missing, no newline", {"-v", "1", "--getPhyDrvInfo"}, -1, kCtrlId, ""},
        {"controller id missing for every command",
         {"--getCtrlHealth", "3", "--managesSpare"},
         -1,
         kCtrlId,
         ""},
        {"-v last goes to stderr only",
         {"--getBBUInfo", "0", "-v"},
         -1,
         "",
         "Missing argument for -v\n"},
        {"create-only option before create",
         {"-prl", "1", "--createLogicalDev", "0"},
         -1,
         kNeedCreate,
         ""},
        {"create test comes before the missing value", {"-s"}, -1, kNeedCreate, ""},
        {"create given later in the line does not count",
         {"--getPhyDrvInfo", "0", "-ss", "1", "--createLogicalDev", "0"},
         -1,
         kNeedCreate,
         ""},
        {"create-only option after create",
         {"--createLogicalDev", "0", "-prl", "1"},
         0,
         "",
         "",
         [](const RaidOptions &o) { EXPECT_EQ(o.raid_level, 1); }},
        {"-prl missing",
         {"--createLogicalDev", "0", "-prl"},
         -1,
         "Missing argument for -PRL\n",
         ""},
        {"-pc missing", {"--createLogicalDev", "0", "-pc"}, -1, "Missing argument for -pc\n", ""},
        {"-a missing", {"--createLogicalDev", "0", "-a"}, -1, "Missing argument for -a\n", ""},
        {"-ss missing", {"--createLogicalDev", "0", "-ss"}, -1, "Missing argument for -ss\n", ""},
        {"-s missing", {"--createLogicalDev", "0", "-s"}, -1, "Missing argument for -s\n", ""},
        {"-ld missing keeps its odd text",
         {"--deleteLogicalDev", "0", "-ld"},
         -1,
         "printf(Missing argument for -ld\n",
         ""},
        {"-op missing", {"-op"}, -1, "Missing argument for -op\n", ""},
        {"-pdc missing", {"-pdc"}, -1, "Missing argument for -pdc\n", ""},
        {"-an missing reports as -a",
         {"--managesSpare", "0", "-an"},
         -1,
         "Missing argument for -a\n",
         ""},
        {"-pd missing", {"-pd"}, -1, "Missing argument for -pd\n", ""},
        {"-t missing", {"-t"}, -1, "Missing argument for -t\n", ""},
        {"-d with three values",
         {"--manageCtrlProperties", "0", "-d", "1", "2", "3"},
         -1,
         "Missing argument for -d\n",
         ""},
        {"-d with four values",
         {"-d", "256", "-1", "2", "300"},
         0,
         "",
         "",
         [](const RaidOptions &o) {
             // Values keep their low byte: 256 becomes 0, -1 becomes 255 and 300 becomes 300 - 256
             // = 44.
             EXPECT_EQ(o.ctrl_properties[0], 0);
             EXPECT_EQ(o.ctrl_properties[1], 255);
             EXPECT_EQ(o.ctrl_properties[2], 2);
             EXPECT_EQ(o.ctrl_properties[3], 44);
         }},
        {"-pdid before -pdc reads nothing",
         {"--manageArray", "0", "-pdid", "5", "6", "-pdc", "2"},
         -1,
         "",
         ""},
        {"-pdid runs out, read ids stay",
         {"-pdc", "3", "-pdid", "7", "8"},
         -1,
         "Missing argument for -pdc\n",
         "",
         [](const RaidOptions &o) {
             EXPECT_EQ(o.pd_ids[0], 7);
             EXPECT_EQ(o.pd_ids[1], 8);
             EXPECT_EQ(o.pd_ids[2], 0);
         }},
        {"-pdid takes option names as values",
         {"-pdc", "2", "-pdid", "-v", "65796"},
         0,
         "",
         "",
         [](const RaidOptions &o) {
             // -v is eaten as the first id and has no digits, hence 0; the vendor stays 0 since
             // the word is not read again as an option. 65796 - 65536 = 260 is the low 16 bits of
             // the second.
             EXPECT_EQ(o.pd_ids[0], 0);
             EXPECT_EQ(o.pd_ids[1], 260);
             EXPECT_EQ(o.vendor, Vendor{0});
         }},
        {"32 PD ids fit", pd_words(32), 0, "", "",
         [](const RaidOptions &o) {
             EXPECT_EQ(o.pd_count, 32);
             EXPECT_EQ(o.pd_ids[0], 1000);
             EXPECT_EQ(o.pd_ids[31], 1031);
         }},
        {"33 PDs refused",
         {"-pdc", "33", "-pdid", "1"},
         -1,
         "PD count 33 is above the limit of 32\n",
         "",
         [](const RaidOptions &o) { EXPECT_EQ(o.pd_count, 0); }},
        {"-pdc -1 wraps to 255 and is refused",
         {"-pdc", "-1"},
         -1,
         "PD count 255 is above the limit of 32\n",
         ""},
        {"-pdc 289 wraps to 33 and is refused",
         {"-pdc", "289"},
         -1,
         "PD count 33 is above the limit of 32\n",
         ""},
        {"-pdc 256 wraps to 0",
         {"-pdc", "256", "-pdid"},
         0,
         "",
         "",
         [](const RaidOptions &o) { EXPECT_EQ(o.pd_count, 0); }},
        {"unknown word, no message", {"--getRAIDAdapterInfo", "--bogus"}, -1, "", ""},
        {"update option is no RAID option", {"--EnterFWUpdateMode"}, -1, "", ""},
        {"names are case-sensitive", {"--getphydrvinfo", "0"}, -1, "", ""},
        {"an option name as a value converts to 0",
         {"--getPhyDrvInfo", "-v"},
         0,
         "",
         "",
         [](const RaidOptions &o) {
             EXPECT_EQ(o.ctrl_id, 0);
             EXPECT_EQ(o.vendor, Vendor{0});
             EXPECT_EQ(o.command_flags[kGetPhyDrvInfo], 1);
         }},
        {"-v alone",
         {"-v", "1"},
         0,
         "",
         "",
         [](const RaidOptions &o) {
             EXPECT_EQ(o.vendor, Vendor{1});
             for (int32_t flag : o.command_flags) {
                 EXPECT_EQ(flag, 0);
             }
         }},
        {"last controller id wins, every flag set",
         {"-v", "1", "--getPhyDrvInfo", "0", "--getLogDrvInfo", "1"},
         0,
         "",
         "",
         [](const RaidOptions &o) {
             // The commands share one controller id, so the second one overwrites the first, while
             // both flags stay set and the choice is left to the dispatcher.
             EXPECT_EQ(o.ctrl_id, 1);
             EXPECT_EQ(o.command_flags[kGetPhyDrvInfo], 1);
             EXPECT_EQ(o.command_flags[kGetLogDrvInfo], 1);
         }},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share s and nothing here clears it between them. The rows that expect zero
        // flags or counts after rows that set them rely on each parse starting from zeroed
        // options.
        RunResult r = run_parse(s, c.args);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        if (c.check) {
            c.check(s.raid);
        }
    }
    // The fake is not reset inside the loop, so one check covers every row.
    EXPECT_TRUE(fake::events().empty()) << "the parser sends and logs nothing";
}

TEST_F(RaidParser, ValuesStoreTheirLowBits) {
    // --createLogicalDev comes ahead of -prl, -ss and -s, because these are refused until it has
    // been read.
    RunResult r = run_parse(s, {"-v",   "4294967297", "--createLogicalDev",
                                "-7",   "-prl",       "257",
                                "-pc",  "-5",         "-a",
                                "abc",  "-ss",        " 18x",
                                "-s",   "-1",         "-op",
                                "513",  "-an",        "-1",
                                "-pd",  "65537",      "-t",
                                "+9",   "-ld",        "70000",
                                "-pdc", "abc"});
    ASSERT_EQ(r.result, 0);
    const RaidOptions &o = s.raid;
    EXPECT_EQ(o.vendor, Vendor{INT32_MAX});  // clamped like a 32-bit long, not wrapped to 1
    EXPECT_EQ(o.ctrl_id, -7);
    // 257 is 0x101, and its low byte is 1. By the same cut -5 gives 251 and 513 gives 1; the
    // 16-bit fields turn -1 into 65535 and 65537 into 1.
    EXPECT_EQ(o.raid_level, 1);
    EXPECT_EQ(o.parity_count, 251);
    EXPECT_EQ(o.accelerator, 0);
    EXPECT_EQ(o.strip_size, 18);
    EXPECT_EQ(o.ld_size, -1);
    EXPECT_EQ(o.operation, 1);
    EXPECT_EQ(o.array_number, 65535);
    EXPECT_EQ(o.pd_id, 1);
    EXPECT_EQ(o.spare_type, 9);
    EXPECT_EQ(o.ld_id, 70000 - 65536);
    EXPECT_EQ(o.pd_count, 0);
}

// The size is held in 64 bits but comes from the 32-bit conversion. 4294967296 is clamped to
// 2147483647 before it is widened, and -1 widens with its sign to -1, not to 4294967295.
TEST_F(RaidParser, LdSizeIsASignExtended32BitLong) {
    struct Case {
        const char *text;
        int64_t size;
    } cases[] = {
        {"100", 100},
        {"-1", -1},
        {"2147483647", INT32_MAX},
        {"4294967296", INT32_MAX},
        {"-3000000000", INT32_MIN},
    };
    for (const Case &c : cases) {
        RunResult r = run_parse(s, {"--createLogicalDev", "0", "-s", c.text});
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(s.raid.ld_size, c.size) << c.text;
    }
}

TEST_F(RaidParser, ClearStateZeroesEverything) {
    ASSERT_EQ(run_parse(s, {"-v", "2", "--getCtrlArray", "4", "-pdc", "1", "-pdid", "9"}).result,
              0);
    clear_state(s);
    const RaidOptions zero{};
    EXPECT_EQ(std::memcmp(&s.raid, &zero, sizeof zero), 0);
}

// Dispatch runs the first flag in priority order; each command's first
// request tells which one ran.
TEST_F(RaidParser, DispatchPriority) {
    // Indexed by flag number: entry i is the request code expected first when i is the lowest flag
    // set.
    const uint16_t first_command[kCommandCount] = {
        RAID_GET_CTRL_LIST,  RAID_GET_PD_LIST,     RAID_CREATE_LD,       RAID_DELETE_LD,
        RAID_MANAGE_ARRAY,   RAID_CTRL_PROPERTIES, RAID_MANAGE_SPARE,    RAID_GET_LD_LIST,
        RAID_GET_ARRAY_LIST, RAID_GET_BBU_INFO,    RAID_GET_CTRL_HEALTH,
    };
    for (int first = 0; first < kCommandCount; ++first) {
        SCOPED_TRACE(first);
        fake::reset();
        clear_state(s);
        // The vendor has to be one that the reports accept; a refused one ends them before the
        // first send.
        s.raid.vendor = Vendor::kBroadcom;
        s.raid.ctrl_id = 77;
        // The flags from first to the end are set together, so a dispatcher that took a later one
        // first would send a different code.
        for (int c = first; c < kCommandCount; ++c) {
            s.raid.command_flags[c] = 1;
        }
        fake::answer(-1);  // the exchange fails, so each command sends once
        std::string out = capture_stdout([this] { raid_dispatch(s); });
        auto sends = fake::sends();
        ASSERT_EQ(sends.size(), 1u);
        const Msg &req = sends[0].request;
        EXPECT_EQ(req[0] | (req[1] << 8), first_command[first]);
        // The controller count request goes out as a bare header with no controller id.
        if (first != kGetAdapterInfo) {
            EXPECT_EQ(req[10], 77);
        }
    }
}

TEST_F(RaidParser, CommandLinesEndToEnd) {
    // PD report for the last controller id given.
    fake::answer(-1);
    // Both flags are set, yet one request goes out: the PD list comes ahead of the LD list in the
    // dispatcher's order.
    RunResult r = run_line(s, {"-v", "1", "--getPhyDrvInfo", "0", "--getLogDrvInfo", "1"});
    EXPECT_EQ(r.out, "Error while getting the controller count\n");
    expect_steps({send_step(raid_request(RAID_GET_PD_LIST, 9, 4, 1))});

    // Only a vendor: nothing runs.
    fake::reset();
    r = run_line(s, {"-v", "1"});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(fake::events().empty());

    // Refused vendor: as a line for the BBU report, run-on for the PD report.
    fake::reset();
    r = run_line(s, {"-v", "3", "--getBBUInfo", "0"});
    EXPECT_EQ(r.out, "Please select correct vendor number\n");
    r = run_line(s, {"-v", "3", "--getPhyDrvInfo", "0"});
    EXPECT_EQ(r.out, "Please select correct vendor number");
    // 4294967297 clamps to 2147483647 and is refused; cut to 32 bits it would be 1, a vendor that
    // is accepted.
    r = run_line(s, {"-v", "4294967297", "--getLogDrvInfo", "0"});
    EXPECT_EQ(r.out, "Please select correct vendor number\n");
    EXPECT_TRUE(fake::events().empty());

    // Microsemi-only commands ignore the vendor.
    fake::reset();
    fake::answer(-1);
    r = run_line(s, {"-v", "1", "--getCtrlArray", "0"});
    EXPECT_EQ(r.out, "Error while getting the controller array info\n");
    expect_steps({send_step(raid_request(RAID_GET_ARRAY_LIST, 12, 4, 0))});
}

}  // namespace
