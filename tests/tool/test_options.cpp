// The update/ME command line, its conversions and the entry's exit statuses.
#include <climits>
#include <optional>

#include "test_support.h"

using namespace orvix_app;
using namespace orvix_app::update;
using support::ToolTest;

namespace {

// Checks the command line from the inside out: the number conversions, then parse_update_options
// with selected_command, then the entry with its output and exit status. The parser takes the
// words after the program name, fills UpdateOptions and returns its message in out; it sends
// nothing. The entry prints that message with the usage text, or runs the one selected command.
// Tests with a table compare the fields against expected values, and the entry tests look at the
// requests recorded by the doubles.
struct DecimalCase {
    const char *word;
    int32_t value;
};

// Reading stops at the first character that is no decimal digit, so "12abc" gives 12, "0x10" gives
// 0, and a word without digits gives 0 and no error. Values outside the range stick to its ends; a
// plain cast of 2147483648 would give INT32_MIN instead.
TEST(Conversions, DecimalIsStrtolLikeAndClampedTo32Bits) {
    const DecimalCase cases[] = {
        {"0", 0},
        {"42", 42},
        {"  -17", -17},
        {"+5", 5},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"0x10", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"99999999999999999999999", INT32_MAX},
        {"-99999999999999999999999", INT32_MIN},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(decimal_arg(c.word), c.value) << "word \"" << c.word << "\"";
    }
}

struct HexCase {
    const char *word;
    uint8_t value;
};

// The word is read in base 16, clamped to 32 signed bits and only then cut to a byte. "100000000"
// becomes 0x7fffffff and so 0xFF, though its last digits are 00; "-80000001" becomes the lowest
// value and so 0x00, where the cut alone would give 0xFF. No word is an error: "zz" simply gives
// 0.
TEST(Conversions, HexKeepsTheLow8BitsOfTheClampedValue) {
    const HexCase cases[] = {
        {"2e", 0x2E},        {"2E", 0x2E},        {"0x2e", 0x2E}, {"0X2E", 0x2E},
        {" 57", 0x57},       {"1ff", 0xFF},       {"100", 0x00},  {"-1", 0xFF},
        {"zz", 0x00},        {"5g", 0x05},        {"", 0x00},     {"0x", 0x00},
        {"fffffffff", 0xFF},                       // clamped to 0x7fffffff first
        {"100000000", 0xFF}, {"-80000001", 0x00},  // the clamp, not the digits, decides
    };
    for (const auto &c : cases) {
        EXPECT_EQ(hex_byte_arg(c.word), c.value) << "word \"" << c.word << "\"";
    }
}

// What the parser leaves behind; every field is compared, so a stray write
// into a variable of another option shows.
struct Parsed {
    // The zero defaults let a case name only the fields it expects to be set; the others must
    // still be zero.
    int32_t current_firmware_id = 0;
    int32_t firmware_id = 0;
    int32_t component_type = 0;
    int32_t alloc_size = 0;
    int32_t write_offset = 0;
    int32_t write_size = 0;
    int32_t verify_offset = 0;
    int32_t verify_size = 0;
    int32_t controller_id = 0;
    std::string image_path;
};

struct ParseCase {
    const char *name;
    std::vector<std::string> words;  // after the program name
    // 0 for an accepted line, -1 for a refused one.
    int result;
    // The message the parser returns, not captured output.
    std::string out;
    // Checked for refused lines as well, since options accepted before the bad word stay set.
    AppCommand command;
    Parsed parsed;
};

class ParseTable : public ToolTest {};

// Each option takes its fixed number of words without looking at them, so an option name standing
// where a number is due becomes 0 and is not acted on. With too few words left the option stores
// nothing, while a path that is too long is refused after the numbers before it have been stored.
// Types above 255, such as 300, are kept whole here.
TEST_F(ParseTable, OptionsMessagesAndValues) {
    // Several options may stand on one line. Prepare 1 2 3 followed by upload 4 5 /img leaves
    // firmware ID 4, type 5 and size 3, because both write the same ID and type, yet prepare is
    // still selected by its rank.
    const ParseCase cases[] = {
        {"enter", {"--EnterFWUpdateMode"}, 0, "", kCmdEnterUpdateMode, {}},
        {"exit",
         {"--ExitFWUpdateMode", "7"},
         0,
         "",
         kCmdExitUpdateMode,
         {.current_firmware_id = 7}},
        {"exit with a word that is no number",
         {"--ExitFWUpdateMode", "abc"},
         0,
         "",
         kCmdExitUpdateMode,
         {}},
        {"exit takes the next word whatever it is",
         {"--ExitFWUpdateMode", "--EnterFWUpdateMode"},
         0,
         "",
         kCmdExitUpdateMode,
         {}},
        {"later option overwrites",
         {"--ExitFWUpdateMode", "1", "--ExitFWUpdateMode", "2"},
         0,
         "",
         kCmdExitUpdateMode,
         {.current_firmware_id = 2}},
        {"prepare",
         {"--PrepareFirmwareUpdate", "1", "2", "3"},
         0,
         "",
         kCmdPrepare,
         {.firmware_id = 1, .component_type = 2, .alloc_size = 3}},
        {"prepare wins, upload overwrites the shared variables",
         {"--PrepareFirmwareUpdate", "1", "2", "3", "--UploadFirmwareImage", "4", "5", "/img"},
         0,
         "",
         kCmdPrepare,
         {.firmware_id = 4, .component_type = 5, .alloc_size = 3, .image_path = "/img"}},
        {"upload",
         {"--UploadFirmwareImage", "-4", "300", "a b"},
         0,
         "",
         kCmdUpload,
         {.firmware_id = -4, .component_type = 300, .image_path = "a b"}},
        {"start",
         {"--StartFirmwareUpdate", "1", "2", "3", "4"},
         0,
         "",
         kCmdStart,
         {.firmware_id = 1, .component_type = 2, .write_offset = 3, .write_size = 4}},
        {"verify",
         {"--VerifyFirmwareUpdate", "5", "6", "7", "8"},
         0,
         "",
         kCmdVerify,
         {.firmware_id = 5, .component_type = 6, .verify_offset = 7, .verify_size = 8}},
        {"activate",
         {"--activateFirmwareimage", "9", "258"},
         0,
         "",
         kCmdActivate,
         {.firmware_id = 9, .component_type = 258}},
        {"flash",
         {"--FlashCompFWImage", "1", "2", "3", "/i"},
         0,
         "",
         kCmdFlashComponent,
         {.component_type = 1, .alloc_size = 3, .controller_id = 2, .image_path = "/i"}},
        {"enter outranks flash",
         {"--FlashCompFWImage", "1", "2", "3", "/i", "--EnterFWUpdateMode"},
         0,
         "",
         kCmdEnterUpdateMode,
         {.component_type = 1, .alloc_size = 3, .controller_id = 2, .image_path = "/i"}},
        {"activate outranks flash, priority not position",
         {"--FlashCompFWImage", "1", "2", "3", "/i", "--activateFirmwareimage", "4", "5"},
         0,
         "",
         kCmdActivate,
         {.firmware_id = 4,
          .component_type = 5,
          .alloc_size = 3,
          .controller_id = 2,
          .image_path = "/i"}},
        {"exit missing", {"--ExitFWUpdateMode"}, -1, "Please enter the fimware ID", kCmdNone, {}},
        {"prepare missing",
         {"--PrepareFirmwareUpdate", "1", "2"},
         -1,
         "Please enter the Component ID and size to Alloc ",
         kCmdNone,
         {}},
        {"upload missing",
         {"--UploadFirmwareImage", "1", "2"},
         -1,
         "Please enter the FirmwareID, Component ID and Firmware image path ",
         kCmdNone,
         {}},
        {"start missing",
         {"--StartFirmwareUpdate", "1", "2", "3"},
         -1,
         "Please enter the FirmwareID, Component ID and flash offset ,, size to write ",
         kCmdNone,
         {}},
        {"verify missing",
         {"--VerifyFirmwareUpdate"},
         -1,
         "Please enter the FirmwareID, Component ID and flash offset ,, size to Verify ",
         kCmdNone,
         {}},
        {"activate missing",
         {"--activateFirmwareimage", "1"},
         -1,
         "Please enter the FirmwareID, Component ID ",
         kCmdNone,
         {}},
        {"flash missing logs only",
         {"--FlashCompFWImage", "1", "2", "3"},
         -1,
         "",
         kCmdNone,
         {.component_type = 0}},
        {"unknown word", {"bogus"}, -1, "Invalid options ( bogus ) \n", kCmdNone, {}},
        {"a RAID word after an update option",
         {"--EnterFWUpdateMode", "--getCtrlArray", "1"},
         -1,
         "Invalid options ( --getCtrlArray ) \n",
         kCmdEnterUpdateMode,
         {}},
        {"a missing argument after a good option",
         {"--EnterFWUpdateMode", "--ExitFWUpdateMode"},
         -1,
         "Please enter the fimware ID",
         kCmdEnterUpdateMode,
         {}},
        {"path of 255 characters",
         {"--UploadFirmwareImage", "1", "2", std::string(255, 'p')},
         0,
         "",
         kCmdUpload,
         {.firmware_id = 1, .component_type = 2, .image_path = std::string(255, 'p')}},
        {"path of 256 characters is refused, not cut",
         {"--UploadFirmwareImage", "1", "2", std::string(256, 'p')},
         -1,
         "Image path too long (256 characters), at most 255\n",
         kCmdNone,
         {.firmware_id = 1, .component_type = 2}},
        {"flash path of 300 characters is refused",
         {"--FlashCompFWImage", "1", "2", "3", std::string(300, 'q')},
         -1,
         "Image path too long (300 characters), at most 255\n",
         kCmdNone,
         {.component_type = 1, .alloc_size = 3, .controller_id = 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the log line of the flash case, and lets the last check of the loop speak for
        // this case alone.
        fake::reset();
        support::Argv args(c.words);
        const UpdateParse p = parse_update_options(args.words());
        const UpdateOptions &o = p.options;
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.out, c.out);
        // The rank of the options decides, not their place on the line.
        EXPECT_EQ(selected_command(o), c.command);
        EXPECT_EQ(o.current_firmware_id, c.parsed.current_firmware_id);
        EXPECT_EQ(o.firmware_id, c.parsed.firmware_id);
        EXPECT_EQ(o.component_type, c.parsed.component_type);
        EXPECT_EQ(o.alloc_size, c.parsed.alloc_size);
        EXPECT_EQ(o.write_offset, c.parsed.write_offset);
        EXPECT_EQ(o.write_size, c.parsed.write_size);
        EXPECT_EQ(o.verify_offset, c.parsed.verify_offset);
        EXPECT_EQ(o.verify_size, c.parsed.verify_size);
        EXPECT_EQ(o.controller_id, c.parsed.controller_id);
        // Wrapping the array in a string compares the text up to its terminator rather than two
        // addresses.
        EXPECT_EQ(std::string(o.image_path), c.parsed.image_path);
        EXPECT_TRUE(fake::requests().empty()) << "the parser sends nothing";
    }
}

TEST_F(ParseTable, FlashWithMissingArgumentsLogsLine684Only) {
    char *argv[] = {const_cast<char *>("orvix-app"), const_cast<char *>("--FlashCompFWImage"),
                    const_cast<char *>("1"), nullptr};
    // Skips the program name and stops before the null pointer, leaving the option and one of its
    // four arguments.
    const UpdateParse p = parse_update_options(std::span<char *const>(argv + 1, 2));
    EXPECT_EQ(p.result, -1);
    // This message goes to the log alone, so the returned text stays empty; the other
    // missing-argument messages are returned.
    EXPECT_EQ(p.out, "");
    // Stops the test before element 0 of an empty list is read.
    ASSERT_EQ(fake::logs().size(), 1u);
    EXPECT_EQ(fake::logs()[0],
              "<130>[orvix_app:684]Please enter the FirmwareID, Component ID, Ctrl ID, size to "
              "allocate and image path\n");
}

struct NmCase {
    const char *name;
    std::vector<std::string> words;
    int result;
    std::string out;
    AppCommand command;
    // Stays 0 when the line is refused.
    uint8_t nm_command;
    // Its size is also the expected request length.
    std::vector<uint8_t> data;
};

// Yields count data words after the option and its command byte, so count + 2 words in all.
std::vector<std::string> nm_words(std::size_t count) {
    std::vector<std::string> words = {"--SendNMCommand", "2e"};
    for (std::size_t i = 0; i < count; ++i) {
        // Single digits read the same in base 10 and base 16, so nm_bytes can use i % 10 directly;
        // a word "10" would arrive as 0x10.
        words.push_back(std::to_string(i % 10));
    }
    return words;
}

// The bytes that the data words of nm_words(count) convert to, for the same count.
std::vector<uint8_t> nm_bytes(std::size_t count) {
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<uint8_t>(i % 10));
    }
    return bytes;
}

// After the command byte nothing is taken as an option any more: "--EnterFWUpdateMode" has no hex
// digits at its start and becomes the data byte 0x00. Options before it are still parsed, but the
// send is what gets selected. With 2049 data words the line is refused as a whole, so command byte
// and length both stay 0.
TEST_F(ParseTable, SendNMCommandTakesEveryWordAfterCmd) {
    const NmCase cases[] = {
        {"command and three bytes",
         {"--SendNMCommand", "2e", "57", "01", "00"},
         0,
         "",
         kCmdSendNm,
         0x2E,
         {0x57, 0x01, 0x00}},
        {"command alone", {"--SendNMCommand", "0x2e"}, 0, "", kCmdSendNm, 0x2E, {}},
        {"words after it are data, not options",
         {"--SendNMCommand", "2e", "--EnterFWUpdateMode", "ff"},
         0,
         "",
         kCmdSendNm,
         0x2E,
         {0x00, 0xFF}},
        {"data start after Cmd wherever the option stands",
         {"--FlashCompFWImage", "1", "2", "3", "/i", "--SendNMCommand", "d7", "0a", "0b"},
         0,
         "",
         kCmdSendNm,
         0xD7,
         {0x0A, 0x0B}},
        {"no command byte",
         {"--SendNMCommand"},
         -1,
         "Please enter the NM command byte Cmd\n",
         kCmdNone,
         0,
         {}},
        {"2048 data bytes fit", nm_words(2048), 0, "", kCmdSendNm, 0x2E, nm_bytes(2048)},
        {"2049 data bytes are refused",
         nm_words(2049),
         -1,
         "Too many request data bytes (2049), at most 2048\n",
         kCmdNone,
         0,
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        support::Argv args(c.words);
        const UpdateParse p = parse_update_options(args.words());
        const UpdateOptions &o = p.options;
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.out, c.out);
        EXPECT_EQ(selected_command(o), c.command);
        EXPECT_EQ(o.nm_command, c.nm_command);
        // Has to stop the case on a mismatch, because std::equal below reads as many request bytes
        // as the expected data has.
        ASSERT_EQ(o.nm_request_length, c.data.size());
        EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), o.nm_request));
    }
}

// The entry: usage, exit statuses, hand-over.
struct EntryRun {
    // What orvix_app_main returns: 255 for a line that the parser refuses with -1.
    int status;
    std::string out;
};

// Takes the words without a program name, so an empty list stands for a call with no arguments.
// Google Test allows one stdout capture at a time, so each run ends its own before returning.
EntryRun run_entry(std::vector<std::string> words) {
    support::Argv args(std::move(words));
    testing::internal::CaptureStdout();
    const int status = orvix_app_main(args.argc(), args.argv());
    return {status, testing::internal::GetCapturedStdout()};
}

class Entry : public ToolTest {
  protected:
    // Read when the fixture is built; the macro must expand to a string literal, as the file name
    // is joined to it at compile time.
    std::string usage = support::read_text(ORVIX_TOOL_GOLDEN "/usage.txt");
};

TEST_F(Entry, UsageTextIsTheTwentyThreeLines) {
    // An empty expected text would prove nothing, so the test stops here.
    ASSERT_FALSE(usage.empty());
    EXPECT_EQ(std::string(usage_text), usage);
    // No arguments at all is a request for help and ends with 0, unlike a refused line, which
    // prints the same text but ends with 255.
    const EntryRun run = run_entry({});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, usage);
    EXPECT_TRUE(fake::calls().empty());
}

// The first message has no line break of its own, so the usage text follows it directly. The
// incomplete flash option puts its message in the log, which leaves only the usage text on stdout.
TEST_F(Entry, RefusedCommandLinesPrintTheirMessageThenUsageAndExit255) {
    const struct {
        std::vector<std::string> words;
        std::string before_usage;
    } cases[] = {
        {{"--ExitFWUpdateMode"}, "Please enter the fimware ID"},
        {{"bogus"}, "Invalid options ( bogus ) \n"},
        {{"--SendNMCommand"}, "Please enter the NM command byte Cmd\n"},
        {{"--FlashCompFWImage", "1"}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words[0]);
        fake::reset();
        const EntryRun run = run_entry(c.words);
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.out, c.before_usage + usage);
        EXPECT_TRUE(fake::requests().empty());
    }
}

TEST_F(Entry, MixedRaidAndUpdateWordsEndInTheUpdateParser) {
    // The RAID parser refuses this line and may have printed its own words.
    const EntryRun run = run_entry({"--EnterFWUpdateMode", "--getCtrlArray", "1"});
    EXPECT_EQ(run.status, 255);
    const std::string tail = "Invalid options ( --getCtrlArray ) \n" + usage;
    // Without this stop the subtraction below would wrap around when the output is shorter than
    // the expected tail.
    ASSERT_GE(run.out.size(), tail.size());
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
    EXPECT_TRUE(fake::requests().empty());
}

// The exit status tells only whether the line was accepted. A failed send and a service status of
// 9 both end with 0, and only the printed text differs.
TEST_F(Entry, ACommandThatRanExitsZeroWhateverItsOutcome) {
    fake::answer_send({.rc = -1});
    EntryRun run = run_entry({"--EnterFWUpdateMode"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Error while entering into fimware update mode\n");

    // Needed so that the single request counted below is the exit request and not the earlier
    // enter.
    fake::reset();
    fake::answer_send({.status = 9});
    run = run_entry({"--ExitFWUpdateMode", "12"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "The Response status is 9\n");
    ASSERT_EQ(fake::requests().size(), 1u);
    // The ID 12 comes from the command line; no session was opened in this run.
    EXPECT_EQ(fake::requests()[0], support::record(2, 0, 0, 4, support::le32(12)));
}

TEST_F(Entry, OnlyTheCommandOfHighestPriorityRuns) {
    // Enter gets a usable ID, so a flash that wrongly ran would go on to further calls and show up
    // in the list below.
    fake::answer_send({.payload = {0x2A, 0, 0, 0}});
    const EntryRun run =
        run_entry({"--FlashCompFWImage", "1", "2", "3", "/nonexistent", "--EnterFWUpdateMode"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "\n Enter FW update mode, Firmware ID is 42 \n");
    // One send in total: the flash option was parsed, but neither its prepare call nor an exit
    // request may follow.
    EXPECT_EQ(fake::calls(), std::vector<std::string>{"send"});
}

TEST_F(Entry, EntryClearsStateLeftFromAnEarlierRun) {
    // The leftovers are planted in s, which is why the test calls run_tool with that state instead
    // of orvix_app_main.
    s.session.firmware_id = 77;
    std::memset(&s.response, 0xAB, sizeof s.response);
    // "x" converts to 0, so the exit request must carry 0; a 77 there would mean that the old
    // session's ID was used.
    support::Argv args({"--ExitFWUpdateMode", "x"});
    testing::internal::CaptureStdout();
    const int status = run_tool(s, args.argc(), args.argv());
    // Ends the capture; the text itself does not matter here.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    ASSERT_EQ(fake::requests().size(), 1u);
    EXPECT_EQ(fake::requests()[0], support::record(2, 0, 0, 4, support::le32(0)));
    // The planted 77 must be gone from the state as well, not just from the request.
    EXPECT_EQ(s.session.firmware_id, 0);
}

}  // namespace
