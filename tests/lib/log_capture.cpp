// The debug-output double and the one ordered record of every double.
#include "doubles/recorder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <platform/trova.h>

namespace doubles {

namespace {

// Stores formatted debug output in memory, in order of arrival, so that a test can read back what
// was logged. The two variadic entry points at the end hand their arguments to log_event, which
// appends to this one Recorder; the query functions filter copies out of it. The state lasts for
// the whole process, so events pile up until reset() or take_log_lines() removes them.
Recorder current;

__attribute__((format(printf, 3, 0))) void log_event(Event::Kind kind, int level,
                                                     const char *format, va_list args) {
    char text[1024];
    // vsnprintf stops at the buffer's end and still terminates the string, so a message longer
    // than 1023 characters is recorded cut.
    std::vsnprintf(text, sizeof text, format, args);
    current.events.push_back({kind, {}, 0, 0, level, text});
}

}  // namespace

Recorder &recorder() { return current; }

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
            // Level 3 with the text "busy" becomes "<3>busy".
            out.push_back("<" + std::to_string(e.level) + ">" + e.text);
        }
    }
    return out;
}

std::vector<std::string> take_log_lines() {
    std::vector<std::string> out = log_lines();
    // The lines were copied first, so erasing loses nothing; calls and other kinds of events keep
    // their order.
    std::erase_if(current.events,
                  [](const Event &e) { return e.kind == Event::kLog || e.kind == Event::kTrace; });
    return out;
}

void record_call(std::string name) {
    current.events.push_back({Event::kCall, {}, 0, 0, 0, std::move(name)});
}

}  // namespace doubles

extern "C" void IDBG_LINUXAPP_DbgOut(int level, const char *format, ...) {
    va_list args;
    va_start(args, format);
    doubles::log_event(doubles::Event::kLog, level, format, args);
    va_end(args);
}

extern "C" void IDBG_LINUXAPP_Runtime_DbgOut(int level, const char *format, ...) {
    va_list args;
    va_start(args, format);
    doubles::log_event(doubles::Event::kTrace, level, format, args);
    va_end(args);
}
