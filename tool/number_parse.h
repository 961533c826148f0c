// The C library's strtol as a 32-bit long does it on the BMC, for both
// option parsers: leading white space, an optional sign, for base 16 an
// optional 0x, digits up to the first non-digit, clamped to the 32-bit
// range; no number gives 0.
#pragma once

#include <cstdint>

namespace orvix_app {

// The byte a one-byte field keeps of a 32-bit value.
inline uint8_t low_byte(int32_t value) { return static_cast<uint8_t>(value & 0xFF); }

inline int digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    return 99;
}

inline int32_t strtol32(const char *text, int base = 10) {
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16) {
        p += 2;
    }
    // Accumulate the magnitude with room for one past the range; clamp once
    // it is exceeded.
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    int64_t value = 0;
    for (int d = digit_value(*p); d < base; d = digit_value(*++p)) {
        value = value * base + d;
        if (value > limit) {
            value = limit;
        }
    }
    return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace orvix_app
