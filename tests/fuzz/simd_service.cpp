// Frames as a client may send them, through the simulated service's core:
// header check, record decoding, every handler (sessions, helper task, ME,
// RAID), answer encoding, framing, trace and journal. One service per input,
// so an input replays the same way.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frame.h"
#include "service.h"

namespace {

struct World {
    std::string state_dir;
    simd::Scenario scenario;
};

World *world = nullptr;

// The service's state folder goes with the process, however the run ends
// short of a crash.
void remove_state_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(world->state_dir, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    world = new World;
    const char *tmp = std::getenv("TMPDIR");
    std::string dir =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuzz-simd-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) {
        std::abort();
    }
    world->state_dir = dir;
    std::atexit(remove_state_dir);
    world->scenario = simd::load_scenario_file(ORVIX_SOURCE_DIR "/examples/sim-bmc.json");
    simd::raid::load(world->scenario.raid);
    return 0;
}

// The harness's own loops (clears, the answer's trailing-zero scan) run over
// 64 KiB per frame; tracing their compares would drown the handlers' signal.
extern "C" __attribute__((no_sanitize("coverage"))) int LLVMFuzzerTestOneInput(const uint8_t *data,
                                                                               size_t size) {
    simd::Service service(world->scenario, world->state_dir, {.max_sessions = 4, .idle_ms = 5});
    std::vector<uint8_t> request(simd::kRecordSize);
    std::vector<uint8_t> answer(simd::kRecordSize);
    std::vector<uint8_t> out(ORVIX_FRAME_MAX);
    uint64_t seq = 0;
    long long now = 0;
    size_t at = 0;
    // Records are cleared only as far as the last frame wrote them: whole
    // 64 KiB clears per frame would make the target too slow to learn.
    size_t request_dirty = 0;
    size_t answer_dirty = 0;
    for (int frames = 0; frames < 64 && size - at >= ORVIX_FRAME_HEADER_SIZE; ++frames) {
        size_t body = orvix_frame_check_header(data + at);
        at += ORVIX_FRAME_HEADER_SIZE;
        if (body == 0) {
            break;  // the server closes such a connection
        }
        size_t have = std::min(body, size - at);
        std::fill(request.begin(), request.begin() + static_cast<long>(request_dirty), 0);
        std::memcpy(request.data(), data + at, have);
        request_dirty = have;
        at += have;
        // Time moves a little with every frame so that sessions expire.
        service.tick(now++);
        simd::Request r = simd::decode_request(request);
        std::fill(answer.begin(), answer.begin() + static_cast<long>(answer_dirty), 0);
        simd::Response response;
        response.data = std::span<uint8_t>(answer).subspan(simd::kHeaderSize);
        simd::Outcome outcome = service.handle(r, response);
        simd::Exchange exchange;
        exchange.seq = ++seq;
        exchange.request = &r;
        exchange.response = outcome == simd::Outcome::reply ? &response : nullptr;
        (void)simd::trace_line(exchange);
        (void)simd::journal_line(exchange);
        answer_dirty = answer.size();
        if (outcome == simd::Outcome::reply) {
            simd::encode_response(r, response, answer);
            size_t n = orvix_frame_encode(answer.data(), out.data());
            answer_dirty = n - ORVIX_FRAME_HEADER_SIZE;
            if (n < ORVIX_FRAME_HEADER_SIZE + ORVIX_FRAME_RECORD_HEADER || n > ORVIX_FRAME_MAX ||
                orvix_frame_check_header(out.data()) != n - ORVIX_FRAME_HEADER_SIZE) {
                std::abort();  // an answer the client could not read back
            }
        }
    }
    return 0;
}
