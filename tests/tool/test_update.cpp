// Requests of the update-mode commands, their printed lines and the 64-byte
// upload loop.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "test_support.h"

using namespace orvix_app;
using namespace orvix_app::update;
using support::cat;
using support::le32;
using support::record;
using support::ToolTest;

namespace {

// Copies the whole record, so the size check in first_difference() also proves that the struct is
// as large as the bytes record() builds.
std::vector<uint8_t> bytes_of(const ComponentMessage &m) {
    const uint8_t *b = record_bytes(&m);
    return std::vector<uint8_t>(b, b + sizeof m);
}

// One encoder call and the complete record it must leave behind.
struct EncodeCase {
    const char *name;
    std::function<void(ComponentMessage *)> build;
    std::vector<uint8_t> want;
};

TEST(Encoders, EveryRequestIsExactlyItsFieldsAndZeroElsewhere) {
    // Four different bytes, so a swapped byte order cannot go unnoticed.
    const int32_t id = 0x12345678;
    // Several targets are wider than the one byte they get in the record, and only the low byte
    // remains: 258 becomes 2, 0x1FF becomes 0xFF and 256 becomes 0.
    const EncodeCase cases[] = {
        {"enter", [](ComponentMessage *m) { encode_enter_request(m); }, record(1, 0, 0, 0)},
        {"exit", [&](ComponentMessage *m) { encode_exit_request(m, id); },
         record(2, 0, 0, 4, le32(id))},
        {"exit with a negative id", [](ComponentMessage *m) { encode_exit_request(m, -2); },
         record(2, 0, 0, 4, {0xFE, 0xFF, 0xFF, 0xFF})},
        {"prepare", [&](ComponentMessage *m) { encode_prepare_request(m, id, 258, -1); },
         record(1, 2, 1, 8, cat({le32(id), le32(-1)}))},
        {"upload header", [&](ComponentMessage *m) { encode_upload_request(m, id, 0x1FF); },
         record(2, 0xFF, 1, 70, cat({le32(id), {64, 0}}))},
        {"start", [&](ComponentMessage *m) { encode_start_request(m, id, 7, 0x100, 0x20000); },
         record(3, 7, 1, 12, cat({le32(id), le32(0x100), le32(0x20000)}))},
        {"verify", [&](ComponentMessage *m) { encode_verify_request(m, id, 256, 1, 2); },
         record(4, 0, 1, 12, cat({le32(id), le32(1), le32(2)}))},
        {"activate", [&](ComponentMessage *m) { encode_activate_request(m, id, 65); },
         record(5, 65, 1, 4, le32(id))},
    };
    // Static because a record of 64 KiB is large for the stack.
    static ComponentMessage m;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(&m, 0xA5, sizeof m);  // the builder must clear what it does not set
        c.build(&m);
        EXPECT_EQ(support::first_difference(bytes_of(m), c.want), "");
    }
}

struct CommandCase {
    const char *name;
    std::function<void()> run;
    // A nonzero rc means the send itself failed; status is what the service replied to a send that
    // worked.
    fake::SendAnswer answer;
    const char *error;  // what the run's outcome names as failed, "" for none
    std::string out;
    std::vector<uint8_t> request;
};

class Commands : public ToolTest {};

// The two kinds of failure look different. A nonzero status still prints the normal line and sets
// the outcome to "status", while a nonzero rc, 1 or -1, prints the command's error line instead
// and gives "send". Output is compared exactly, including blanks and line ends.
TEST_F(Commands, EachSendsOneRequestAndPrintsItsFixedLines) {
    const CommandCase cases[] = {
        {"enter",
         [this] { return enter_update_mode(s); },
         {.status = 7, .payload = {0x2A, 0, 0, 0}},
         "status",
         "\n Enter FW update mode, Firmware ID is 42 \n",
         record(1, 0, 0, 0)},
        {"enter, negative id",
         [this] { return enter_update_mode(s); },
         {.payload = {0xFF, 0xFF, 0xFF, 0xFF}},
         "",
         "\n Enter FW update mode, Firmware ID is -1 \n",
         record(1, 0, 0, 0)},
        {"enter fails",
         [this] { return enter_update_mode(s); },
         {.rc = 1},
         "send",
         "Error while entering into fimware update mode\n",
         record(1, 0, 0, 0)},
        {"exit",
         [this] { return exit_update_mode(s, 5); },
         {.status = -3},
         "status",
         "The Response status is -3\n",
         record(2, 0, 0, 4, le32(5))},
        {"exit fails",
         [this] { return exit_update_mode(s, 5); },
         {.rc = -1},
         "send",
         "Error while exiting into fimware update mode\n",
         record(2, 0, 0, 4, le32(5))},
        {"prepare",
         [this] { return prepare_update(s, 3, 4, 4096); },
         {.status = 2},
         "status",
         "The Response status is 2 ",
         record(1, 4, 1, 8, cat({le32(3), le32(4096)}))},
        {"prepare fails",
         [this] { return prepare_update(s, 3, 4, 4096); },
         {.rc = 1},
         "send",
         "APP :: Error while Preparing for Firmware Update..\n",
         record(1, 4, 1, 8, cat({le32(3), le32(4096)}))},
        {"start",
         [this] { return start_update(s, 3, 4, 16, 32); },
         {},
         "",
         "The Response status is 0 ",
         record(3, 4, 1, 12, cat({le32(3), le32(16), le32(32)}))},
        {"start fails",
         [this] { return start_update(s, 3, 4, 16, 32); },
         {.rc = 1},
         "send",
         "APP :: Error while Updating the Firmware Image..\n",
         record(3, 4, 1, 12, cat({le32(3), le32(16), le32(32)}))},
        {"verify",
         [this] { return verify_update(s, 3, 4, 16, 32); },
         {.status = 1},
         "status",
         "The Response status is 1 ",
         record(4, 4, 1, 12, cat({le32(3), le32(16), le32(32)}))},
        {"verify fails",
         [this] { return verify_update(s, 3, 4, 16, 32); },
         {.rc = 1},
         "send",
         "APP :: Error while Verifying the Firmware Image..\n",
         record(4, 4, 1, 12, cat({le32(3), le32(16), le32(32)}))},
        {"activate",
         [this] { return activate_image(s, 3, 4); },
         {},
         "",
         "The Response status is 0 ",
         record(5, 4, 1, 4, le32(3))},
        {"activate fails",
         [this] { return activate_image(s, 3, 4); },
         {.rc = 1},
         "send",
         "APP :: Error while activating  the Firmware Image..\n",
         record(5, 4, 1, 4, le32(3))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once per test and not per case, so the fake is cleared here; otherwise the
        // requests of earlier cases would add up and break the count of one.
        fake::reset();
        fake::answer_send(c.answer);
        // A fresh report per case, because the outcome names what failed first and would carry
        // over.
        new_report();
        testing::internal::CaptureStdout();
        c.run();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(error(), c.error);
        // Fatal on a mismatch, since the next line indexes the first request.
        ASSERT_EQ(fake::requests().size(), 1u);
        EXPECT_EQ(support::first_difference(fake::requests()[0], c.request), "");
        // A single entry shows that a command is sent once, with 60 as its timeout, and is not
        // tried again after a failure.
        EXPECT_EQ(fake::timeouts(), std::vector<int>{60});
    }
}

TEST_F(Commands, EnterKeepsTheIdInTheSessionOnlyWhenTheServiceAnswered) {
    // Status 5 is a refusal, yet the id is still taken from the payload: 2A 00 00 00 is 42.
    fake::answer_send({.status = 5, .payload = {0x2A, 0, 0, 0}});
    testing::internal::CaptureStdout();
    enter_update_mode(s);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s.session.firmware_id, 42);

    // Clears the 42 from the first half, so that the 0 expected below can only come from the
    // failed send leaving the id alone.
    clear_state(s);
    fake::answer_send({.rc = 1});
    testing::internal::CaptureStdout();
    enter_update_mode(s);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s.session.firmware_id, 0) << "a failed send's response is never read";
}

// The 64-byte upload.
struct UploadCase {
    const char *name;
    std::size_t size;
    // Used in order, one per send. With an empty list the fake's default applies, which these
    // cases expect to be status 0.
    std::deque<fake::SendAnswer> answers;
    const char *error;
    std::string out;
    // Counts attempts, so a piece whose send fails is included.
    std::size_t pieces_sent;
};

class Upload64 : public ToolTest {
  protected:
    // Made anew for each test and removed with its images afterwards.
    support::TempDir dir;
};

// The number of pieces is the size divided by 64, rounded down: 63 gives 0, 100 gives 1 and leaves
// out 36 bytes, 128 gives 2. A dropped tail is not reported as an error.
TEST_F(Upload64, SendsWholePiecesOnlyAndStopsOnABadStatus) {
    // Has no line end, so the next iteration's text follows on the same line.
    const std::string s0 = "The Response status is 0 ";
    const UploadCase cases[] = {
        {"63 bytes: nothing at all", 63, {}, "", "", 0},
        {"empty image", 0, {}, "", "", 0},
        {"100 bytes: one piece, the tail is dropped", 100, {}, "", "In iteration 0 \n" + s0, 1},
        {"128 bytes: two pieces",
         128,
         {},
         "",
         "In iteration 0 \n" + s0 + "In iteration 1 \n" + s0,
         2},
        {"status 5 on the first of three pieces",
         192,
         {{.status = 5}},
         "status",
         "In iteration 0 \nThe Response status is 5 Error in uploading the image \n",
         1},
        {"send failure on the second piece",
         192,
         {{}, {.rc = 1}},
         "send",
         "In iteration 0 \n" + s0 +
             "In iteration 1 \nAPP :: Error while Uploading for Firmware Update..\n",
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        for (const fake::SendAnswer &answer : c.answers) {
            fake::answer_send(answer);
        }
        const std::vector<uint8_t> image = support::pattern(c.size);
        // All cases share one file name; each write replaces the image of the case before.
        const std::string path = dir.file("img", image);
        new_report();
        testing::internal::CaptureStdout();
        // The target 0x102 does not fit in a byte, so the records below carry 0x02.
        upload_image(s, 0x0A0B0C0D, 0x102, path.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(error(), c.error);
        ASSERT_EQ(fake::requests().size(), c.pieces_sent);
        for (std::size_t i = 0; i < c.pieces_sent; ++i) {
            // Piece i covers bytes i * 64 up to i * 64 + 63 of the image, so piece 1 starts at
            // byte 64.
            std::vector<uint8_t> piece(image.begin() + static_cast<long>(i * 64),
                                       image.begin() + static_cast<long>(i * 64 + 64));
            // The length 70 is 4 bytes of id, 2 bytes of piece size (64, low byte first) and 64
            // bytes of data.
            const auto want = record(2, 0x02, 1, 70, cat({le32(0x0A0B0C0D), {64, 0}, piece}));
            EXPECT_EQ(support::first_difference(fake::requests()[i], want), "") << "piece " << i;
        }
    }
}

TEST_F(Upload64, AnImageThatCannotBeOpenedSendsNothing) {
    new_report();
    testing::internal::CaptureStdout();
    // path() creates no file, so the open fails before anything reaches the fake.
    upload_image(s, 1, 1, dir.path("missing").c_str());
    EXPECT_EQ(error(), "open");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "APP::Error in opening the FWImage ..\n");
    EXPECT_TRUE(fake::calls().empty());
}

// The hook receives only the index of the send, so it finds the file through this variable.
std::string shrink_path;
void shrink_after_first_piece(std::size_t index) {
    if (index == 0) {
        // 100 bytes leave one whole piece and 36 bytes of the next, so a read that reaches the new
        // end comes up short.
        ASSERT_EQ(::truncate(shrink_path.c_str(), 100), 0);
    }
}

TEST_F(Upload64, AShortReadEndsTheUploadWithItsLine) {
    // Larger than any stdio buffer, so a later piece really meets the new end.
    shrink_path = dir.file("img", support::pattern(1024 * 64));
    fake::after_send(shrink_after_first_piece);
    new_report();
    testing::internal::CaptureStdout();
    upload_image(s, 1, 1, shrink_path.c_str());
    EXPECT_EQ(error(), "read");
    const std::string out = testing::internal::GetCapturedStdout();
    // How many pieces go out depends on how much stdio had buffered before the file shrank. The
    // test therefore only requires at least one and fewer than the 1024 of the full image.
    const std::size_t sent = fake::requests().size();
    ASSERT_GE(sent, 1u);
    EXPECT_LT(sent, 1024u);
    // The iteration line is printed before the read, so the failing piece has its number shown but
    // is never sent. If 64 pieces went out, numbered 0 to 63, the last line names iteration 64.
    const std::string tail = "The Response status is 0 In iteration " + std::to_string(sent) +
                             " \nAPP :: Reading Error in " + shrink_path + "....\n ";
    // Checked first because the sizes are unsigned and the subtraction below would wrap on a
    // shorter output.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST_F(Upload64, AFifoASocketOrACharacterDeviceIsRefusedAsAnImageThatCannotBeOpened) {
    for (const auto &c : support::special_images(dir)) {
        SCOPED_TRACE(c.name);
        fake::reset();
        new_report();
        testing::internal::CaptureStdout();
        upload_image(s, 1, 1, c.path.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "APP::Error in opening the FWImage ..\n");
        EXPECT_EQ(error(), "open");
        EXPECT_TRUE(fake::calls().empty());
    }
}

// One renderer per run: a text run builds no JSON member and a JSON run
// prints no text, whatever the command and however it ends.
TEST_F(Commands, ARunRendersItsAnswersOnlyTheWayItChose) {
    support::TempDir dir;
    // 130 bytes make two pieces, with 2 bytes left over.
    const std::string image = dir.file("img", support::pattern(130));
    const struct {
        const char *name;
        std::function<void()> run;
        const char *script;  // "nm" for an ME answer, else the send answer's status
    } cases[] = {
        {"enter", [this] { enter_update_mode(s); }, ""},
        {"prepare refused", [this] { prepare_update(s, 1, 2, 3); }, "5"},
        {"upload", [&] { upload_image(s, 1, 2, image.c_str()); }, ""},
        {"ME answer", [this] { send_nm_command(s, UpdateOptions{}); }, "nm"},
        {"one-shot flash",
         [&] {
             UpdateOptions o{};
             const std::string path = dir.file("flash", support::pattern(100));
             // image_path is a fixed array; snprintf stays within it and always terminates the
             // text.
             std::snprintf(o.image_path, sizeof o.image_path, "%s", path.c_str());
             flash_component(s, o);
         },
         ""},
    };
    for (const auto &c : cases) {
        // Each command runs once per mode with the same arguments. Only the report attached to s
        // differs, so the choice of output has to come from there.
        for (const bool json : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (json ? ", JSON" : ", text"));
            fake::reset();
            // Set for each case, whatever its script says.
            fake::platform.nm_answer = {.rc = 0, .bytes = {0x00, 0x12}, .length = 2};
            // Three answers are queued for every case, though a command such as enter sends only
            // one request. The payload gives the firmware id 42 to a command that reads it.
            for (int i = 0; i < 3; ++i) {
                fake::answer_send(
                    {.status = std::string(c.script) == "5" ? 5 : 0, .payload = {0x2A, 0, 0, 0}});
            }
            new_report(json);
            testing::internal::CaptureStdout();
            c.run();
            const std::string out = testing::internal::GetCapturedStdout();
            if (json) {
                EXPECT_EQ(out, "");
                // Silence alone would also fit a run that did nothing, so the answer must be found
                // in the report's data.
                EXPECT_NE(report_->data.text(), "");
            } else {
                EXPECT_NE(out, "");
                EXPECT_EQ(report_->data.text(), "") << "no JSON built in a text run";
            }
        }
    }
}

}  // namespace

// The names the JSON gives are the C library's own.
TEST(ImageFault, ErrnoNamesAreTheSystemsNames) {
    for (int code = 1; code < 200; ++code) {
        if (const char *name = errno_name(code)) {
            EXPECT_STREQ(name, strerrorname_np(code)) << code;
        }
    }
    EXPECT_NE(errno_name(ENOENT), nullptr);
    EXPECT_EQ(errno_name(0), nullptr);
}
