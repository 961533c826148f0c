// In-process doubles of the platform calls the test programs make: the two
// debug outputs (log_capture.cpp, the orvix_test_log library), and the
// component service call and sleep() (service_double.cpp, orvix_test_doubles).
// Each call is recorded, in order, as one event; the service answers from a
// queue that each test fills. Other doubles of a suite (the firmware-update
// helper, the ME call) add their calls to the same order with record_call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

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
