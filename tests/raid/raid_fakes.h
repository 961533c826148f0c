// The RAID unit's view of the shared doubles (tests/lib): the events of the
// component service call, the sleep seam and the debug output, with helpers
// to build wire records and run the RAID unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doubles/recorder.h"
#include "tool_test_state.h"

// The RAID unit under test.
using namespace orvix_app::raid;

using Msg = std::vector<uint8_t>;

using FakeEvent = doubles::Event;

namespace fake {
// Everything recorded, in order.
const std::vector<FakeEvent> &events();
// Clears the events and the queued answers; an unqueued send succeeds and
// leaves the response as it is.
void reset();
// Queues the answer of the next send: its result and, when the result is 0
// and `response` is not empty, the bytes written over the response record
// (a shorter vector leaves the rest of the record as it was).
void answer(int result, const Msg &response = {});
std::vector<FakeEvent> sends();
}  // namespace fake

// A zeroed 65548-byte record with fields set by offset. d* setters count from
// the first payload byte.
struct MsgBuilder {
    Msg m = Msg(65548, 0);
    MsgBuilder &header(uint16_t command, uint8_t target, uint16_t length);
    MsgBuilder &status(int32_t value);
    MsgBuilder &d8(size_t off, uint8_t v);
    MsgBuilder &d16(size_t off, uint16_t v);
    MsgBuilder &d32(size_t off, uint32_t v);
    MsgBuilder &d64(size_t off, uint64_t v);
    MsgBuilder &dtext(size_t off, const std::string &text);
    MsgBuilder &dfill(size_t off, size_t count, uint8_t v);
    operator Msg() const { return m; }
};

// Request of a RAID command: header plus controller id at data 0-3.
MsgBuilder raid_request(uint16_t command, uint8_t target, uint16_t length, int32_t ctrl_id);
// Request of a per-item query: controller id and 16-bit item id.
Msg item_request(uint16_t command, uint8_t target, int32_t ctrl_id, uint16_t id);

testing::AssertionResult SameBytes(const Msg &expected, const Msg &actual);

struct RunResult {
    int result = 0;
    std::string out;
    std::string err;
};

// Clears `state` and runs the RAID parser over args; its options go to
// state.raid, its texts to out and err (the parser itself prints nothing).
RunResult run_parse(ToolState &state, std::initializer_list<const char *> args);
RunResult run_parse(ToolState &state, const std::vector<std::string> &args);
// Parser, then the dispatcher when the parser accepted the line.
RunResult run_line(ToolState &state, std::initializer_list<const char *> args);

// A clean fake and a clean tool state for every test.
class RaidTest : public testing::Test {
  protected:
    void SetUp() override { fake::reset(); }

  public:
    // Four 64 KiB records: kept off the stack.
    std::unique_ptr<ToolState> state_ = std::make_unique<ToolState>();
    ToolState &s = *state_;
};

// Runs `command` under a text run's report with stdout captured into
// `out`; returns the failure the report names, "" when it names none.
std::string run_reported(ToolState &state, const std::function<void(ToolState &)> &command,
                         std::string &out);

// Runs fn with stdout captured.
template <typename F>
std::string capture_stdout(F fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

// Asserts the sequence of sends and sleeps (debug lines ignored): each entry
// either a request to compare in full or a sleep of `seconds`.
struct Step {
    bool is_sleep;
    Msg request;
    unsigned seconds;
};
Step send_step(const Msg &request);
Step sleep_step(unsigned seconds);
void expect_steps(const std::vector<Step> &steps);
