// The simulated service's decisions, without sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "flash_double.h"
#include "service.h"
#include "sim_codes.h"
#include "test_util.h"

namespace {

using testutil::put32;

// One request record under construction.
struct Req {
    // Starts zeroed at full record size, so fields a test leaves out read as 0. The setters below
    // write into this fixed buffer and do not grow it, so offset and data must fit in it.
    std::vector<uint8_t> record = std::vector<uint8_t>(simd::kRecordSize, 0);
    // Lays out the header byte by byte: command at 0 and 1, low byte first, target at 2, status at
    // 4, length at 8 and 9, payload from 10 on. `length` is stored as given and not derived from
    // the payload, which lets a test send a record whose length disagrees with its content.
    Req(uint16_t command, uint8_t target, int32_t status, uint16_t length) {
        record[0] = static_cast<uint8_t>(command);
        record[1] = static_cast<uint8_t>(command >> 8);
        record[2] = target;
        put32(record, 4, status);
        record[8] = static_cast<uint8_t>(length);
        record[9] = static_cast<uint8_t>(length >> 8);
    }
    // Offsets count from the start of the payload, not of the record: i32(4, v) fills record bytes
    // 14 to 17. Returning *this lets a whole request be built in one expression.
    Req &i32(std::size_t at, int32_t v) {
        put32(record, 10 + at, v);
        return *this;
    }
    Req &u16(std::size_t at, uint16_t v) {
        record[10 + at] = static_cast<uint8_t>(v);
        record[10 + at + 1] = static_cast<uint8_t>(v >> 8);
        return *this;
    }
    Req &bytes(std::size_t at, const std::vector<uint8_t> &b) {
        // There is no bounds check here: 10 + at + b.size() must not exceed the record size.
        std::copy(b.begin(), b.end(), record.begin() + 10 + static_cast<long>(at));
        return *this;
    }
};

struct Answer {
    simd::Outcome outcome;
    int32_t status;
    uint16_t length;
    std::vector<uint8_t> data;
    // Reads the first four data bytes whatever the status was. On a refusal that wrote nothing
    // this gives 0, because send() hands the service a zeroed buffer.
    int32_t value() const { return testutil::get32(data.data()); }
};

class ServiceTest : public ::testing::Test {
  protected:
    // Can be called again within a test to swap in a service with another scenario. Sessions of
    // the previous service are gone then, but the directory stays the same.
    void start(const char *scenario = "{}", simd::SessionLimits limits = {}) {
        service_ = std::make_unique<simd::Service>(
            simd::parse_scenario(nlohmann::json::parse(scenario)), dir_.path(), limits);
    }
    // Passes one record through decoding and handling as the server would. The response works on
    // the local `data` buffer, so whatever the service writes there is what the Answer carries
    // back.
    Answer send(const Req &r) {
        simd::Request request = simd::decode_request(r.record);
        std::vector<uint8_t> data(simd::kDataSize, 0);
        simd::Response response;
        response.data = data;
        // The buffer must be attached to the response before this call, since handle() writes the
        // answer's data through it.
        simd::Outcome outcome = service_->handle(request, response);
        // The server sends the answer's zero tail only up to `reach`: a byte
        // written past it would never reach the client.
        std::size_t reach = std::min(response.reach, data.size());
        EXPECT_TRUE(std::all_of(data.begin() + static_cast<std::ptrdiff_t>(reach), data.end(),
                                [](uint8_t b) { return b == 0; }))
            << "answer written past its reach " << reach;
        return {outcome, response.status, response.length, data};
    }
    // Enter and exit share command numbers 1 and 2 with prepare and piece; the record's status
    // field tells them apart, 0 for the session requests and 1 for the update steps.
    int32_t enter() { return send(Req(1, 0, 0, 0)).value(); }
    int32_t exit(int32_t id) { return send(Req(2, 0, 0, 4).i32(0, id)).status; }
    int32_t prepare(int32_t id, uint8_t type, int32_t size) {
        return send(Req(1, type, 1, 8).i32(0, id).i32(4, size)).status;
    }
    // The payload is a 4-byte id, a 2-byte piece length and the bytes, hence 6 + n: a default
    // piece of 64 gives a length of 70. The fill value lets a test recognise each piece in the
    // image file.
    int32_t piece(int32_t id, uint8_t type, uint8_t fill, uint16_t n = 64) {
        return send(Req(2, type, 1, static_cast<uint16_t>(6 + n))
                        .i32(0, id)
                        .u16(4, n)
                        .bytes(6, std::vector<uint8_t>(n, fill)))
            .status;
    }
    // Shared by command 3, start, and command 4, verify, which take the same payload: id, offset
    // and size.
    int32_t ranged(uint16_t command, int32_t id, uint8_t type, int32_t offset, int32_t size) {
        return send(Req(command, type, 1, 12).i32(0, id).i32(4, offset).i32(8, size)).status;
    }
    int32_t activate(int32_t id, uint8_t type) {
        return send(Req(5, type, 1, 4).i32(0, id)).status;
    }
    // Takes 12 payload bytes where the plain prepare takes 8: the size sits at offset 8, behind a
    // field that is sent as 0 here.
    int32_t h_prepare(int32_t id, uint8_t type, int32_t size) {
        return send(Req(ORVIX_SIM_HELPER_PREPARE, type, 1, 12).i32(0, id).i32(4, 0).i32(8, size))
            .status;
    }
    // `n` must not be negative, as it also sizes the fill vector. Tests of bad lengths therefore
    // build their request by hand.
    int32_t h_piece(int32_t id, uint8_t type, int32_t n, uint8_t fill = 7) {
        return send(Req(ORVIX_SIM_HELPER_UPLOAD, type, 1, static_cast<uint16_t>(8 + n))
                        .i32(0, id)
                        .i32(4, n)
                        .bytes(8, std::vector<uint8_t>(static_cast<std::size_t>(n), fill)))
            .status;
    }
    int32_t h_start(int32_t id, uint8_t type) {
        return send(Req(ORVIX_SIM_HELPER_START, type, 1, 8).i32(0, id)).status;
    }
    // The answer is returned whole because callers need both the status and the progress value.
    Answer h_progress(int32_t id, uint8_t type, int32_t query = 1) {
        return send(Req(ORVIX_SIM_HELPER_PROGRESS, type, 1, 8).i32(0, id).i32(4, query));
    }
    // Progress values (or -status for a failed query) of `count` queries.
    std::vector<int32_t> progress_run(int32_t id, uint8_t type, int count) {
        std::vector<int32_t> seen;
        for (int i = 0; i < count; ++i) {
            Answer a = h_progress(id, type);
            // Folds both results into one number so that a run compares against a plain list: a
            // value of 33 stays 33, and a refusal appears as the negated status code.
            seen.push_back(a.status == 0 ? a.value() : -a.status);
        }
        return seen;
    }
    // A session with a complete helper upload of `size` bytes, started.
    int32_t started_task(uint8_t type, int32_t size) {
        // The image goes up in a single piece, so `size` is limited to the 16384 bytes one helper
        // piece may hold. The checks are EXPECT because gtest's ASSERT macros cannot be used in a
        // function that returns a value.
        int32_t id = enter();
        EXPECT_EQ(h_prepare(id, type, size), 0);
        EXPECT_EQ(h_piece(id, type, size), 0);
        EXPECT_EQ(h_start(id, type), 0);
        return id;
    }

    // Declared before service_ so that it is destroyed after it: the service still has its image
    // directory while it shuts down.
    testutil::TempDir dir_;
    std::unique_ptr<simd::Service> service_;
};

TEST_F(ServiceTest, EnterHandsOutFreshNonZeroIdsAndExitClosesThem) {
    start();
    Answer first = send(Req(1, 0, 0, 0));
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.length, 4);
    int32_t a = first.value();
    int32_t b = enter();
    EXPECT_NE(a, 0);
    EXPECT_NE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(exit(a), 0);
    EXPECT_EQ(exit(a), ORVIX_SIM_E_NO_SESSION);
    EXPECT_EQ(exit(12345), ORVIX_SIM_E_NO_SESSION);
    int32_t c = enter();
    EXPECT_NE(c, a);  // a closed ID is not handed out again at once
    // Sessions b and c are open; the two failed exits must not have changed the count.
    EXPECT_EQ(service_->open_sessions(), 2u);
}

TEST_F(ServiceTest, AnIdWithEveryByteSetArrivesWhole) {
    // Each byte of the id is non-zero: an answer trimmed short of its last
    // field would lose the high ones.
    start(R"({"first_firmware_id": 2139062143})");
    Answer a = send(Req(1, 0, 0, 0));
    EXPECT_EQ(a.value(), 0x7f7f7f7f);
    EXPECT_EQ(a.length, 4);
}

TEST_F(ServiceTest, StepsNeedAnOpenSession) {
    start();
    int32_t closed = enter();
    ASSERT_EQ(exit(closed), 0);
    // Three kinds of bad id: one that was valid and is closed, one that was not handed out, and
    // zero.
    for (int32_t id : {closed, 999, 0}) {
        EXPECT_EQ(prepare(id, 2, 128), ORVIX_SIM_E_NO_SESSION) << id;
        EXPECT_EQ(piece(id, 2, 1), ORVIX_SIM_E_NO_SESSION) << id;
        EXPECT_EQ(h_piece(id, 2, 10), ORVIX_SIM_E_NO_SESSION) << id;
        EXPECT_EQ(h_progress(id, 2).status, ORVIX_SIM_E_NO_SESSION) << id;
    }
}

TEST_F(ServiceTest, FullSixtyFourByteUpdateWritesTheImageNamedByTheSession) {
    start();
    int32_t id = enter();
    // 128 bytes is exactly two default pieces, so the image is complete after the second one.
    ASSERT_EQ(prepare(id, 2, 128), 0);
    std::string image = dir_.file("session-" + std::to_string(id) + ".img");
    EXPECT_EQ(service_->image_path(id), image);
    ASSERT_EQ(piece(id, 2, 0xa1), 0);
    ASSERT_EQ(piece(id, 2, 0xb2), 0);
    EXPECT_EQ(testutil::read_file(image), std::string(64, '\xa1') + std::string(64, '\xb2'));
    EXPECT_EQ(ranged(3, id, 2, 0, 128), 0);
    EXPECT_EQ(ranged(4, id, 2, 0, 128), 0);
    EXPECT_EQ(activate(id, 2), 0);
    EXPECT_EQ(exit(id), 0);
    struct stat st {};
    // A failing stat is the expected result: exit removes the session's image file.
    EXPECT_NE(::stat(image.c_str(), &st), 0) << "image left behind after exit";
}

// Walks one session through prepare, upload, start, verify and activate, and at each stage tries
// steps that belong to another one. The refused steps must leave the stage as it was, or the valid
// step after them would fail.
TEST_F(ServiceTest, StepsOutOfOrderOrForAnotherComponentAreRefused) {
    start();
    int32_t id = enter();
    EXPECT_EQ(piece(id, 2, 1), ORVIX_SIM_E_ORDER);
    EXPECT_EQ(ranged(3, id, 2, 0, 64), ORVIX_SIM_E_ORDER);
    EXPECT_EQ(activate(id, 2), ORVIX_SIM_E_ORDER);
    ASSERT_EQ(prepare(id, 2, 128), 0);
    EXPECT_EQ(piece(id, 3, 1), ORVIX_SIM_E_ORDER);  // prepared for component 2
    ASSERT_EQ(piece(id, 2, 1), 0);
    EXPECT_EQ(ranged(4, id, 2, 0, 64), ORVIX_SIM_E_ORDER);  // verify before start
    EXPECT_EQ(activate(id, 2), ORVIX_SIM_E_ORDER);
    // Only 64 of the 128 prepared bytes are uploaded, and a start over those 64 is accepted: this
    // path does not demand the full image, unlike the helper's start.
    ASSERT_EQ(ranged(3, id, 2, 0, 64), 0);
    EXPECT_EQ(piece(id, 2, 1), ORVIX_SIM_E_ORDER);  // no upload after start
    EXPECT_EQ(activate(id, 2), ORVIX_SIM_E_ORDER);
    ASSERT_EQ(ranged(4, id, 2, 0, 64), 0);
    EXPECT_EQ(activate(id, 2), 0);
}

TEST_F(ServiceTest, StartAndVerifyRangesMustLieInTheUploadedImage) {
    start();
    struct Case {
        int32_t offset, size, status;
    };
    // The bound is the 128 bytes uploaded below, not the 256 prepared: 64 + 64 = 128 fits, 65 + 64
    // = 129 does not. In the last case offset plus size exceeds 32 bits' signed range, so a plain
    // int32 sum would not be a usable check.
    const Case cases[] = {
        {0, 128, 0},
        {64, 64, 0},
        {0, 129, ORVIX_SIM_E_RANGE},
        {65, 64, ORVIX_SIM_E_RANGE},
        {-1, 10, ORVIX_SIM_E_RANGE},
        {0, 0, ORVIX_SIM_E_RANGE},
        {0, -5, ORVIX_SIM_E_RANGE},
        {0x7fffffff, 0x7fffffff, ORVIX_SIM_E_RANGE},
    };
    for (const Case &c : cases) {
        // A fresh session for each case, because a successful start ends the upload stage and
        // would make the next case fail on order.
        int32_t id = enter();
        ASSERT_EQ(prepare(id, 2, 256), 0);
        ASSERT_EQ(piece(id, 2, 1), 0);
        ASSERT_EQ(piece(id, 2, 2), 0);
        EXPECT_EQ(ranged(3, id, 2, c.offset, c.size), c.status) << c.offset << "+" << c.size;
        if (c.status == 0) {
            EXPECT_EQ(ranged(4, id, 2, c.offset, c.size), 0);
            // One byte more reaches 129 in both valid cases. The answer is a range error and not
            // an order error, so a verify may be repeated after a successful one.
            EXPECT_EQ(ranged(4, id, 2, c.offset, c.size + 1), ORVIX_SIM_E_RANGE);
        }
        exit(id);
    }
}

TEST_F(ServiceTest, APieceBeyondTheAllocationIsRefusedAndNotWritten) {
    start();
    int32_t id = enter();
    ASSERT_EQ(prepare(id, 2, 100), 0);
    ASSERT_EQ(piece(id, 2, 1), 0);
    // 64 bytes are stored and 64 more would make 128, past the 100 allocated. The piece is refused
    // whole, without writing the 36 bytes that would fit.
    EXPECT_EQ(piece(id, 2, 2), ORVIX_SIM_E_OVERFLOW);
    EXPECT_EQ(testutil::read_file(service_->image_path(id)).size(), 64u);
    EXPECT_EQ(piece(id, 2, 3, 36), 0);  // what still fits is taken
    // The image is now full at 64 + 36 = 100 bytes, and helper pieces count against the same
    // allocation as plain ones.
    EXPECT_EQ(h_piece(id, 2, 1), ORVIX_SIM_E_OVERFLOW);
}

// Open descriptors of this process.
std::size_t openDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto &entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

TEST_F(ServiceTest, AnImageStaysOpenForItsSessionOnlyAndPiecesLandInOrder) {
    start();
    // Taken after start(), so that anything the service opens for itself is part of the baseline.
    const std::size_t before = openDescriptors();
    int32_t a = enter();
    int32_t b = enter();
    ASSERT_EQ(prepare(a, 2, 192), 0);
    ASSERT_EQ(prepare(b, 2, 128), 0);
    // Interleaved pieces of two sessions, and a second prepare that starts
    // the image over.
    ASSERT_EQ(piece(a, 2, 1), 0);
    ASSERT_EQ(piece(b, 2, 9), 0);
    ASSERT_EQ(prepare(b, 2, 128), 0);
    ASSERT_EQ(piece(a, 2, 2), 0);
    ASSERT_EQ(piece(b, 2, 8), 0);
    ASSERT_EQ(piece(a, 2, 3), 0);
    EXPECT_EQ(testutil::read_file(service_->image_path(a)),
              std::string(64, '\1') + std::string(64, '\2') + std::string(64, '\3'));
    // The octal '\10' is 8, the fill of the piece sent after the second prepare; the earlier piece
    // of nines was discarded.
    EXPECT_EQ(testutil::read_file(service_->image_path(b)), std::string(64, '\10'));
    // Two images are open although three prepares ran: preparing b again must release its former
    // descriptor.
    EXPECT_EQ(openDescriptors(), before + 2);
    EXPECT_EQ(exit(a), 0);
    EXPECT_EQ(openDescriptors(), before + 1);
    // Stands in for a shutdown with session b still open: its descriptor is closed and its image
    // is deleted, as on a regular exit.
    service_->close_all();
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_FALSE(std::filesystem::exists(service_->image_path(b)));
}

TEST_F(ServiceTest, MalformedAndZeroPiecesAreRefused) {
    start();
    int32_t id = enter();
    ASSERT_EQ(prepare(id, 2, 1000), 0);
    // piece length 64 but `length` covers only 40 bytes of it
    EXPECT_EQ(send(Req(2, 2, 1, 40).i32(0, id).u16(4, 64)).status, ORVIX_SIM_E_MALFORMED);
    EXPECT_EQ(send(Req(2, 2, 1, 6).i32(0, id).u16(4, 0)).status, ORVIX_SIM_E_SIZE);
    // 6 + 65533 is 65539, which wraps to 3 in 16 bits and would seem to fit into a length of 6.
    // The comparison needs a wider type.
    EXPECT_EQ(send(Req(2, 2, 1, 6).i32(0, id).u16(4, 65533)).status, ORVIX_SIM_E_MALFORMED);
    EXPECT_EQ(send(Req(1, 2, 1, 4).i32(0, id)).status, ORVIX_SIM_E_MALFORMED);  // prepare
    EXPECT_EQ(send(Req(2, 0, 0, 2)).status, ORVIX_SIM_E_MALFORMED);             // exit
    // One byte above the largest helper piece. The length of 8 covers none of it either, so the
    // size error shows that the piece size is judged before the coverage.
    EXPECT_EQ(send(Req(ORVIX_SIM_HELPER_UPLOAD, 2, 1, 8).i32(0, id).i32(4, 16385)).status,
              ORVIX_SIM_E_SIZE);
    EXPECT_EQ(send(Req(ORVIX_SIM_HELPER_UPLOAD, 2, 1, 8).i32(0, id).i32(4, -1)).status,
              ORVIX_SIM_E_SIZE);
    // The image exists since prepare and is still empty: none of the refused pieces wrote to it.
    EXPECT_EQ(testutil::read_file(service_->image_path(id)).size(), 0u);
}

TEST_F(ServiceTest, PrepareChecksTheComponentAndItsSizes) {
    // Component 2 takes any positive size up to its maximum, component 5 just the listed sizes.
    // Component 3 is not in the list, so even a plausible size is refused for it.
    start(R"({"components": [{"type": 2, "max_size": 1000}, {"type": 5, "sizes": [64, 128]}]})");
    struct Case {
        uint8_t type;
        int32_t size, status;
    };
    const Case cases[] = {
        {2, 1000, 0},
        {2, 1001, ORVIX_SIM_E_SIZE},
        {2, 0, ORVIX_SIM_E_SIZE},
        {2, -64, ORVIX_SIM_E_SIZE},
        {5, 128, 0},
        {5, 100, ORVIX_SIM_E_SIZE},
        {3, 64, ORVIX_SIM_E_COMPONENT},
    };
    // One session serves all cases, which works because a prepare may follow another one, also for
    // a different component.
    int32_t id = enter();
    for (const Case &c : cases) {
        EXPECT_EQ(prepare(id, c.type, c.size), c.status) << int(c.type) << "/" << c.size;
        EXPECT_EQ(h_prepare(id, c.type, c.size), c.status) << int(c.type) << "/" << c.size;
    }
}

TEST_F(ServiceTest, HelperTaskNeedsTheWholeImageAndThenCountsUpTo100) {
    start();
    int32_t id = enter();
    EXPECT_EQ(h_start(id, 1), ORVIX_SIM_E_ORDER);
    ASSERT_EQ(h_prepare(id, 1, 20000), 0);
    EXPECT_EQ(h_progress(id, 1).status, ORVIX_SIM_E_ORDER);  // no task yet
    ASSERT_EQ(h_piece(id, 1, 16384, 1), 0);
    // A started upload that is still short gives the incomplete error, while a start without any
    // prepare above gives the order error.
    EXPECT_EQ(h_start(id, 1), ORVIX_SIM_E_INCOMPLETE);
    ASSERT_EQ(h_piece(id, 1, 0), 0);  // an empty piece is harmless
    ASSERT_EQ(h_piece(id, 1, 20000 - 16384, 2), 0);
    EXPECT_EQ(testutil::read_file(service_->image_path(id)),
              std::string(16384, '\x01') + std::string(20000 - 16384, '\x02'));
    ASSERT_EQ(h_start(id, 1), 0);
    EXPECT_EQ(h_progress(id, 1, 2).status, ORVIX_SIM_E_UNKNOWN_REQUEST);  // only query 1
    // Three steps by default: 100/3 = 33, 200/3 = 66, then 100, where it stays. The first value is
    // 33, so the refused query just before did not use up a step.
    EXPECT_EQ(progress_run(id, 1, 4), (std::vector<int32_t>{33, 66, 100, 100}));
}

TEST_F(ServiceTest, ProgressStepsComeFromTheComponent) {
    // The top-level step count is the default for components without their own: component 2 moves
    // by 100/2 = 50, component 1 by 100/4 = 25.
    start(
        R"({"progress_steps": 2, "components": [{"type": 1, "progress_steps": 4}, {"type": 2}]})");
    int32_t a = started_task(1, 10);
    int32_t b = started_task(2, 10);
    EXPECT_EQ(progress_run(a, 1, 4), (std::vector<int32_t>{25, 50, 75, 100}));
    EXPECT_EQ(progress_run(b, 2, 2), (std::vector<int32_t>{50, 100}));
}

TEST_F(ServiceTest, ProgressFaults) {
    struct Case {
        const char *faults;
        std::vector<int32_t> seen;
    };
    // Stuck at 50: 33 passes, 66 is held down to 50 from then on. The 255 replaces the second
    // answer without using its step, so 66 follows. Failing queries are counted over all queries
    // but do not advance the task: query 2 gives 33 and query 4 gives 66.
    const Case cases[] = {
        {R"({"progress_stuck_at": 50})", {33, 50, 50, 50}},
        {R"({"progress_255_at": 2})", {33, 255, 66, 100}},
        {R"({"failing_progress_queries": [1, 3]})",
         {-ORVIX_SIM_E_REFUSED, 33, -ORVIX_SIM_E_REFUSED, 66}},
    };
    for (const Case &c : cases) {
        // The joined string is a temporary that lives until the end of this statement, long enough
        // for start() to parse it.
        start((std::string(R"({"faults": )") + c.faults + "}").c_str());
        int32_t id = started_task(1, 10);
        EXPECT_EQ(progress_run(id, 1, 4), c.seen) << c.faults;
    }
}

TEST_F(ServiceTest, SessionFaults) {
    start(R"({"faults": {"refuse_enter": true}})");
    Answer refused = send(Req(1, 0, 0, 0));
    EXPECT_EQ(refused.status, ORVIX_SIM_E_REFUSED);
    EXPECT_EQ(refused.value(), 0);

    start(R"({"faults": {"firmware_id_zero": true}})");
    Answer zero = send(Req(1, 0, 0, 0));
    EXPECT_EQ(zero.status, 0);
    // Here the status claims success and just the id is zero, so a client has to check both. No
    // session is opened for it.
    EXPECT_EQ(zero.value(), 0);
    EXPECT_EQ(service_->open_sessions(), 0u);

    start(R"({"faults": {"refuse_prepare": true}})");
    EXPECT_EQ(h_prepare(enter(), 1, 10), ORVIX_SIM_E_REFUSED);
    EXPECT_EQ(prepare(enter(), 1, 10), ORVIX_SIM_E_REFUSED);

    start(R"({"faults": {"refuse_start": true}})");
    int32_t id = enter();
    ASSERT_EQ(h_prepare(id, 1, 10), 0);
    ASSERT_EQ(h_piece(id, 1, 10), 0);
    EXPECT_EQ(h_start(id, 1), ORVIX_SIM_E_REFUSED);
}

// Two rounds tell a per-session count from a global one: counted globally, the second round would
// send pieces 4 to 6 and none would be refused. The third piece is accepted, giving 10 + 10 = 20
// bytes.
TEST_F(ServiceTest, RefusedPieceIsCountedPerSession) {
    start(R"({"faults": {"refuse_piece": 2}})");
    for (int round = 0; round < 2; ++round) {
        int32_t id = enter();
        ASSERT_EQ(h_prepare(id, 1, 1000), 0);
        EXPECT_EQ(h_piece(id, 1, 10), 0);
        EXPECT_EQ(h_piece(id, 1, 10), ORVIX_SIM_E_REFUSED);
        EXPECT_EQ(h_piece(id, 1, 10), 0);
        EXPECT_EQ(testutil::read_file(service_->image_path(id)).size(), 20u);
    }
}

TEST_F(ServiceTest, DropRulesMatchCommandTargetStatusAndOccurrence) {
    // Command 259 is the helper start, 0x103. Its rule hits the second start over all sessions:
    // the one inside started_task passes as the first, b's is dropped, and b's repeat is the
    // third. The other rule has no occurrence and so applies to each match.
    start(R"({"faults": {"drop": [{"command": 259, "occurrence": 2},
                                   {"command": 2, "target": 0, "status": 0}]}})");
    int32_t a = started_task(1, 10);
    EXPECT_EQ(send(Req(2, 0, 0, 4).i32(0, a)).outcome, simd::Outcome::drop);  // every exit
    EXPECT_EQ(service_->open_sessions(), 1u) << "a dropped request is not processed";
    int32_t b = enter();
    ASSERT_EQ(h_prepare(b, 1, 10), 0);
    ASSERT_EQ(h_piece(b, 1, 10), 0);
    EXPECT_EQ(send(Req(ORVIX_SIM_HELPER_START, 1, 1, 8).i32(0, b)).outcome, simd::Outcome::drop);
    // The repeat succeeds because the dropped start did not begin a task for b.
    EXPECT_EQ(send(Req(ORVIX_SIM_HELPER_START, 1, 1, 8).i32(0, b)).outcome, simd::Outcome::reply);
}

TEST_F(ServiceTest, MeAnswersComeFromTheTable) {
    // The first entry answers one exact request; the second has no request and acts as the
    // fallback for its command, 46 or 0x2e.
    start(R"({"me": [{"command": 46, "request": "57 01 00", "response": "00 57 01 00 11 22"},
                     {"command": 46, "response": "00 57 01 00"}]})");
    auto me = [&](uint8_t command, const std::vector<uint8_t> &data) {
        // The payload is the command byte, a 2-byte data length and the data. The answer begins
        // with its own 2-byte length, so the reply length must be n + 2.
        Answer a = send(Req(ORVIX_SIM_NM_OEM, 0, 0, static_cast<uint16_t>(3 + data.size()))
                            .bytes(0, {command})
                            .u16(1, static_cast<uint16_t>(data.size()))
                            .bytes(3, data));
        EXPECT_EQ(a.status, 0);
        std::size_t n = a.data[0] | (a.data[1] << 8);
        EXPECT_EQ(a.length, 2 + n);
        return std::vector<uint8_t>(a.data.begin() + 2, a.data.begin() + 2 + static_cast<long>(n));
    };
    using Bytes = std::vector<uint8_t>;
    EXPECT_EQ(me(0x2e, {0x57, 0x01, 0x00}), Bytes({0x00, 0x57, 0x01, 0x00, 0x11, 0x22}));
    // A mere prefix of the listed request does not match the first entry and gets the fallback.
    EXPECT_EQ(me(0x2e, {0x57}), Bytes({0x00, 0x57, 0x01, 0x00}));
    EXPECT_EQ(me(0x2e, {}), Bytes({0x00, 0x57, 0x01, 0x00}));
    // A command without a table entry still has status 0; the failure is told by a one-byte
    // answer.
    EXPECT_EQ(me(0x2f, {0x57, 0x01, 0x00}), Bytes({0xc1}));
    // request length beyond what `length` covers
    EXPECT_EQ(send(Req(ORVIX_SIM_NM_OEM, 0, 0, 3).bytes(0, {0x2e}).u16(1, 3)).status,
              ORVIX_SIM_E_MALFORMED);
}

TEST_F(ServiceTest, UnknownRequestsGetANonZeroStatus) {
    start();
    EXPECT_EQ(send(Req(99, 0, 0, 0)).status, ORVIX_SIM_E_UNKNOWN_REQUEST);
    EXPECT_EQ(send(Req(1, 0, 7, 0)).status, ORVIX_SIM_E_UNKNOWN_REQUEST);  // no such group
    EXPECT_EQ(send(Req(6, 2, 1, 4)).status, ORVIX_SIM_E_UNKNOWN_REQUEST);
}

TEST_F(ServiceTest, OpenSessionsAreBounded) {
    start();
    for (std::size_t i = 0; i < simd::Service::kMaxSessions; ++i) {
        ASSERT_NE(enter(), 0);
    }
    EXPECT_EQ(send(Req(1, 0, 0, 0)).status, ORVIX_SIM_E_BUSY);
    // Ids start at 1 in the default scenario, so this closes the first session and frees one
    // place.
    EXPECT_EQ(exit(1), 0);
    EXPECT_NE(enter(), 0);

    // The limit passed in counts, not the kMaxSessions constant.
    start("{}", {.max_sessions = 100, .idle_ms = 0});
    for (int i = 0; i < 100; ++i) {
        ASSERT_NE(enter(), 0);
    }
    EXPECT_EQ(send(Req(1, 0, 0, 0)).status, ORVIX_SIM_E_BUSY);
}

TEST_F(ServiceTest, SessionsOfVanishedClientsExpire) {
    // max_sessions has to equal kMaxSessions here, or the loop below would not end exactly at the
    // limit.
    start("{}", {.max_sessions = 64, .idle_ms = 1000});
    // Time comes solely from tick(), so the test sets the clock itself. All sessions are entered
    // at time 0 and are due at 1000.
    service_->tick(0);
    for (std::size_t i = 0; i < simd::Service::kMaxSessions; ++i) {
        ASSERT_NE(enter(), 0);
    }
    EXPECT_EQ(send(Req(1, 0, 0, 0)).status, ORVIX_SIM_E_BUSY);
    // Session 1 keeps working; the others are never named again.
    service_->tick(600);
    ASSERT_EQ(prepare(1, 2, 128), 0);
    ASSERT_EQ(piece(1, 2, 0x11), 0);
    // tick() returns the milliseconds until the next session is due: 1000 - 999 = 1. Nothing has
    // expired yet.
    EXPECT_EQ(service_->tick(999), 1);
    EXPECT_EQ(service_->open_sessions(), simd::Service::kMaxSessions);
    // The idle sessions go at exactly 1000. Session 1 was last used at 600 and is due at 1600,
    // hence 600 more.
    EXPECT_EQ(service_->tick(1000), 600);
    EXPECT_EQ(service_->open_sessions(), 1u);
    EXPECT_NE(enter(), 0);
    // This use at time 1000 moves session 1's due time to 2000, and its image grows to 64 + 64 =
    // 128 bytes.
    EXPECT_EQ(piece(1, 2, 0x22), 0);
    struct stat st {};
    EXPECT_EQ(::stat(service_->image_path(1).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 128);
    service_->tick(2600);
    EXPECT_EQ(service_->open_sessions(), 0u);
    // Expiry removes the image file just as exit does.
    EXPECT_NE(::stat(service_->image_path(1).c_str(), &st), 0);
    // With no session left there is nothing to wait for, which is reported as -1.
    EXPECT_EQ(service_->tick(2600), -1);
}

TEST_F(ServiceTest, SessionsWithoutALimitStay) {
    start();
    service_->tick(0);
    int32_t id = enter();
    // About 35 years in milliseconds: without an idle limit no deadline is reported, however far
    // the clock moves.
    EXPECT_EQ(service_->tick(1LL << 40), -1);
    EXPECT_EQ(exit(id), 0);
}

// A component whose scenario names an MTD device, against a regular file
// standing in for the device and a sysfs tree of its own.
class ComponentFlash : public ServiceTest {
  protected:
    static constexpr uint32_t kBlock = 4096;
    static constexpr std::size_t kChip =
        3 * kBlock;  // an image one byte larger fits one helper piece

    void SetUp() override {
        for (const char *dir : {"/sys", "/sys/class", "/sys/class/mtd", "/sys/class/mtd/mtd0",
                                "/sys/class/mtd/mtd5", "/dev"}) {
            ASSERT_EQ(::mkdir((dir_.path() + dir).c_str(), 0700), 0) << dir;
        }
        testutil::write_file(dir_.file("sys/class/mtd/mtd0/name"), "u-boot\n");
        testutil::write_file(dir_.file("sys/class/mtd/mtd5/name"), "pnor\n");
        // Written before: what the flash erases shows.
        testutil::write_file(chip(), before_);
    }
    void TearDown() override { flash_double_arm(chip().c_str(), FLASH_FAULT_NONE, 0); }
    void start_flash(const char *scenario) {
        start(scenario);
        service_->use_mtd_places({dir_.file("sys"), dir_.file("dev"), kBlock});
    }
    std::string chip() const { return dir_.file("dev/mtd5"); }
    std::string contents() const { return testutil::read_file(chip()); }
    // The chip after an image of `size` bytes of `fill` landed: its blocks
    // erased and written, the rest as it was.
    std::string landed(std::size_t size, char fill) const {
        std::size_t blocks = (size + kBlock - 1) / kBlock * kBlock;
        return std::string(size, fill) + std::string(blocks - size, '\xff') +
               before_.substr(blocks);
    }
    // A session with `size` bytes of `fill` uploaded, started and verified
    // step by step (64-byte pieces), so that activate comes next.
    int32_t verified(uint8_t type, int32_t size, uint8_t fill) {
        int32_t id = enter();
        EXPECT_EQ(prepare(id, type, size), 0);
        for (int32_t at = 0; at < size; at += 64) {
            EXPECT_EQ(piece(id, type, fill), 0);
        }
        EXPECT_EQ(ranged(3, id, type, 0, size), 0);
        EXPECT_EQ(ranged(4, id, type, 0, size), 0);
        return id;
    }

    std::string before_ = std::string(kChip, '\0');
    static constexpr const char *kScenario =
        R"({"progress_steps": 2, "components": [{"type": 1, "mtd": "pnor"}, {"type": 2}]})";
};

TEST_F(ComponentFlash, OneShotImageLandsAtTheQueryThatCompletesTheTask) {
    start_flash(kScenario);
    int32_t id = started_task(1, 5000);
    Answer half = h_progress(id, 1);
    EXPECT_EQ(half.value(), 50);
    EXPECT_EQ(service_->flash_report(), nullptr);
    EXPECT_EQ(contents(), before_);
    Answer done = h_progress(id, 1);
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.value(), 100);
    ASSERT_NE(service_->flash_report(), nullptr);
    EXPECT_TRUE(service_->flash_report()->ok()) << service_->flash_report()->error;
    EXPECT_EQ(service_->flash_report()->device, chip());
    EXPECT_EQ(service_->flash_report()->bytes, 5000);
    EXPECT_EQ(contents(), landed(5000, 7));
    // Later queries report the finished task and write nothing again.
    testutil::write_file(chip(), before_);
    EXPECT_EQ(h_progress(id, 1).value(), 100);
    EXPECT_EQ(service_->flash_report(), nullptr);
    EXPECT_EQ(contents(), before_);
}

TEST_F(ComponentFlash, StepByStepImageLandsAtActivateAndOnlyWhenWhole) {
    start_flash(kScenario);
    int32_t id = verified(1, 4096 + 128, 0xa5);
    EXPECT_EQ(contents(), before_);
    EXPECT_EQ(activate(id, 1), 0);
    EXPECT_EQ(contents(), landed(4096 + 128, '\xa5'));
    EXPECT_EQ(activate(id, 1), ORVIX_SIM_E_ORDER);

    // Start and verify of a part do not make half an image flashable.
    testutil::write_file(chip(), before_);
    id = enter();
    ASSERT_EQ(prepare(id, 1, 128), 0);
    ASSERT_EQ(piece(id, 1, 0x11), 0);
    ASSERT_EQ(ranged(3, id, 1, 0, 64), 0);
    ASSERT_EQ(ranged(4, id, 1, 0, 64), 0);
    EXPECT_EQ(activate(id, 1), ORVIX_SIM_E_INCOMPLETE);
    EXPECT_EQ(contents(), before_);
}

TEST_F(ComponentFlash, WithoutTheKeyNothingIsWritten) {
    start_flash(kScenario);  // component 2 names no device
    int32_t id = started_task(2, 5000);
    EXPECT_EQ(progress_run(id, 2, 3), (std::vector<int32_t>{50, 100, 100}));
    EXPECT_EQ(activate(verified(2, 128, 0x33), 2), 0);
    EXPECT_EQ(service_->flash_report(), nullptr);
    EXPECT_EQ(contents(), before_);
}

TEST_F(ComponentFlash, FailuresAreTheCompletingStepsStatusWithTheReason) {
    struct Case {
        const char *mtd;
        int32_t size;
        flash_fault fault;
        unsigned long long at;
        const char *reason;
        bool untouched;  // nothing erased or written
    };
    const Case cases[] = {
        {"bios", 5000, FLASH_FAULT_NONE, 0, "no MTD device named \"bios\"", true},
        {"pnor", kChip + 1, FLASH_FAULT_NONE, 0, "image of 12289 bytes does not fit", true},
        {"pnor", 5000, FLASH_FAULT_ERASE, kBlock, "erase of 0x0+0x2000 on ", false},
        {"pnor", 5000, FLASH_FAULT_WRITE, 4999, "write of 0x0+0x1388 on ", false},
        {"pnor", 5000, FLASH_FAULT_STUCK, 4100, "differs at 0x1004", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        testutil::write_file(chip(), before_);
        start_flash((std::string(R"({"progress_steps": 2, "components": [{"type": 1, "mtd": ")") +
                     c.mtd + R"("}]})")
                        .c_str());
        flash_double_arm(chip().c_str(), c.fault, c.at);
        int32_t id = started_task(1, c.size);
        EXPECT_EQ(h_progress(id, 1).value(), 50);
        EXPECT_EQ(h_progress(id, 1).status, ORVIX_SIM_E_FLASH);
        ASSERT_NE(service_->flash_report(), nullptr);
        EXPECT_FALSE(service_->flash_report()->ok());
        EXPECT_NE(service_->flash_report()->error.find(c.reason), std::string::npos)
            << service_->flash_report()->error;
        // The task is over: 255 ends a poller that waits for 100 or 255.
        Answer after = h_progress(id, 1);
        EXPECT_EQ(after.status, 0);
        EXPECT_EQ(after.value(), 255);
        EXPECT_EQ(service_->flash_report(), nullptr);
        if (c.untouched) {
            EXPECT_EQ(contents(), before_);
        }
    }
}

TEST_F(ComponentFlash, AFailedActivateMayBeSentAgain) {
    start_flash(kScenario);
    int32_t id = verified(1, 256, 0x42);
    flash_double_arm(chip().c_str(), FLASH_FAULT_WRITE, 0);
    EXPECT_EQ(activate(id, 1), ORVIX_SIM_E_FLASH);
    flash_double_arm(chip().c_str(), FLASH_FAULT_NONE, 0);
    EXPECT_EQ(activate(id, 1), 0);
    EXPECT_EQ(contents(), landed(256, 0x42));
}

TEST(Journal, UploadLineCarriesTheWholePieceAndTheReply) {
    Req r(2, 2, 1, 8);  // `length` too short for the piece: data still shows all of it
    // The piece needs 6 + 3 = 9 payload bytes against a length of 8. In the expected line,
    // 07000000 is the id, 0300 the piece length and aabbcc the piece.
    r.i32(0, 7).u16(4, 3).bytes(6, {0xaa, 0xbb, 0xcc});
    simd::Request request = simd::decode_request(r.record);
    std::vector<uint8_t> data(simd::kDataSize, 0);
    simd::Response response;
    response.status = 5;
    response.data = data;
    simd::Exchange x{4, &request, &response};
    EXPECT_EQ(simd::journal_line(x),
              R"({"seq":4,"name":"FW_UPDATE_UPLOAD","command":2,"target":2,"status":1,)"
              R"("length":8,"piece":"aabbcc","data":"070000000300aabbcc",)"
              R"("reply_status":5,"reply_length":0,"reply_data":""})");
    EXPECT_EQ(simd::trace_line(x),
              "FW_UPDATE_UPLOAD command=2 target=2 status=1 length=8 -> status=5 length=0");
    // A null response marks an exchange that got no answer; both line formats must cope with it.
    simd::Exchange dropped{5, &request, nullptr};
    EXPECT_NE(simd::journal_line(dropped).find(R"("reply_status":null,"dropped":true)"),
              std::string::npos);
    EXPECT_NE(simd::trace_line(dropped).find("-> dropped"), std::string::npos);
}

TEST(Journal, NamesTellTheFamiliesApart) {
    struct Case {
        uint16_t command;
        uint8_t target;
        int32_t status;
        const char *name;
    };
    // Commands 1 and 2 mean different things depending on the status field, so the name cannot be
    // looked up by command alone.
    const Case cases[] = {
        {1, 0, 0, "UPDATE_MODE_ENTER"},
        {2, 0, 0, "UPDATE_MODE_EXIT"},
        {1, 3, 1, "FW_UPDATE_PREPARE"},
        {5, 3, 1, "FW_UPDATE_ACTIVATE"},
        {0x104, 3, 1, "HELPER_PROGRESS"},
        {0x110, 0, 0, "NM_OEM"},
        {77, 0, 0, "UNKNOWN"},
    };
    for (const Case &c : cases) {
        Req r(c.command, c.target, c.status, 0);
        EXPECT_EQ(simd::request_name(simd::decode_request(r.record)), c.name);
    }
}

TEST(Journal, AFlashAddsWhereTheImageWentAndWhy) {
    Req r(5, 1, 1, 4);
    r.i32(0, 3);
    simd::Request request = simd::decode_request(r.record);
    std::vector<uint8_t> data(simd::kDataSize, 0);
    simd::Response response;
    response.status = ORVIX_SIM_E_FLASH;
    response.data = data;
    simd::FlashReport failed{"pnor", "/dev/mtd5", 256,
                             "write of 0x0+0x100 on /dev/mtd5: Input/output error"};
    simd::Exchange x{9, &request, &response, &failed};
    EXPECT_EQ(simd::journal_line(x),
              R"({"seq":9,"name":"FW_UPDATE_ACTIVATE","command":5,"target":1,"status":1,)"
              R"("length":4,"data":"03000000","reply_status":13,"reply_length":0,"reply_data":"",)"
              R"("flash":{"mtd":"pnor","device":"/dev/mtd5","bytes":256,"ok":false,)"
              R"("error":"write of 0x0+0x100 on /dev/mtd5: Input/output error"}})");
    simd::FlashReport good{"pnor", "/dev/mtd5", 256, ""};
    x.flash = &good;
    EXPECT_NE(simd::journal_line(x).find(
                  R"("flash":{"mtd":"pnor","device":"/dev/mtd5","bytes":256,"ok":true}})"),
              std::string::npos);
}

}  // namespace
