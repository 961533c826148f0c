// The whole program over RAID command lines: what the entry does with the
// RAID parser's result. The update and ME calls must never be reached.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doubles/argv.h"
#include "raid_fakes.h"

// Calls the program's entry in-process and checks the exit code, both streams and the number of
// sends. A line that the RAID parser refuses is parsed again as an update line: the RAID message
// comes first, then the complaint about an invalid word with the usage text, and the result is
// 255. An accepted line ends with 0 even when its command fails or its vendor is refused. The fake
// is reset before each run, because the sends it has recorded are counted afterwards.
int orvix_app_main(int argc, char **argv);

namespace {

RunResult run_program(std::vector<std::string> args) {
    doubles::Argv argv(std::move(args));
    RunResult r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.result = orvix_app_main(argv.argc(), argv.argv());
    r.err = testing::internal::GetCapturedStderr();
    r.out = testing::internal::GetCapturedStdout();
    for (const doubles::Event &e : doubles::events_of(doubles::Event::kCall)) {
        ADD_FAILURE() << "update or ME call on a RAID command line: " << e.text;
    }
    return r;
}

const char kUsageStart[] = "orvix-app : Options\n";

TEST(RaidProgram, RefusedRaidLinesEndInTheUpdateParser) {
    struct Case {
        std::vector<std::string> args;
        std::string raid_out;
        std::string first_word;
        std::string err;
    } cases[] = {
        {{"-v", "1", "--getPhyDrvInfo"}, "Please Enter the Controller ID", "-v", ""},
        {{"--getBBUInfo", "0", "-v"}, "", "--getBBUInfo", "Missing argument for -v\n"},
        {{"-prl", "1", "--createLogicalDev", "0"},
         "Please input --createLogicalDev param\n",
         "-prl",
         ""},
        {{"--manageArray", "0", "-pdid", "5", "6", "-pdc", "2"}, "", "--manageArray", ""},
        {{"--managesSpare", "0", "-an"}, "Missing argument for -a\n", "--managesSpare", ""},
        {{"-pdc", "40"}, "PD count 40 is above the limit of 32\n", "-pdc", ""},
        {{"--EnterFWUpdateMode", "--getCtrlArray", "1"}, "", "--getCtrlArray", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        fake::reset();
        RunResult r = run_program(c.args);
        EXPECT_EQ(r.result, 255);
        // Just the start of the output is compared: the usage text is checked by its first line.
        // The word named is the one the update parser refuses, which for --EnterFWUpdateMode
        // --getCtrlArray is the second.
        const std::string head =
            c.raid_out + "Invalid options ( " + c.first_word + " ) \n" + kUsageStart;
        EXPECT_EQ(r.out.substr(0, head.size()), head);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(fake::sends().empty());
    }
}

TEST(RaidProgram, AcceptedRaidLinesExitWithZero) {
    struct Case {
        std::vector<std::string> args;
        int send_result;
        std::string out;
        size_t sends;
    } cases[] = {
        {{"-v", "1"}, 0, "", 0},
        {{"-v", "3", "--getBBUInfo", "0"}, 0, "Please select correct vendor number\n", 0},
        {{"-v", "3", "--getPhyDrvInfo", "0"}, 0, "Please select correct vendor number", 0},
        {{"-v", "2", "--deleteLogicalDev", "0", "-ld", "1"},
         0,
         "Delete Logical Device failure\n",
         1},
        {{"--getCtrlArray", "0"}, 1, "Error while getting the controller array info\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        fake::reset();
        // In the delete row the send itself succeeds with 0, yet the failure text is expected,
        // with 1 in data byte 0 of the answer. The rows that send nothing leave the answer unused.
        fake::answer(c.send_result, MsgBuilder().d8(0, 1));
        RunResult r = run_program(c.args);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(fake::sends().size(), c.sends);
    }
}

}  // namespace
