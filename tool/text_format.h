// printf-style formatting appended to a string, never cut: the reports and
// messages of orvix-app are built as text first, then written.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "checked_format.h"

inline void appendf(std::string &out, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
inline void appendf(std::string &out, const char *format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0) {
        return;
    }
    if (static_cast<size_t>(n) < sizeof buf) {
        out.append(buf, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    va_start(ap, format);
    std::vsnprintf(big.data(), big.size(), format, ap);
    va_end(ap);
    out.append(big.data(), static_cast<size_t>(n));
}

// The same for a format that travels as data, checked where it was written.
template <typename... Args>
void appendf(std::string &out, const Format<Args...> &format, std::type_identity_t<Args>... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    appendf(out, format.text, args...);
#pragma GCC diagnostic pop
}
