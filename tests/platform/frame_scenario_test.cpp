// Framing, hex text and the scenario loader.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include <string>
#include <vector>

#include "frame.h"
#include "scenario.h"
#include "test_util.h"

namespace {

// The body size is the index of the last non-zero byte plus one, but never below the 10 header
// bytes: byte 3 still gives 10, byte 10 gives 11 and byte 65547 gives 65548.
TEST(Frame, BodyKeepsHeaderAndPayloadUpToLastNonZeroByte) {
    struct Case {
        std::size_t nonzero_at;  // record byte set to 1, or 0 for none
        std::size_t body;
    };
    const Case cases[] = {
        {0, 10},                   // all zero: the header alone
        {3, 10},                   // the reserved byte is header
        {10, 11},                  // first payload byte
        {15, 16}, {65547, 65548},  // the last payload byte forces the whole record
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> record(ORVIX_FRAME_RECORD_SIZE, 0);
        if (c.nonzero_at != 0) {
            record[c.nonzero_at] = 1;
        }
        EXPECT_EQ(orvix_frame_body_size(record.data()), c.body) << "byte " << c.nonzero_at;
    }
    // The zero run is skipped in chunks: every last byte position at both
    // ends and around the chunk edges counts.
    std::vector<uint8_t> record(ORVIX_FRAME_RECORD_SIZE, 0);
    for (std::size_t at = 0; at < ORVIX_FRAME_RECORD_SIZE; ++at) {
        // Trying every position would refill the large record too often. Positions 0 to 300 and
        // the last 300 are all tried, and in between only multiples of 61, an odd step that keeps
        // shifting against chunks of a power-of-two size.
        if (at > 300 && at + 300 < ORVIX_FRAME_RECORD_SIZE && at % 61 != 0) {
            continue;
        }
        record.assign(ORVIX_FRAME_RECORD_SIZE, 0);
        record[at] = 0x80;
        // At position 0 this overwrites the same byte, which stays non-zero, so the expected size
        // is still 10.
        record[at / 2] = 1;  // an earlier non-zero byte changes nothing
        EXPECT_EQ(orvix_frame_body_size(record.data()), std::max<std::size_t>(at + 1, 10)) << at;
    }
}

TEST(Frame, EncodedFrameRebuildsTheSameRecord) {
    std::vector<uint8_t> record(ORVIX_FRAME_RECORD_SIZE, 0);
    record[0] = 2;
    record[8] = 70;           // length says 70 ...
    record[10 + 200] = 0x5a;  // ... yet a byte far beyond it is carried too
    std::vector<uint8_t> frame(ORVIX_FRAME_MAX);
    std::size_t size = orvix_frame_encode(record.data(), frame.data());
    // The last non-zero byte is 210, so the body is 211 bytes and follows an 8-byte frame header.
    // Going by the length field of 70 would give 80 and lose the 0x5a.
    ASSERT_EQ(size, 8u + 211u);
    std::size_t body = orvix_frame_check_header(frame.data());
    ASSERT_EQ(body, 211u);
    std::vector<uint8_t> rebuilt(ORVIX_FRAME_RECORD_SIZE, 0);
    // Only the carried bytes are copied into a zeroed record, so equality shows that encoding
    // dropped nothing but trailing zeros.
    std::copy(frame.begin() + 8, frame.begin() + 8 + static_cast<long>(body), rebuilt.begin());
    EXPECT_EQ(rebuilt, record);
}

TEST(Frame, HeaderCheckRefusesForeignMagicAndImpossibleSizes) {
    struct Case {
        std::vector<uint8_t> header;
        std::size_t body;
    };
    // Four magic bytes are followed by the body size, lowest byte first: 0x0c, 0, 1, 0 is 65536 +
    // 12 = 65548, the largest accepted. One more is refused, and so is 9, which is shorter than a
    // record header. A refusal is reported as body 0.
    const Case cases[] = {
        {{'O', 'V', 'X', '1', 10, 0, 0, 0}, 10},
        {{'O', 'V', 'X', '1', 0x0c, 0x00, 0x01, 0x00}, 65548},
        {{'O', 'V', 'X', '1', 9, 0, 0, 0}, 0},
        {{'O', 'V', 'X', '1', 0x0d, 0x00, 0x01, 0x00}, 0},
        {{'O', 'V', 'X', '1', 0xff, 0xff, 0xff, 0xff}, 0},
        {{'O', 'V', 'X', '2', 10, 0, 0, 0}, 0},
        {{'G', 'E', 'T', ' ', '/', ' ', 'H', 'T'}, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(orvix_frame_check_header(c.header.data()), c.body);
    }
}

TEST(Hex, ParsesPairsWithOptionalBlanks) {
    using Bytes = std::vector<uint8_t>;
    EXPECT_EQ(simd::parse_hex("00 57 01"), Bytes({0x00, 0x57, 0x01}));
    EXPECT_EQ(simd::parse_hex("C1"), Bytes({0xc1}));
    EXPECT_EQ(simd::parse_hex("0a0B"), Bytes({0x0a, 0x0b}));
    EXPECT_EQ(simd::parse_hex(""), Bytes());
    // Blanks may stand between pairs but not inside one, so "5 7" fails although it has two
    // digits. An odd digit and a 0x prefix fail too.
    for (const char *bad : {"0", "0 57", "zz", "0x57", "5 7"}) {
        EXPECT_FALSE(simd::parse_hex(bad).has_value()) << bad;
    }
    const uint8_t bytes[] = {0x00, 0xab, 0x7f};
    // The output is lower case without blanks, whatever spelling the parser accepts.
    EXPECT_EQ(simd::to_hex(bytes), "00ab7f");
}

struct BadScenario {
    const char *text;
    // A JSON Pointer to the faulty place; the empty string means the document root.
    const char *pointer;
    const char *message;  // a fragment of what is wrong
};

// GoogleTest finds this overload through the argument's namespace and prints the JSON text as the
// parameter; otherwise it would dump the raw bytes of the struct.
void PrintTo(const BadScenario &c, std::ostream *out) { *out << c.text; }

class ScenarioErrors : public ::testing::TestWithParam<BadScenario> {};

// Each case must throw. The pointer has to match exactly, while the message only has to contain
// the fragment, so its wording can grow without touching the table.
TEST_P(ScenarioErrors, NamePlaceAndFault) {
    const BadScenario &c = GetParam();
    try {
        simd::parse_scenario(nlohmann::json::parse(c.text));
        FAIL() << "accepted " << c.text;
    } catch (const simd::ScenarioError &e) {
        EXPECT_EQ(e.pointer, c.pointer) << c.text;
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
            << c.text << " gave: " << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Loader, ScenarioErrors,
    ::testing::Values(
        BadScenario{"[]", "", "expected an object, found array"},
        BadScenario{R"({"componets": []})", "/componets", "unknown key \"componets\""},
        BadScenario{R"({"a/b~c": 1})", "/a~1b~0c", "unknown key"},
        BadScenario{R"({"components": {}})", "/components", "expected an array"},
        BadScenario{R"({"components": [{"type": 300}]})", "/components/0/type",
                    "from 0 to 255, found 300"},
        BadScenario{R"({"components": [{"type": -1}]})", "/components/0/type", "found -1"},
        BadScenario{R"({"components": [{"name": "x"}]})", "/components/0", "missing key \"type\""},
        BadScenario{R"({"components": [{"type": 1}, {"type": 1}]})", "/components/1/type",
                    "listed twice"},
        BadScenario{R"({"components": [{"type": 1, "max_size": 1.5}]})", "/components/0/max_size",
                    "found number"},
        BadScenario{R"({"components": [{"type": 1, "max_size": 10, "sizes": [4, 11]}]})",
                    "/components/0/sizes/1", "from 1 to 10"},
        BadScenario{R"({"components": [{"type": 1, "sizes": []}]})", "/components/0/sizes",
                    "at least one"},
        BadScenario{R"({"components": [{"type": 1, "mtd": ""}]})", "/components/0/mtd",
                    "the name of an MTD device"},
        BadScenario{R"({"components": [{"type": 1, "mtd": 5}]})", "/components/0/mtd",
                    "expected a string, found number"},
        BadScenario{R"({"progress_steps": 0})", "/progress_steps", "from 1 to 1000"},
        BadScenario{R"({"first_firmware_id": 0})", "/first_firmware_id", "from 1"},
        BadScenario{R"({"faults": {"refuse_prepare": 1}})", "/faults/refuse_prepare",
                    "true or false"},
        BadScenario{R"({"faults": {"refuse_piece": 0}})", "/faults/refuse_piece", "from 1"},
        BadScenario{R"({"faults": {"progress_stuck_at": 100}})", "/faults/progress_stuck_at",
                    "from 0 to 99"},
        BadScenario{R"({"faults": {"failing_progress_queries": [1, "2"]}})",
                    "/faults/failing_progress_queries/1", "found string"},
        BadScenario{R"({"faults": {"drop": [{"command": 1, "when": 2}]}})", "/faults/drop/0/when",
                    "unknown key"},
        BadScenario{R"({"faults": {"drop": [{"target": 1}]}})", "/faults/drop/0",
                    "missing key \"command\""},
        BadScenario{R"({"me": [{"command": 46}]})", "/me/0", "missing key \"response\""},
        BadScenario{R"({"me": [{"command": 46, "response": "0 57"}]})", "/me/0/response",
                    "hexadecimal"},
        BadScenario{R"({"me": [{"command": 46, "response": ""}]})", "/me/0/response",
                    "1 to 2048 bytes, found 0"},
        BadScenario{R"({"me": [{"command": 256, "response": "00"}]})", "/me/0/command",
                    "0 to 255"}));

// With no components listed, any_component is on; listing some turns it off, as the next test
// checks.
TEST(Scenario, DefaultsAcceptEveryComponent) {
    simd::Scenario s = simd::parse_scenario(nlohmann::json::object());
    EXPECT_TRUE(s.any_component);
    EXPECT_EQ(s.first_firmware_id, 1);
    EXPECT_EQ(s.progress_steps, 3);
    EXPECT_TRUE(s.raid.is_null());
}

// The top-level value stands after the components in the text and must still reach them: the first
// component takes 5, while the second keeps its own 9.
TEST(Scenario, ComponentsInheritTheTopLevelProgressSteps) {
    simd::Scenario s = simd::parse_scenario(nlohmann::json::parse(
        R"({"components": [{"type": 1}, {"type": 2, "progress_steps": 9}], "progress_steps": 5})"));
    ASSERT_EQ(s.components.size(), 2u);
    EXPECT_EQ(s.components[0].progress_steps, 5);
    EXPECT_EQ(s.components[1].progress_steps, 9);
    EXPECT_FALSE(s.any_component);
}

// Keeps the shipped example loadable and non-trivial. The fuzz test runs on the same file and
// needs its components and its RAID section.
TEST(Scenario, TheExampleFileLoads) {
    simd::Scenario s =
        simd::load_scenario_file(std::string(ORVIX_SOURCE_DIR) + "/examples/sim-bmc.json");
    EXPECT_FALSE(s.components.empty());
    EXPECT_FALSE(s.me.empty());
    EXPECT_TRUE(s.raid.is_object());
}

// Faults of the file as a whole have no place inside the document, so each must come with an empty
// pointer and the reason in the message.
TEST(Scenario, FileFaultsAreReportedAtTheRoot) {
    testutil::TempDir dir;
    // The comma before the closing brace is the first syntax error and sits on the third line of
    // the text.
    testutil::write_file(dir.file("broken.json"), "{\n  \"components\": [\n    {\"type\": 1,}\n");
    struct Case {
        std::string path;
        const char *message;
    };
    // 1e400 is valid JSON syntax but beyond the range of a double, which ends near 1.8e308.
    testutil::write_file(dir.file("huge.json"), "{\"progress_steps\": 1e400}");
    // 600 nested arrays are well-formed, so the parser has to get through them; the complaint is
    // then about the outermost type.
    testutil::write_file(dir.file("deep.json"), std::string(600, '[') + std::string(600, ']'));
    // On Linux a directory can be opened for reading and fails only at the read, so the loader has
    // to report both kinds of failure.
    ASSERT_EQ(::mkdir(dir.file("a-directory").c_str(), 0700), 0);
    const Case cases[] = {{dir.file("missing.json"), "cannot be read: No such file or directory"},
                          {dir.file("a-directory"), "cannot be read: Is a directory"},
                          {dir.file("broken.json"), "line 3"},
                          {dir.file("huge.json"), "number overflow"},
                          {dir.file("deep.json"), "expected an object"}};
    for (const Case &c : cases) {
        try {
            simd::load_scenario_file(c.path);
            FAIL() << c.path;
        } catch (const simd::ScenarioError &e) {
            EXPECT_EQ(e.pointer, "");
            std::string what = e.what();
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
            // The JSON library puts its own exception name in front of its messages; the loader
            // must not pass that on to the user.
            EXPECT_EQ(what.find("json.exception"), std::string::npos) << what;
        }
    }
}

}  // namespace
