// The five configuration commands: every request byte for both vendors and
// each outcome text.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvix_raid.h"
#include "raid_records.h"
#include "raid_text.h"
#include "number_parse.h"
#include "raid_fakes.h"

namespace {

// This SetUp replaces the one in RaidTest, so the reset has to be repeated here. gtest builds a
// new fixture, and with it a new ToolState, for each test.
class RaidConfig : public RaidTest {
  protected:
    void SetUp() override { fake::reset(); }
};

// Pairs a -v argument with the target byte that create and delete requests must carry. The three
// manage commands are expected to use target 12 even under -v 1, so they do not loop over this
// table.
struct VendorCase {
    const char *vendor;
    uint8_t target;
};
const VendorCase kVendors[] = {{"1", 9}, {"2", 12}};

// Each option gets its own value, so a swapped pair of fields shows up in the comparison.
// Narrowing is covered too: -pc -5 is sent as the byte 251, and -s -1 fills all eight size bytes.
// Drive 260 is 0x0104, so it goes out as 04 at block byte 96 and 01 at 97, three bytes after the
// first drive.
TEST_F(RaidConfig, CreateLogicalDevRequest) {
    for (const VendorCase &v : kVendors) {
        SCOPED_TRACE(v.vendor);
        // SetUp ran once for the whole test, so without this the second vendor would also see the
        // first vendor's send and the step count would be 2.
        fake::reset();
        RunResult r =
            run_line(s, {"-v", v.vendor, "--createLogicalDev", "3", "-prl", "5", "-ss", "7", "-s",
                         "-1", "-pc", "-5", "-a", "2", "-pdc", "2", "-pdid", "4", "260"});
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.out, "Create Logical Device success\n");
        // Block byte N is data byte 5 + N.
        Msg want = raid_request(9, v.target, 481, 3)
                       .d8(4, 1)
                       .dtext(5 + 4, "test")
                       .d8(5 + 70, 5)
                       .d8(5 + 71, 7)
                       .d64(5 + 74, ~0ull)
                       .d8(5 + 87, 2)
                       .d8(5 + 88, 2)
                       .d8(5 + 89, 251)
                       .d16(5 + 90, 0xFFFF)
                       .d8(5 + 93, 0x04)
                       .d8(5 + 94, 0x00)
                       .d8(5 + 96, 0x04)
                       .d8(5 + 97, 0x01);
        // The full record is compared, so a byte that is not listed in want must be zero.
        expect_steps({send_step(want)});
    }
}

// The header length stays 481 when no drive is given, and the drive places stay zero. Controller
// -1 is sent as FF FF FF FF at data 0-3. The 0xFFFF at block byte 90 is expected in each create
// request here, though no option sets it.
TEST_F(RaidConfig, CreateLogicalDevWithNoPdsSendsTheFullBlock) {
    RunResult r = run_line(s, {"-v", "2", "--createLogicalDev", "-1", "-s", "100"});
    ASSERT_EQ(r.result, 0);
    expect_steps({send_step(raid_request(9, 12, 481, -1)
                                .d8(4, 1)
                                .dtext(9, "test")
                                .d64(5 + 74, 100)
                                .d16(5 + 90, 0xFFFF))});
}

// Drive places are three bytes apart from block byte 93, with the 16-bit id in the first two and
// zero in the third. The last one, i = 31, puts 0x011F at block byte 93 + 93 = 186, still inside
// the 481 bytes.
TEST_F(RaidConfig, CreateLogicalDevFillsAll32Places) {
    std::vector<std::string> args{"-v", "1", "--createLogicalDev", "0", "-pdc", "32", "-pdid"};
    for (int i = 0; i < 32; ++i) {
        // Starting at 0x0100 makes both bytes of each id nonzero from the second drive on, so a
        // lost high byte is noticed.
        args.push_back(std::to_string(0x0100 + i));
    }
    ASSERT_EQ(run_parse(s, args).result, 0);
    // run_line takes only an initializer list, so a list built at run time goes through the parser
    // and the dispatcher in two calls.
    capture_stdout([this] { raid_dispatch(s); });
    MsgBuilder want = raid_request(9, 9, 481, 0);
    want.d8(4, 1).dtext(9, "test").d8(5 + 87, 32).d16(5 + 90, 0xFFFF);
    for (int i = 0; i < 32; ++i) {
        want.d16(5 + 93 + 3 * i, static_cast<uint16_t>(0x0100 + i));
    }
    expect_steps({send_step(want)});
}

// The length 6 is the four controller bytes plus a 16-bit drive id. An -ld of -1 is cut to 16 bits
// and sent as 0xFFFF.
TEST_F(RaidConfig, DeleteLogicalDevRequest) {
    for (const VendorCase &v : kVendors) {
        SCOPED_TRACE(v.vendor);
        fake::reset();
        RunResult r = run_line(s, {"-v", v.vendor, "--deleteLogicalDev", "5", "-ld", "-1"});
        ASSERT_EQ(r.result, 0);
        expect_steps({send_step(raid_request(10, v.target, 6, 5).d16(4, 0xFFFF))});
    }
}

// The length follows the drive count: 8 bytes up to data 7, then two per drive, so three drives
// give 8 + 2 * 3 = 14. Here the ids are packed without gaps, unlike the three-byte places of the
// create block. Array 513 is 0x0201 and is sent as 01 02.
TEST_F(RaidConfig, ManageArrayRequest) {
    RunResult r = run_line(s, {"-v", "1", "--manageArray", "2", "-op", "3", "-an", "513", "-pdc",
                               "3", "-pdid", "4", "260", "65535"});
    ASSERT_EQ(r.result, 0);
    expect_steps({send_step(raid_request(49, 12, 14, 2)
                                .d8(4, 3)
                                .d16(5, 513)
                                .d8(7, 3)
                                .d16(8, 4)
                                .d16(10, 260)
                                .d16(12, 0xFFFF))});

    // With no drives the request shrinks to the 8 fixed bytes. This line also leaves out -v and
    // must still reach target 12.
    fake::reset();
    run_line(s, {"--manageArray", "2", "-op", "1", "-an", "7"});
    expect_steps({send_step(raid_request(49, 12, 8, 2).d8(4, 1).d16(5, 7))});
}

TEST_F(RaidConfig, ManageCtrlPropertiesRequests) {
    // Operation 1 carries the four properties at data 10-13.
    RunResult r =
        run_line(s, {"--manageCtrlProperties", "4", "-op", "1", "-d", "2", "0", "1", "50"});
    EXPECT_EQ(r.out, "");
    // The length 14 covers data 0-13; data 5-9 are not set by any option and must be zero.
    expect_steps(
        {send_step(raid_request(37, 12, 14, 4).d8(4, 1).d8(10, 2).d8(11, 0).d8(12, 1).d8(13, 50))});

    // Any other operation sends 5 bytes; -d is not sent.
    for (const char *op : {"0", "2", "258"}) {
        SCOPED_TRACE(op);
        fake::reset();
        // Only the request is checked in this loop; the text printed for this answer is dropped.
        fake::answer(0, MsgBuilder().d8(0, 9).d8(1, 9).d8(2, 9));
        run_line(s,
                 {"-v", "1", "--manageCtrlProperties", "4", "-op", op, "-d", "2", "0", "1", "50"});
        // Five bytes are the controller id and the operation. The comparison runs past the
        // declared length, so property values left at data 10-13 would fail it.
        expect_steps({send_step(
            raid_request(37, 12, 5, 4).d8(4, static_cast<uint8_t>(orvix_app::strtol32(op))))});
    }
}

// The type byte at data 9 belongs to operation 0 alone, which makes that request 10 bytes long.
// Operation 1 declares 9 bytes, and its -t 5 must not appear even behind the declared end, because
// the whole record is compared.
TEST_F(RaidConfig, ManageSpareRequests) {
    RunResult r =
        run_line(s, {"--managesSpare", "6", "-op", "0", "-pd", "260", "-an", "3", "-t", "2"});
    EXPECT_EQ(r.out, "");
    expect_steps({send_step(raid_request(50, 12, 10, 6).d16(5, 260).d16(7, 3).d8(9, 2))});

    fake::reset();
    run_line(s, {"-v", "1", "--managesSpare", "6", "-op", "1", "-pd", "1", "-an", "3", "-t", "5"});
    expect_steps({send_step(raid_request(50, 12, 9, 6).d8(4, 1).d16(5, 1).d16(7, 3))});
}

// One command line with the answer it receives and what must follow. The printed text and the
// reported failure are separate expectations, since they can disagree: a delete with a bad status
// still prints success while the report names "status".
struct OutcomeCase {
    const char *name;
    std::vector<std::string> args;
    int send_result;
    Msg response;  // written over the response record on success
    std::string out;
    const char *failure;  // what the report names, "" when nothing failed
    int sends;
};

TEST_F(RaidConfig, Outcomes) {
    // Status sits in record bytes 4-7 and data 0 is record byte 10, so each of these records
    // disturbs one field and leaves the others zero.
    const Msg status_bad = MsgBuilder().status(-3);
    const Msg data0_bad = MsgBuilder().d8(0, 1);
    const Msg data1_set = MsgBuilder().d8(1, 1);
    const Msg ok = MsgBuilder();
    // Create is judged by the status field, delete and manage array by data byte 0 alone. The row
    // with status 0x01000000 has only its highest byte set, so a check of the low byte or low half
    // would wrongly print success. Rows with an empty response either fail the exchange or never
    // reach it.
    const std::vector<OutcomeCase> cases = {
        {"create ok",
         {"-v", "1", "--createLogicalDev", "0"},
         0,
         ok,
         "Create Logical Device success\n",
         "",
         1},
        {"create judged by status",
         {"-v", "1", "--createLogicalDev", "0"},
         0,
         status_bad,
         "Create Logical Device failure\n",
         "status",
         1},
        {"create ignores data 0",
         {"-v", "1", "--createLogicalDev", "0"},
         0,
         data0_bad,
         "Create Logical Device success\n",
         "",
         1},
        {"create exchange fails",
         {"-v", "2", "--createLogicalDev", "0"},
         1,
         {},
         "Error while creating the logical device\n",
         "send",
         1},
        {"create reads all 32 bits of status",
         {"-v", "1", "--createLogicalDev", "0"},
         0,
         MsgBuilder().status(0x01000000),
         "Create Logical Device failure\n",
         "status",
         1},
        {"create wrong vendor",
         {"-v", "0", "--createLogicalDev", "0"},
         0,
         {},
         "Please select correct vendor number",
         "vendor",
         0},
        {"delete ok",
         {"-v", "2", "--deleteLogicalDev", "0"},
         0,
         ok,
         "Delete Logical Device success\n",
         "",
         1},
        {"delete judged by data 0",
         {"-v", "2", "--deleteLogicalDev", "0"},
         0,
         data0_bad,
         "Delete Logical Device failure\n",
         "result",
         1},
        {"delete ignores status",
         {"-v", "2", "--deleteLogicalDev", "0"},
         0,
         status_bad,
         "Delete Logical Device success\n",
         "status",
         1},
        {"delete reads data 0 alone",
         {"-v", "2", "--deleteLogicalDev", "0"},
         0,
         data1_set,
         "Delete Logical Device success\n",
         "",
         1},
        {"delete exchange fails",
         {"-v", "1", "--deleteLogicalDev", "0"},
         -1,
         {},
         "Error while deleting logical device\n",
         "send",
         1},
        {"delete wrong vendor",
         {"--deleteLogicalDev", "0"},
         0,
         {},
         "Please select correct vendor number",
         "vendor",
         0},
        {"manage array ok",
         {"--manageArray", "0"},
         0,
         ok,
         "manage Logical Device success\n",
         "",
         1},
        {"manage array failure",
         {"--manageArray", "0"},
         0,
         data0_bad,
         "manage Logical Device failure\n",
         "result",
         1},
        {"manage array reads data 0 alone",
         {"--manageArray", "0"},
         0,
         data1_set,
         "manage Logical Device success\n",
         "",
         1},
        {"manage array exchange fails",
         {"--manageArray", "0"},
         1,
         {},
         "Error while manage controller array\n",
         "send",
         1},
        {"properties exchange fails",
         {"--manageCtrlProperties", "0"},
         1,
         {},
         "Error while manager controller properties\n",
         "send",
         1},
        {"spare prints nothing", {"--managesSpare", "0"}, 0, status_bad, "", "status", 1},
        {"spare exchange fails",
         {"--managesSpare", "0"},
         1,
         {},
         "Error while manager spare driver\n",
         "send",
         1},
    };
    for (const OutcomeCase &c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        // run_parse clears the state and fills in the options the lambda below reads.
        ASSERT_EQ(run_parse(s, c.args).result, 0);
        // Queued after the reset above, which would drop it. The wrong vendor rows leave it
        // unused, and the next reset removes it.
        fake::answer(c.send_result, c.response);
        std::string out;
        const std::string failure = run_reported(
            s,
            [](ToolState &st) {
                const RaidOptions &o = st.raid;
                // The parser marks the chosen command in command_flags. The last branch takes
                // whatever is left, which in this table is --managesSpare, so a row for a further
                // command needs its own branch before it.
                if (o.command_flags[kCreateLd]) {
                    raid_create_logical_dev(st, o.ctrl_id);
                } else if (o.command_flags[kDeleteLd]) {
                    raid_delete_logical_dev(st, o.ctrl_id, o.ld_id);
                } else if (o.command_flags[kManageArray]) {
                    raid_manage_array(st, o.ctrl_id);
                } else if (o.command_flags[kManageCtrlProperties]) {
                    raid_manage_ctrl_properties(st, o.ctrl_id);
                } else {
                    raid_manage_spare(st, o.ctrl_id);
                }
            },
            out);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(failure, c.failure);
        // A count of 0 proves that a wrong vendor is refused before anything is sent.
        EXPECT_EQ(fake::sends().size(), static_cast<size_t>(c.sends));
    }
}

// The heading that comes before the property lines, whatever their values.
const char kPropsHead[] =
    "------------------------------------------------------\n"
    "      RAID Controller's Properties Information\n"
    "------------------------------------------------------\n";

// A command that reads its answer clears the response first: a service that
// writes nothing must not leave the previous command's answer to be judged.
TEST_F(RaidConfig, StaleResponseIsNotRead) {
    // first_answer holds values that differ from what a zeroed response gives, so second_out can
    // only appear if the old answer is gone. For the properties, 1, 1, 1, 9 would read as Medium
    // Priority and 9 percentage, while zeros read as Low Priority and 0 percentage.
    struct Case {
        std::vector<std::string> args;
        Msg first_answer;
        std::string second_out;
    } cases[] = {
        {{"-v", "1", "--createLogicalDev", "0"},
         MsgBuilder().status(1),
         "Create Logical Device success\n"},
        {{"-v", "2", "--deleteLogicalDev", "0"},
         MsgBuilder().d8(0, 1),
         "Delete Logical Device success\n"},
        {{"--manageArray", "0"}, MsgBuilder().d8(0, 1), "manage Logical Device success\n"},
        {{"--manageCtrlProperties", "0", "-op", "0"},
         MsgBuilder().d8(0, 1).d8(1, 1).d8(2, 1).d8(3, 9),
         std::string(kPropsHead) + "\tController Rebuild Priority     : Low Priority\n"
                                   "\tInconsistency repair policy     : IRP Enabled\n"
                                   "\tSpar Activation Mode            : Type Failure\n"
                                   "\tRead Cache Ratio                : 0 percentage\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        fake::reset();
        // Parsed once for both runs: another run_parse would clear the state in between and hide a
        // leftover answer.
        ASSERT_EQ(run_parse(s, c.args).result, 0);
        fake::answer(0, c.first_answer);
        capture_stdout([this] { raid_dispatch(s); });
        fake::answer(0);  // delivered, but nothing written into the response
        EXPECT_EQ(capture_stdout([this] { raid_dispatch(s); }), c.second_out);
        // Two sends show that the second run made its own exchange.
        EXPECT_EQ(fake::sends().size(), 2u);
    }
}

// Each of the first three bytes selects a text, and a value without a text drops its whole line: 2
// prints no repair policy, and 7 prints no rebuild priority. The fourth byte is printed as an
// unsigned number, so 255 stays 255.
TEST_F(RaidConfig, PropertiesReport) {
    struct Case {
        uint8_t bytes[4];
        std::string lines;
    } cases[] = {
        {{0, 0, 0, 0},
         "\tController Rebuild Priority     : Low Priority\n"
         "\tInconsistency repair policy     : IRP Enabled\n"
         "\tSpar Activation Mode            : Type Failure\n"
         "\tRead Cache Ratio                : 0 percentage\n"},
        {{1, 1, 1, 255},
         "\tController Rebuild Priority     : Medium Priority\n"
         "\tInconsistency repair policy     : IRP Disabled\n"
         "\tSpar Activation Mode            : Type Predictive\n"
         "\tRead Cache Ratio                : 255 percentage\n"},
        {{2, 2, 2, 50},
         "\tController Rebuild Priority     : Medium High Priority\n"
         "\tRead Cache Ratio                : 50 percentage\n"},
        {{3, 0, 7, 10},
         "\tController Rebuild Priority     : High Priority\n"
         "\tInconsistency repair policy     : IRP Enabled\n"
         "\tRead Cache Ratio                : 10 percentage\n"},
        {{7, 1, 0, 25},
         "\tInconsistency repair policy     : IRP Disabled\n"
         "\tSpar Activation Mode            : Type Failure\n"
         "\tRead Cache Ratio                : 25 percentage\n"},
    };
    for (const Case &c : cases) {
        fake::reset();
        // Operation 0 is a query that prints the properties; operation 1 prints nothing.
        ASSERT_EQ(run_parse(s, {"--manageCtrlProperties", "1", "-op", "0"}).result, 0);
        fake::answer(
            0,
            MsgBuilder().d8(0, c.bytes[0]).d8(1, c.bytes[1]).d8(2, c.bytes[2]).d8(3, c.bytes[3]));
        std::string out;
        // The empty failure holds for the rows with unnamed values too: a dropped line is not
        // reported as an error.
        EXPECT_EQ(run_reported(
                      s, [](ToolState &st) { raid_manage_ctrl_properties(st, 1); }, out),
                  "");
        EXPECT_EQ(out, kPropsHead + c.lines);
    }
}

}  // namespace
