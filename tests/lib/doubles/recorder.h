// The in-process face of the platform doubles (platform_doubles.h): each
// call of the debug outputs (library orvix_test_log) and of the component
// service, the firmware-update helper, the ME and sleep() (orvix_test_doubles)
// is recorded, in order, as one event. The service answers from a queue that
// each test fills; the other calls from the suite's `answer` hook, or with
// success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "doubles/platform_doubles.h"

namespace doubles {

struct Event {
    enum Kind { kSend, kSleep, kLog, kTrace, kCall } kind;
    std::vector<uint8_t> request;  // kSend: all 65548 bytes as handed over
    int timeout = 0;               // kSend
    unsigned seconds = 0;          // kSleep
    int level = 0;                 // kLog, kTrace
    std::string text;              // kLog, kTrace: the formatted line; kCall: the name
};

// The answer of one send. On result 0, `record` is written over the
// response from its byte 0 (a shorter one leaves the rest as it was; an
// empty one writes nothing). Otherwise the response is left alone, or
// filled with 0xEE when `mark_failure` is set, to catch code that reads it.
struct SendAnswer {
    int result = 0;
    std::vector<uint8_t> record;
    bool mark_failure = false;
};

struct Recorder {
    std::vector<Event> events;
    std::deque<SendAnswer> answers;
    SendAnswer unqueued;  // the answer when the queue is empty
    // Called after each send with its index among the sends.
    void (*after_send)(std::size_t index) = nullptr;
    // The answer of a helper or ME call; null: success.
    int (*answer)(const DoubleCall *call, DoubleAnswer *out) = nullptr;
    std::size_t sends = 0;
    std::size_t sleeps = 0;
};

// The recorder the doubles report to; reset() makes it new.
Recorder &recorder();
void reset();

// The events of one kind, in order.
std::vector<Event> events_of(Event::Kind kind);
// Each debug line, of both outputs, as "<level>text" (no line end added).
std::vector<std::string> log_lines();
// The same, and forgets them.
std::vector<std::string> take_log_lines();
// A call of another double, in the same order as the rest.
void record_call(std::string name);

}  // namespace doubles
