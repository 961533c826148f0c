// Random requests through the whole in-process core: decoding, every
// handler (sessions, helper task, ME, RAID), answer encoding and framing,
// trace and journal. Under asan this finds any read or write past a record;
// the checks below find answers that depend on bytes beyond `length`, state
// files that do not belong to an open session, and a service left unable to
// serve a well-formed client.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <climits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "frame.h"
#include "service.h"
#include "sim_codes.h"
#include "test_util.h"

namespace {

using testutil::put32;

// The standard fixes the mt19937 sequence for a seed, and the helpers use plain modulo instead of
// the library distributions, whose results differ between implementations. Adding, removing or
// reordering a draw changes every record after it.
class Fuzzer {
  public:
    explicit Fuzzer(uint32_t seed) : rng_(seed) {}

    // `n` must not be 0, as it is the divisor. The result runs from 0 to n - 1.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    uint8_t byte() { return static_cast<uint8_t>(rng_()); }

    template <typename T, std::size_t N>
    T pick(const T (&items)[N]) {
        return items[below(N)];
    }

    // A request record of one of the service's families (now and then with
    // a header field gone wrong), ids and sizes from the interesting ranges,
    // random bytes elsewhere.
    std::vector<uint8_t> record(const std::vector<int32_t> &open, const std::vector<int32_t> &ids) {
        static const uint16_t raid_commands[] = {1,  2,  3,  4,  5,  6,  7, 9,
                                                 10, 37, 46, 47, 48, 49, 50};
        // Repeated entries act as weights: component 2 comes up in half of the picks.
        static const uint8_t components[] = {2, 2, 2, 1, 5, 7};
        static const uint16_t layouts[] = {0, 4, 6, 8, 9, 10, 12, 14, 70, 481};
        // Values at and next to powers of two, negative numbers and the int32 extremes, to provoke
        // faults in size checks and offset sums.
        static const int32_t numbers[] = {0,     1,       -1,        2,        63,    64,
                                          65,    4096,    16384,     16385,    32768, 65536,
                                          70000, 1 << 20, INT32_MAX, INT32_MIN};
        uint16_t command = 0;
        uint8_t target = 0;
        int32_t status = 0;
        // Of nine equally likely values, the families with two case labels get two each; the
        // default makes command, target and status entirely random.
        switch (below(9)) {
            case 0:  // update mode, mostly exits: the test opens sessions itself
                command = chance(15) ? 1 : 2;
                break;
            case 1:
            case 2:  // the 64-byte steps
                command = static_cast<uint16_t>(1 + below(5));
                target = pick(components);
                status = 1;
                break;
            case 3:
            case 4:  // the helper library
                command = static_cast<uint16_t>(ORVIX_SIM_HELPER_PREPARE + below(4));
                target = pick(components);
                status = 1;
                break;
            case 5:
                command = ORVIX_SIM_NM_OEM;
                break;
            case 6:
            case 7:
                command = pick(raid_commands);
                target = chance(50) ? 9 : 12;
                break;
            default:
                command = static_cast<uint16_t>(rng_());
                target = byte();
                status = static_cast<int32_t>(rng_());
        }
        if (chance(5)) {
            target = byte();
        }
        if (chance(5)) {
            status = chance(50) ? 1 - status : static_cast<int32_t>(rng_());
        }
        std::vector<uint8_t> r(simd::kRecordSize, 0);
        // Mostly under 600 payload bytes are random and the rest stay zero; about 3 in 100 records
        // are filled to the end.
        std::size_t fill = chance(3) ? simd::kDataSize : below(600);
        for (std::size_t i = 0; i < fill; ++i) {
            r[10 + i] = byte();
        }
        // Worked out after the spoiling above, so it describes the target and status really sent.
        bool raid = (target == 9 || target == 12) && status == 0;
        if (raid && chance(70)) {  // the sample's controllers have id 0
            put32(r, 10, chance(80) ? 0 : pick(numbers));
        } else if (!open.empty() && chance(60)) {
            put32(r, 10, open[below(static_cast<uint32_t>(open.size()))]);
        } else if (!ids.empty() && chance(40)) {  // most likely closed by now
            put32(r, 10, ids[below(static_cast<uint32_t>(ids.size()))]);
        } else {
            put32(r, 10, pick(numbers));
        }
        if (raid && chance(60)) {  // PD, LD or array id, or an operation and more
            r[14] = static_cast<uint8_t>(below(20));
            r[15] = chance(90) ? 0 : byte();
        } else if (chance(60)) {
            put32(r, 14, pick(numbers));
        }
        if (chance(40)) {
            put32(r, 18, pick(numbers));
        }
        // Three in ten lengths are below 16, about 28 in 100 come from the table, and the
        // remainder is any 16-bit number. The length need not agree with the bytes filled in
        // above.
        std::size_t length = chance(30) ? below(16) : chance(40) ? pick(layouts) : rng_() & 0xffff;
        // Pieces that fit what they announce, so that uploads get somewhere.
        if (status == 1 && command == 2 && chance(60)) {
            // This piece has a 4-byte id, a 2-byte size and then the data, hence 6 + n. With n =
            // 64, bytes 14 and 15 hold 64 and 0, and the length is 70.
            std::size_t n = chance(70) ? 64 : below(300);
            r[14] = static_cast<uint8_t>(n);
            r[15] = static_cast<uint8_t>(n >> 8);
            length = 6 + n;
        } else if (status == 1 && command == ORVIX_SIM_HELPER_UPLOAD && chance(60)) {
            // Here the size takes four bytes, hence 8 + n. below(MAX + 2) reaches one byte over
            // the largest piece, so the limit is tried from both sides.
            std::size_t n = chance(50) ? 64 : below(ORVIX_SIM_HELPER_MAX_PIECE + 2);
            put32(r, 14, static_cast<int32_t>(n));
            length = 8 + n;
        }
        // The length field has 16 bits; a larger value would wrap to a small one.
        length = std::min<std::size_t>(length, 0xffff);
        // Header layout, lowest byte first: command in bytes 0 and 1, target in 2, reserved in 3,
        // status in 4 to 7, length in 8 and 9. The payload starts at byte 10.
        r[0] = static_cast<uint8_t>(command);
        r[1] = static_cast<uint8_t>(command >> 8);
        r[2] = target;
        r[3] = chance(95) ? 0 : byte();
        put32(r, 4, status);
        r[8] = static_cast<uint8_t>(length);
        r[9] = static_cast<uint8_t>(length >> 8);
        return r;
    }

    // The same record with every payload byte beyond `length` replaced.
    std::vector<uint8_t> scramble_tail(std::vector<uint8_t> r) {
        // The largest length, 65535, ends at byte 65545 of a 65548-byte record, so the loop starts
        // inside the record for every length.
        std::size_t length = r[8] | (r[9] << 8);
        for (std::size_t i = 10 + length; i < r.size(); ++i) {
            r[i] = byte();
        }
        return r;
    }

  private:
    std::mt19937 rng_;
};

struct Reply {
    simd::Outcome outcome;
    std::vector<uint8_t> record;  // the answer as it goes on the wire
};

// Takes one record through the steps a real request passes, without a socket, and checks each on
// the way. The failures are EXPECTs, so the caller still gets a reply and goes on.
Reply exchange(simd::Service &service, const std::vector<uint8_t> &record, uint64_t seq) {
    simd::Request request = simd::decode_request(record);
    std::vector<uint8_t> answer(simd::kRecordSize, 0);
    simd::Response response;
    // The span points into `answer`, so what a handler writes lands directly in the record that
    // encode_response completes below. A handler must not shrink the span, which the next check
    // ensures.
    response.data = std::span<uint8_t>(answer).subspan(simd::kHeaderSize);
    simd::Outcome outcome = service.handle(request, response);
    EXPECT_EQ(response.data.size(), simd::kDataSize);

    simd::Exchange x{seq, &request, outcome == simd::Outcome::reply ? &response : nullptr};
    // parse() throws on malformed JSON, so a request byte that breaks the journal line fails the
    // test here.
    nlohmann::json line = nlohmann::json::parse(simd::journal_line(x));
    EXPECT_EQ(line.at("length"), request.length);
    EXPECT_EQ(line.at("command"), request.command);
    EXPECT_FALSE(simd::trace_line(x).empty());

    simd::encode_response(request, response, answer);
    // What the client rebuilds from the frame is the answer, byte for byte.
    std::vector<uint8_t> frame(ORVIX_FRAME_MAX);
    std::size_t size = orvix_frame_encode(answer.data(), frame.data());
    std::size_t body = orvix_frame_check_header(frame.data());
    EXPECT_EQ(body + ORVIX_FRAME_HEADER_SIZE, size);
    std::vector<uint8_t> rebuilt(simd::kRecordSize, 0);
    // `size` counts the frame header and the body, so exactly the body is copied; the zeroed
    // remainder must match what encoding left out.
    std::copy(frame.begin() + ORVIX_FRAME_HEADER_SIZE,
              frame.begin() + static_cast<std::ptrdiff_t>(size), rebuilt.begin());
    EXPECT_EQ(rebuilt, answer);
    EXPECT_EQ(std::vector<uint8_t>(answer.begin(), answer.begin() + 3),
              std::vector<uint8_t>(record.begin(), record.begin() + 3));
    return {outcome, answer};
}

// The status sits at byte 4 and the first payload word at byte 10. That word is the session id in
// the answer to an enter and the percentage in the answer to a progress query.
int32_t status_of(const Reply &r) { return testutil::get32(r.record.data() + 4); }
int32_t value_of(const Reply &r) { return testutil::get32(r.record.data() + 10); }

// RAID queries that change nothing: asking twice must give the same answer.
bool raid_query(const std::vector<uint8_t> &r) {
    uint16_t command = static_cast<uint16_t>(r[0] | (r[1] << 8));
    bool raid = (r[2] == 9 || r[2] == 12) && testutil::get32(r.data() + 4) == 0;
    // The fuzzer also picks 9, 10, 37, 49 and 50; they are left out here and so are not asked a
    // second time.
    return raid && ((command >= 1 && command <= 7) || (command >= 46 && command <= 48));
}

// A directory that cannot be opened gives an empty set, the same as an empty one.
std::set<std::string> files_in(const std::string &dir) {
    std::set<std::string> names;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") {
                names.insert(name);
            }
        }
        ::closedir(d);
    }
    return names;
}

// Builds a well-formed record: the words go in from byte 10, the tail right after them, and the
// length covers both. Two words and 100 tail bytes give 108.
std::vector<uint8_t> request(uint16_t command, uint8_t target, int32_t status,
                             std::vector<int32_t> words, std::vector<uint8_t> tail = {}) {
    std::vector<uint8_t> r(simd::kRecordSize, 0);
    r[0] = static_cast<uint8_t>(command);
    r[1] = static_cast<uint8_t>(command >> 8);
    r[2] = target;
    put32(r, 4, status);
    std::size_t length = 4 * words.size() + tail.size();
    r[8] = static_cast<uint8_t>(length);
    r[9] = static_cast<uint8_t>(length >> 8);
    for (std::size_t i = 0; i < words.size(); ++i) {
        put32(r, 10 + 4 * i, words[i]);
    }
    std::copy(tail.begin(), tail.end(), r.begin() + 10 + static_cast<long>(4 * words.size()));
    return r;
}

TEST(Fuzz, RandomRequestsNeverBreakTheService) {
    testutil::TempDir dir;
    simd::Scenario scenario = simd::load_scenario_file(ORVIX_SOURCE_DIR "/examples/sim-bmc.json");
    // Must come before the next line, which moves the scenario, and its RAID section with it, into
    // the service.
    simd::raid::load(scenario.raid);
    simd::Service service(std::move(scenario), dir.path());

    // Keeps closed ids as well, so that the fuzzer can try stale ones; `open` mirrors the sessions
    // the service should hold.
    std::vector<int32_t> handed_out;
    std::set<int32_t> open;
    uint64_t seq = 0;
    // Only the random numbers restart with a seed. The service and its sessions carry over, so a
    // failure under seed 3 may need the rounds of seeds 1 and 2 to show again.
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        Fuzzer fuzz(seed);
        for (int round = 0; round < 1000; ++round) {
            // These enters must succeed, so they are made only while fewer than 16 sessions are
            // open.
            if (fuzz.chance(3) && open.size() < 16) {
                Reply r = exchange(service, request(1, 0, 0, {}), ++seq);
                ASSERT_EQ(status_of(r), 0);
                handed_out.push_back(value_of(r));
                open.insert(value_of(r));
                continue;
            }
            std::vector<uint8_t> rec =
                fuzz.record(std::vector<int32_t>(open.begin(), open.end()), handed_out);
            Reply r = exchange(service, rec, ++seq);
            // However malformed the record, the service has to answer it.
            ASSERT_EQ(r.outcome, simd::Outcome::reply);
            int32_t id = testutil::get32(rec.data() + 10);
            bool exit =
                rec[0] == 2 && rec[1] == 0 && rec[2] == 0 && testutil::get32(rec.data() + 4) == 0;
            if (exit && status_of(r) == 0) {
                // A successful exit must name a session from the mirror; erase() returns 0 if the
                // id was unknown or already closed.
                EXPECT_EQ(open.erase(id), 1u) << "exit closed a session that was not open";
            }
            // A random record can itself be a valid enter, and its session has to join the mirror
            // or the counts below would differ.
            if (rec[0] == 1 && rec[1] == 0 && rec[2] == 0 && testutil::get32(rec.data() + 4) == 0 &&
                status_of(r) == 0) {
                handed_out.push_back(value_of(r));
                open.insert(value_of(r));
            }
            if (raid_query(rec)) {
                // Equal answers show two things at once: the first query changed nothing, and the
                // bytes past the length had no influence.
                Reply again = exchange(service, fuzz.scramble_tail(rec), ++seq);
                EXPECT_EQ(again.record, r.record) << "a RAID answer read beyond `length`";
            }
        }
    }
    EXPECT_EQ(service.open_sessions(), open.size());

    // Only image files of open sessions, named by their number, are there.
    for (const std::string &name : files_in(dir.path())) {
        bool ours = false;
        for (int32_t id : open) {
            ours = ours || name == "session-" + std::to_string(id) + ".img";
        }
        EXPECT_TRUE(ours) << name;
    }

    // Closing what is open, then a whole update of a well-formed client works.
    for (int32_t id : open) {
        EXPECT_EQ(status_of(exchange(service, request(2, 0, 0, {id}), ++seq)), 0);
    }
    EXPECT_EQ(service.open_sessions(), 0u);
    EXPECT_TRUE(files_in(dir.path()).empty());
    Reply entered = exchange(service, request(1, 0, 0, {}), ++seq);
    int32_t id = value_of(entered);
    ASSERT_NE(id, 0);
    // The steps depend on each other: this one announces 100 bytes, the next sends all 100 in one
    // piece, and the third finishes the upload before progress is asked for.
    EXPECT_EQ(status_of(exchange(service, request(0x101, 2, 1, {id, 0, 100}), ++seq)), 0);
    EXPECT_EQ(status_of(exchange(
                  service, request(0x102, 2, 1, {id, 100}, std::vector<uint8_t>(100, 7)), ++seq)),
              0);
    EXPECT_EQ(status_of(exchange(service, request(0x103, 2, 1, {id, 0}), ++seq)), 0);
    int32_t progress = 0;
    // Progress rises over several queries, so it is polled; ten tries keep a stuck service from
    // hanging the test.
    for (int i = 0; i < 10 && progress != 100; ++i) {
        Reply p = exchange(service, request(0x104, 2, 1, {id, 1}), ++seq);
        EXPECT_EQ(status_of(p), 0);
        progress = value_of(p);
    }
    EXPECT_EQ(progress, 100);
    // Read before the exit, because closing the session deletes the image. It must hold exactly
    // the 100 bytes of value 7 sent above.
    EXPECT_EQ(testutil::read_file(service.image_path(id)), std::string(100, '\7'));
    EXPECT_EQ(status_of(exchange(service, request(2, 0, 0, {id}), ++seq)), 0);
}

}  // namespace
