/*
 * Builds byte records for RAID commands, runs the parser and dispatcher on them, and checks what
 * the shared recorder saw. Answers are queued before a command runs, and the recorded sends and
 * sleeps are read afterwards. Both sit in the one recorder that a reset clears, so a reset has to
 * come before the queuing. Records are written byte by byte, low byte first, so they do not depend
 * on the host's byte order.
 */
#include "raid_fakes.h"

#include <cstdio>
#include <cstring>

#include "doubles/argv.h"
#include "orvix_raid.h"
#include "report.h"

namespace fake {

const std::vector<FakeEvent> &events() { return doubles::recorder().events; }

void reset() { doubles::reset(); }

void answer(int result, const Msg &response) {
    doubles::recorder().answers.push_back({result, response, false});
}

std::vector<FakeEvent> sends() { return doubles::events_of(FakeEvent::kSend); }

}  // namespace fake

// The header takes the first ten bytes: command at 0-1, target at 2, status at 4-7 and length at
// 8-9. Command 0x0102 is stored as 02 01. Byte 3 is left as it was.
MsgBuilder &MsgBuilder::header(uint16_t command, uint8_t target, uint16_t length) {
    m[0] = static_cast<uint8_t>(command);
    m[1] = static_cast<uint8_t>(command >> 8);
    m[2] = target;
    m[8] = static_cast<uint8_t>(length);
    m[9] = static_cast<uint8_t>(length >> 8);
    return *this;
}

MsgBuilder &MsgBuilder::status(int32_t value) {
    for (int i = 0; i < 4; ++i) {
        // The cast to unsigned keeps the two's complement bits of a negative status: -2 becomes fe
        // ff ff ff.
        m[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    }
    return *this;
}

MsgBuilder &MsgBuilder::d8(size_t off, uint8_t v) {
    // The other payload setters all end up here, so at() bounds them too: in a 65548-byte record
    // the last valid offset is 65537, and a larger one throws std::out_of_range.
    m.at(10 + off) = v;
    return *this;
}

MsgBuilder &MsgBuilder::d16(size_t off, uint16_t v) {
    d8(off, static_cast<uint8_t>(v));
    return d8(off + 1, static_cast<uint8_t>(v >> 8));
}

MsgBuilder &MsgBuilder::d32(size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        d8(off + i, static_cast<uint8_t>(v >> (8 * i)));
    }
    return *this;
}

MsgBuilder &MsgBuilder::d64(size_t off, uint64_t v) {
    d32(off, static_cast<uint32_t>(v));
    return d32(off + 4, static_cast<uint32_t>(v >> 32));
}

// Writes no terminating zero; the text ends at a zero only if the byte after it still holds one.
MsgBuilder &MsgBuilder::dtext(size_t off, const std::string &text) {
    for (size_t i = 0; i < text.size(); ++i) {
        d8(off + i, static_cast<uint8_t>(text[i]));
    }
    return *this;
}

MsgBuilder &MsgBuilder::dfill(size_t off, size_t count, uint8_t v) {
    for (size_t i = 0; i < count; ++i) {
        d8(off + i, v);
    }
    return *this;
}

MsgBuilder raid_request(uint16_t command, uint8_t target, uint16_t length, int32_t ctrl_id) {
    MsgBuilder b;
    b.header(command, target, length).d32(0, static_cast<uint32_t>(ctrl_id));
    return b;
}

// Length 6 is the four-byte controller id plus the two-byte item id at payload offset 4.
Msg item_request(uint16_t command, uint8_t target, int32_t ctrl_id, uint16_t id) {
    return raid_request(command, target, 6, ctrl_id).d16(4, id);
}

testing::AssertionResult SameBytes(const Msg &expected, const Msg &actual) {
    if (expected.size() != actual.size()) {
        return testing::AssertionFailure()
               << "size " << actual.size() << ", expected " << expected.size();
    }
    size_t diffs = 0;
    std::string first;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != actual[i]) {
            // Lists the first eight differences but counts them all, which keeps the message short
            // when whole records differ.
            if (diffs < 8) {
                char buf[80];
                std::snprintf(buf, sizeof buf, " [%zu]=%02x (want %02x)", i, actual[i],
                              expected[i]);
                first += buf;
            }
            ++diffs;
        }
    }
    if (diffs == 0) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << diffs << " bytes differ:" << first;
}

RunResult run_parse(ToolState &state, const std::vector<std::string> &args) {
    clear_state(state);
    doubles::Argv argv(args);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RaidParse parse = raid_parse_options(argv.words());
    // Both captures end here, since GoogleTest allows one capture per stream at a time and
    // run_line starts another on stdout.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the parser prints nothing";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the parser prints nothing";
    state.raid = parse.options;
    return {parse.result, std::move(parse.out), std::move(parse.err)};
}

RunResult run_parse(ToolState &state, std::initializer_list<const char *> args) {
    return run_parse(state, std::vector<std::string>(args.begin(), args.end()));
}

RunResult run_line(ToolState &state, std::initializer_list<const char *> args) {
    RunResult r = run_parse(state, args);
    if (r.result == 0) {
        // Dispatcher output follows the parser's own text; a rejected line returns the parser's
        // text alone.
        r.out += capture_stdout([&state] { raid_dispatch(state); });
    }
    return r;
}

std::string run_reported(ToolState &state, const std::function<void(ToolState &)> &command,
                         std::string &out) {
    orvix_app::Report report(orvix_app::RunSettings{}, stderr, [] { return uint64_t{0}; });
    state.report = &report;
    out = capture_stdout([&] { command(state); });
    // The report is local to this function, so the state must not keep its address after the
    // return.
    state.report = nullptr;
    EXPECT_EQ(report.data.text(), "") << "a text run builds no JSON";
    return failure_named(report);
}

Step send_step(const Msg &request) { return {false, request, 0}; }
Step sleep_step(unsigned seconds) { return {true, {}, seconds}; }

void expect_steps(const std::vector<Step> &steps) {
    std::vector<const FakeEvent *> seen;
    for (const FakeEvent &e : fake::events()) {
        if (e.kind == FakeEvent::kSend || e.kind == FakeEvent::kSleep) {
            seen.push_back(&e);
        }
    }
    // Stops here on a mismatch because the loop indexes both lists by the same i. The assertion
    // leaves only this helper; the calling test runs on.
    ASSERT_EQ(seen.size(), steps.size()) << "number of sends and sleeps";
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].is_sleep) {
            ASSERT_EQ(seen[i]->kind, FakeEvent::kSleep) << "step " << i;
            EXPECT_EQ(seen[i]->seconds, steps[i].seconds) << "step " << i;
        } else {
            ASSERT_EQ(seen[i]->kind, FakeEvent::kSend) << "step " << i;
            EXPECT_EQ(seen[i]->timeout, 60) << "step " << i;
            EXPECT_TRUE(SameBytes(steps[i].request, seen[i]->request)) << "step " << i;
        }
    }
}
