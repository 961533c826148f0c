// The hooks of the platform doubles for the in-process tests: one ordered
// record of every call, the service's answers from a queue each test fills,
// the other calls' answers from the suite's own hook.
#include "doubles/recorder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace doubles {

namespace {

// Far more waits than any test needs: a runaway poll loop ends the test
// program instead of hanging it.
constexpr std::size_t kSleepLimit = 10000;

// Events, queued answers, counters and the suite's callbacks live in this one object, which is why
// reset() can clear them with a single assignment.
Recorder current;
// The answer being given; its bytes must outlive the call's use of them.
SendAnswer giving;

// Names the calls that are recorded by name alone. Sends, sleeps and log output have their own
// cases in record(), so they don't reach this function, and an unlisted kind shows up as "?".
const char *call_name(DoubleKind kind) {
    switch (kind) {
        case DOUBLE_PREPARE:
            return "prepare";
        case DOUBLE_UPLOAD:
            return "upload";
        case DOUBLE_START:
            return "start";
        case DOUBLE_PROGRESS:
            return "progress";
        case DOUBLE_NM:
            return "nm";
        default:
            return "?";
    }
}

void record(const DoubleCall *call) {
    switch (call->kind) {
        case DOUBLE_SEND:
            // The bytes are copied, so the event still shows the request as it was sent when the
            // caller reuses its buffer.
            current.events.push_back({Event::kSend,
                                      std::vector<uint8_t>(call->bytes, call->bytes + call->size),
                                      call->timeout,
                                      0,
                                      0,
                                      {}});
            break;
        case DOUBLE_SLEEP:
            current.events.push_back({Event::kSleep, {}, 0, call->seconds, 0, {}});
            break;
        case DOUBLE_LOG:
        case DOUBLE_TRACE:
            current.events.push_back({call->kind == DOUBLE_LOG ? Event::kLog : Event::kTrace,
                                      {},
                                      0,
                                      0,
                                      call->level,
                                      call->text});
            break;
        default:
            record_call(call_name(call->kind));
            break;
    }
}

int answer(const DoubleCall *call, DoubleAnswer *out) {
    if (call->kind != DOUBLE_SEND) {
        // Without a suite hook the result is 0 and *out stays as it came.
        return current.answer != nullptr ? current.answer(call, out) : 0;
    }
    // The default answer is copied and stays for later sends, while a queued one is moved out and
    // used once. With two answers queued, the third send gets the default.
    giving = current.unqueued;
    if (!current.answers.empty()) {
        giving = std::move(current.answers.front());
        current.answers.pop_front();
    }
    out->rc = giving.result;
    // This points into the static `giving`, not into a local, so it stays valid after the return,
    // until the next send replaces the answer.
    out->data = giving.record.data();
    out->data_size = giving.record.size();
    out->whole_record = 1;
    out->mark_failure = giving.mark_failure ? 1 : 0;
    return 1;
}

void after(const DoubleCall *call) {
    if (call->kind == DOUBLE_SEND) {
        // The index counts from zero and the counter moves on before the callback runs: during the
        // first send's callback the index is 0 and `sends` is already 1.
        const std::size_t index = current.sends++;
        if (current.after_send != nullptr) {
            current.after_send(index);
        }
    } else if (call->kind == DOUBLE_SLEEP && ++current.sleeps > kSleepLimit) {
        // Sleep number 10000 still returns; number 10001 ends the program here.
        std::fprintf(stderr, "sleep double: runaway loop\n");
        std::abort();
    }
}

constexpr DoubleHooks kHooks = {record, answer, after};

}  // namespace

Recorder &recorder() { return current; }

// Drops the suite's callbacks along with the events, so a test has to install its hooks after this
// call. `giving` is left alone.
void reset() { current = Recorder{}; }

std::vector<Event> events_of(Event::Kind kind) {
    std::vector<Event> out;
    std::copy_if(current.events.begin(), current.events.end(), std::back_inserter(out),
                 [kind](const Event &e) { return e.kind == kind; });
    return out;
}

std::vector<std::string> log_lines() {
    std::vector<std::string> out;
    for (const Event &e : current.events) {
        if (e.kind == Event::kLog || e.kind == Event::kTrace) {
            out.push_back("<" + std::to_string(e.level) + ">" + e.text);
        }
    }
    return out;
}

// Reads and removes in one step, so a second call returns just what was logged in between.
std::vector<std::string> take_log_lines() {
    std::vector<std::string> out = log_lines();
    std::erase_if(current.events,
                  [](const Event &e) { return e.kind == Event::kLog || e.kind == Event::kTrace; });
    return out;
}

void record_call(std::string name) {
    current.events.push_back({Event::kCall, {}, 0, 0, 0, std::move(name)});
}

}  // namespace doubles

extern "C" const DoubleHooks *doubles_hooks(void) { return &doubles::kHooks; }
