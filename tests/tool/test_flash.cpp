// The one-shot component flash: the 16 KiB piece loop, the order of the
// calls on every path, the image's deletion and the progress polling.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

using namespace orvix_app;
using namespace orvix_app::update;
using support::ToolTest;

namespace {

// Two fixtures drive the flash code against the queued answers in fake::platform: Pieces calls
// upload_image_pieces alone, Flash runs the whole flash_component. A test arranges an image file
// and the answers, runs once, then compares the recorded calls, requests, log lines and captured
// output. A reset drops the queued answers as well as the records, so it has to come before the
// answers of a case are queued. A complete upload deletes the image, so tables that get that far
// write a new one for each case.
constexpr const char *kPrepareOk = "\n Prepare firmware update SUCCESS !\n";
constexpr const char *kUploadOk = "\n Upload firmware image SUCCESS !\n";
constexpr const char *kStartOk = "\n Start firmware update task SUCCESS !\n";

// The run prints this line for ID 0 too, although it then stops, so
// NoSessionMeansNothingElseIsSent also expects it.
std::string enter_line(int id) {
    return "\n Enter FW update mode, Firmware ID is " + std::to_string(id) + " \n";
}

// True for a directory as well as a file, which the directory case below relies on; a failing stat
// of whatever cause counts as absent.
bool exists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The expected lengths, in call order, add up to size.
struct PieceCase {
    std::size_t size;
    std::vector<int32_t> lengths;
};

class Pieces : public ToolTest {
  protected:
    support::TempDir dir;
};

// A read of zero bytes ends the loop and is not handed on: 32768 bytes give two calls and no third
// of length 0, and an empty file gives no call yet still counts as success.
TEST_F(Pieces, SplitsIntoPiecesOf16KiBAndEndsOnAnEmptyRead) {
    const PieceCase cases[] = {
        {0, {}},
        {1, {1}},
        {100, {100}},
        {16384, {16384}},
        {16385, {16384, 1}},
        {32768, {16384, 16384}},
        {2 * 16384 + 100, {16384, 16384, 100}},
        {5 * 16384 + 3, {16384, 16384, 16384, 16384, 16384, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        // The recorded uploads pile up until a reset, so without it the pieces of the previous
        // size would be counted again.
        fake::reset();
        const std::vector<uint8_t> image = support::pattern(c.size);
        const std::string path = dir.file("img", image);
        EXPECT_EQ(upload_image_pieces(s, 9, 3, path.c_str()).error, nullptr);
        std::vector<int32_t> lengths;
        std::vector<uint8_t> received;
        for (const auto &u : fake::platform.uploads) {
            lengths.push_back(u.length);
            // Joining the pieces shows a wrong offset or a repeated piece, which the lengths alone
            // would not.
            received.insert(received.end(), u.bytes.begin(), u.bytes.end());
            EXPECT_EQ(u.firmware_id, 9);
            EXPECT_EQ(u.type, 3);
            EXPECT_EQ(u.group, 1);
        }
        EXPECT_EQ(lengths, c.lengths);
        EXPECT_EQ(received, image);
    }
}

TEST_F(Pieces, ARefusedPieceFailsTheUpload) {
    const std::string path = dir.file("img", support::pattern(2 * 16384 + 100));
    // The first piece is answered with 0 and the second with 4, so the last 100 bytes must never
    // be offered.
    fake::platform.upload_status = {0, 4};
    const UploadOutcome out = upload_image_pieces(s, 1, 1, path.c_str());
    EXPECT_STREQ(out.error, "status");
    EXPECT_EQ(out.status, 4);
    // Counts accepted bytes only: the refused second piece adds nothing to the first 16384.
    EXPECT_EQ(out.sent, 16384);
    EXPECT_EQ(fake::platform.uploads.size(), 2u);
}

// The hook is a plain function pointer and cannot capture anything, so the path reaches it through
// this variable, which must be set before the upload starts.
std::string shrink_path;
void shrink_after_first_piece(std::size_t index) {
    // Index 0 is the first upload; cutting the file later than this could leave nothing to cut
    // from the pieces still to be read.
    if (index == 0) {
        ASSERT_EQ(::truncate(shrink_path.c_str(), 20000), 0);
    }
}

TEST_F(Pieces, AnImageThatShrinksMidUploadFails) {
    shrink_path = dir.file("img", support::pattern(3 * 16384));
    fake::platform.after_upload = shrink_after_first_piece;
    // The upload starts with 49152 bytes but the reads end at 20000, and that shortfall is an
    // error even though each piece was accepted.
    EXPECT_STREQ(upload_image_pieces(s, 1, 1, shrink_path.c_str()).error, "incomplete");
    std::vector<int32_t> lengths;
    for (const auto &u : fake::platform.uploads) {
        lengths.push_back(u.length);
    }
    // The second piece is what the cut leaves, 3616 bytes.
    EXPECT_EQ(lengths, (std::vector<int32_t>{16384, 20000 - 16384}));
}

TEST_F(Pieces, AFifoASocketOrACharacterDeviceIsRefusedAsAnImageThatCannotBeOpened) {
    for (const auto &c : support::special_images(dir)) {
        SCOPED_TRACE(c.name);
        fake::reset();
        const UploadOutcome out = upload_image_pieces(s, 1, 1, c.path.c_str());
        EXPECT_STREQ(out.error, "open");
        EXPECT_TRUE(out.unreadable);
        EXPECT_EQ(out.fault.error, c.error);
        EXPECT_TRUE(c.is(out.fault.kind));
        EXPECT_EQ(fake::logs(), std::vector<std::string>{
                                    "<130>[orvix_app:329]APP::Error in opening the FWImage ..\n"});
        EXPECT_TRUE(fake::platform.uploads.empty());
    }
    // With a writer, a FIFO could be read; it is still no image.
    const std::string fifo = dir.path("fifo");
    const int writer = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    fake::reset();
    EXPECT_STREQ(upload_image_pieces(s, 1, 1, fifo.c_str()).error, "open");
    EXPECT_TRUE(fake::platform.uploads.empty());
    ::close(writer);
}

TEST_F(Pieces, ADirectoryIsNeverAnUploadedImage) {
    std::filesystem::create_directory(dir.path("d"));
    const UploadOutcome out = upload_image_pieces(s, 1, 1, dir.path("d").c_str());
    EXPECT_NE(out.error, nullptr);
    EXPECT_EQ(out.size, -1) << "a directory's seek position is no size";
    EXPECT_TRUE(out.unreadable);
    EXPECT_TRUE(S_ISDIR(out.fault.kind));
    EXPECT_NE(out.fault.error, 0) << "the system said why";
    EXPECT_TRUE(fake::platform.uploads.empty());
}

// Whole runs of the command.
struct FlashRun {
    std::string out;
    std::vector<std::string> calls;
};

// The members are public because the arrange functions in FailCase reach them through a plain
// Flash pointer, which protected access would refuse from a test's derived class.
class Flash : public ToolTest {
  public:
    support::TempDir dir;
    std::string image;
    UpdateOptions o{};

    void SetUp() override {
        // The base setup comes first, since a reset after the enter answer is queued would drop
        // it.
        ToolTest::SetUp();
        // 32868 bytes, which makes three pieces: 16384, 16384 and 100.
        image = dir.file("fw.bin", support::pattern(2 * 16384 + 100));
        o.component_type = 0x10A;  // goes out as 0x0A
        o.controller_id = 3;
        // Differs from the image's 32868 bytes, so the prepare arguments show that the size comes
        // from the option and not from the file.
        o.alloc_size = 40000;
        std::snprintf(o.image_path, sizeof o.image_path, "%s", image.c_str());
        // Only the enter answer is queued; the exit request gets the default status 0, hence the
        // closing status line of 0.
        fake::answer_send({.payload = {0x2A, 0, 0, 0}});  // enter: ID 42
    }

    // The returned calls reach back to the last reset, not to the start of this run, so a table
    // must reset before each case.
    FlashRun run() {
        testing::internal::CaptureStdout();
        flash_component(s, o);
        return {testing::internal::GetCapturedStdout(), fake::calls()};
    }

    // The last call is the exit request for the session.
    void expect_exit_last() {
        // Guards back() on an empty list; a failed ASSERT leaves only this helper, and the calling
        // test goes on.
        ASSERT_FALSE(fake::calls().empty());
        EXPECT_EQ(fake::calls().back(), "send");
        // The exit request must carry the ID 42 that the enter answer handed out.
        EXPECT_EQ(fake::requests().back(), support::record(2, 0, 0, 4, support::le32(42)));
        EXPECT_EQ(fake::requests().size(), 2u) << "enter and exit only";
    }
};

TEST_F(Flash, SuccessfulRunInOrder) {
    fake::platform.progress = {{0, 30}, {0, 70}, {0, 100}};
    const FlashRun r = run();
    EXPECT_EQ(r.out,
              enter_line(42) + kPrepareOk + kUploadOk + kStartOk + "The Response status is 0\n");
    // The wait follows a query even when that query reports 100, so three queries give three waits
    // before the exit request.
    const std::vector<std::string> want = {"send",     "prepare",  "upload",  "upload",   "upload",
                                           "start",    "progress", "sleep 3", "progress", "sleep 3",
                                           "progress", "sleep 3",  "send"};
    EXPECT_EQ(r.calls, want);
    EXPECT_FALSE(exists(image)) << "a completely uploaded image is deleted";
    EXPECT_EQ(support::first_difference(fake::requests()[0], support::record(1, 0, 0, 0)), "");
    expect_exit_last();
    // Arguments of the helper calls: firmware ID, type (low 8 bits), ...
    const std::vector<std::vector<int32_t>> args = {
        {42, 0x0A, 3, 40000, 1},  // prepare: ID, type, controller, size, group
        {42, 0x0A, 3, 1},         // start: ID, type, controller, group
        {42, 0x0A, 1, 1},         // progress: ID, type, query 1, group
        {42, 0x0A, 1, 1},        {42, 0x0A, 1, 1},
    };
    // Uploads are recorded apart from these arguments, so the loop below checks them separately.
    EXPECT_EQ(fake::platform.helper_args, args);
    for (const auto &u : fake::platform.uploads) {
        EXPECT_EQ(u.firmware_id, 42);
        EXPECT_EQ(u.type, 0x0A);
    }
    EXPECT_TRUE(fake::logs().empty());
    EXPECT_EQ(s.session.progress, 100);
}

struct FailCase {
    const char *name;
    // Runs after the case's reset and fresh image, so it can override the answers or the path.
    std::function<void(Flash *)> arrange;
    std::string out_after_enter;
    std::vector<std::string> logs;
    // Speaks of the fixture's own fw.bin, even when the options point to another path.
    bool image_left;
    // Counts the pieces offered, including a refused one.
    std::size_t uploads;
};

// The image goes as soon as all its pieces are accepted, so a refused start leaves no file, while
// a failure before that point keeps it.
TEST_F(Flash, EveryFailureLogsItsLineAndStillLeavesUpdateMode) {
    const std::string exit_line = "The Response status is 0\n";
    const std::string upload_fail = "<130>[orvix_app:396]\n Upload firmware image FAILURE...\n";
    const FailCase cases[] = {
        {"prepare refused",
         [](Flash *) { fake::platform.prepare_status = {6}; },
         exit_line,
         {"<130>[orvix_app:388]\n Prepare firmware update FAILURE...\n"},
         true,
         0},
        {"second of three pieces refused",
         [](Flash *) {
             fake::platform.upload_status = {0, 2};
         },
         kPrepareOk + exit_line,
         {upload_fail},
         true,
         2},
        {"start refused",
         [](Flash *) { fake::platform.start_status = {1}; },
         kPrepareOk + std::string(kUploadOk) + exit_line,
         {"<130>[orvix_app:409]\n Start firmware update task FAILURE...\n"},
         false,
         3},
        {"missing image",
         [](Flash *f) {
             // A path below a regular file cannot be opened, and fw.bin itself stays in place.
             std::snprintf(f->o.image_path, sizeof f->o.image_path, "%s/none", f->image.c_str());
         },
         kPrepareOk + exit_line,
         {"<130>[orvix_app:329]APP::Error in opening the FWImage ..\n", upload_fail},
         true,
         0},
        {"directory as image",
         [](Flash *f) {
             const std::string d = f->dir.path("dir.bin");
             std::filesystem::create_directory(d);
             std::snprintf(f->o.image_path, sizeof f->o.image_path, "%s", d.c_str());
         },
         kPrepareOk + exit_line,
         {},
         true,
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // This also drops the enter answer from SetUp, so it is queued again.
        fake::reset();
        fake::answer_send({.payload = {0x2A, 0, 0, 0}});
        // The refused start deletes the image and two cases redirect the path, so both are
        // restored for each case.
        image = dir.file("fw.bin", support::pattern(2 * 16384 + 100));
        std::snprintf(o.image_path, sizeof o.image_path, "%s", image.c_str());
        c.arrange(this);
        const FlashRun r = run();
        EXPECT_EQ(r.out, enter_line(42) + c.out_after_enter);
        if (std::string(c.name) == "directory as image") {
            // The seek or read error line depends on the file system; the
            // upload failure always follows.
            ASSERT_FALSE(fake::logs().empty());
            EXPECT_EQ(fake::logs().back(), upload_fail);
            EXPECT_TRUE(exists(o.image_path)) << "a directory is never removed";
        } else {
            EXPECT_EQ(fake::logs(), c.logs);
        }
        EXPECT_EQ(exists(image), c.image_left);
        EXPECT_EQ(fake::platform.uploads.size(), c.uploads);
        // Polling belongs to a started update only.
        EXPECT_EQ(fake::count("progress"), 0u);
        expect_exit_last();
    }
}

// ID 0 means no session: the enter line is printed, but no exit request follows because there is
// nothing to leave.
TEST_F(Flash, NoSessionMeansNothingElseIsSent) {
    const struct {
        const char *name;
        fake::SendAnswer enter;
        std::string out;
    } cases[] = {
        {"enter fails", {.rc = 1}, "Error while entering into fimware update mode\n"},
        {"service hands out ID 0", {.status = 0}, enter_line(0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        fake::answer_send(c.enter);
        const FlashRun r = run();
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.calls, std::vector<std::string>{"send"});
        EXPECT_TRUE(exists(image));
    }
}

struct PollCase {
    const char *name;
    std::deque<fake::ProgressAnswer> answers;
    // Log lines are shortened to "log" here; their text is checked by failure_logs.
    std::vector<std::string> calls;  // from the first progress query to exit
    std::size_t failure_logs;
};

// A value of 100 ends polling whatever the query's status, but only after the wait; 255 ends it
// without a wait and only when the status is 0. So {1, 255} is logged, waited on and followed by
// another query.
TEST_F(Flash, PollingEndsOn100AfterAWaitOrOn255AfterAGoodQuery) {
    const PollCase cases[] = {
        {"30, 70, 100",
         {{0, 30}, {0, 70}, {0, 100}},
         {"progress", "sleep 3", "progress", "sleep 3", "progress", "sleep 3", "send"},
         0},
        {"255 ends at once", {{0, 30}, {0, 255}}, {"progress", "sleep 3", "progress", "send"}, 0},
        {"a failed query is logged and polling goes on",
         {{1, 0}, {7, 0}, {0, 100}},
         {"progress", "log", "sleep 3", "progress", "log", "sleep 3", "progress", "sleep 3",
          "send"},
         2},
        {"255 from a failed query does not end it",
         {{1, 255}, {0, 100}},
         {"progress", "log", "sleep 3", "progress", "sleep 3", "send"},
         1},
        {"100 from a failed query ends it after the wait",
         {{1, 100}},
         {"progress", "log", "sleep 3", "send"},
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        // The state keeps the last progress value, such as 100, so it is cleared along with the
        // doubles.
        clear_state(s);
        fake::answer_send({.payload = {0x2A, 0, 0, 0}});
        o.component_type = 1;
        image = dir.file("fw.bin", support::pattern(10));
        std::snprintf(o.image_path, sizeof o.image_path, "%s", image.c_str());
        fake::platform.progress = c.answers;
        run();
        std::vector<std::string> calls;
        bool polling = false;
        for (const std::string &call : fake::calls()) {
            // Stays true from the first query on, which drops the enter, prepare, upload and start
            // calls but keeps the exit request.
            polling = polling || call == "progress";
            if (polling) {
                calls.push_back(call.rfind("log ", 0) == 0 ? "log" : call);
            }
        }
        EXPECT_EQ(calls, c.calls);
        std::size_t failures = 0;
        for (const auto &line : fake::logs()) {
            // Compares the whole line, so another log line would show up in calls without being
            // counted here.
            failures += line == "<130>[orvix_app:427]\n Get update progress FAILURE...\n" ? 1 : 0;
        }
        EXPECT_EQ(failures, c.failure_logs);
        expect_exit_last();
    }
}

}  // namespace
