/*
 * Stands in for the two debug-output functions of the platform. Both format their arguments
 * through record() into one shared list, and take() hands that list over and leaves it empty for
 * the next check.
 */
#include "log_double.h"

#include <cstdarg>
#include <cstdio>

#include <platform/trova.h>

namespace {

std::vector<std::string> records;

void record(int level, const char *format, va_list args) {
    // Text beyond 1023 characters is cut.
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    records.push_back("<" + std::to_string(level) + ">" + text);
}

}  // namespace

std::vector<std::string> logdouble::take() {
    std::vector<std::string> out;
    out.swap(records);
    return out;
}

extern "C" void IDBG_LINUXAPP_DbgOut(int level, const char *format, ...) {
    va_list args;
    va_start(args, format);
    record(level, format, args);
    va_end(args);
}

extern "C" void IDBG_LINUXAPP_Runtime_DbgOut(int level, const char *format, ...) {
    va_list args;
    va_start(args, format);
    record(level, format, args);
    va_end(args);
}
