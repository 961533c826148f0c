// printf formats that travel as data (a table's rows, a parameter) and are
// still checked by the compiler: a Format<Args...> is built only from a
// constant text whose conversions take exactly Args, in order. The sinks
// that print one are the only places where a format is not a literal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <type_traits>

namespace checked_format {

// What a conversion consumes, after the default promotions; signedness is
// not told apart, as the compiler's own check does not.
enum class Arg { kInt, kLong, kLongLong, kString, kPointer, kDouble, kOther };

template <typename T>
consteval Arg arg_of() {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, const char *> || std::is_same_v<U, char *>) {
        return Arg::kString;
    } else if constexpr (std::is_pointer_v<U>) {
        return Arg::kPointer;
    } else if constexpr (std::is_same_v<U, long> || std::is_same_v<U, unsigned long>) {
        return Arg::kLong;
    } else if constexpr (std::is_same_v<U, long long> || std::is_same_v<U, unsigned long long>) {
        return Arg::kLongLong;
    } else if constexpr ((std::is_integral_v<U> || std::is_enum_v<U>)&&sizeof(U) <= sizeof(int)) {
        return Arg::kInt;
    } else if constexpr (std::is_floating_point_v<U> && sizeof(U) <= sizeof(double)) {
        return Arg::kDouble;
    } else {
        return Arg::kOther;
    }
}

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `text` converts exactly `args`, in order. Only the conversions
// this code base uses are known; any other (%n, %*d, %zu ...) fails.
template <std::size_t N>
constexpr bool takes(const char *text, const std::array<Arg, N> &args) {
    std::size_t used = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p != '%') {
            continue;
        }
        ++p;
        if (*p == '%') {
            continue;
        }
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') {
            ++p;
        }
        while (is_digit(*p)) {
            ++p;
        }
        if (*p == '.') {
            ++p;
            while (is_digit(*p)) {
                ++p;
            }
        }
        int longs = 0;
        while (*p == 'l') {
            ++longs;
            ++p;
        }
        while (longs == 0 && *p == 'h') {
            ++p;
        }
        Arg want = Arg::kOther;
        switch (*p) {
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'o':
                want = longs == 0 ? Arg::kInt : longs == 1 ? Arg::kLong : Arg::kLongLong;
                break;
            case 'c':
                want = longs == 0 ? Arg::kInt : Arg::kOther;
                break;
            case 's':
                want = longs == 0 ? Arg::kString : Arg::kOther;
                break;
            case 'p':
                want = longs == 0 ? Arg::kPointer : Arg::kOther;
                break;
            case 'f':
            case 'e':
            case 'g':
                want = longs <= 1 ? Arg::kDouble : Arg::kOther;
                break;
            default:
                return false;
        }
        if (want == Arg::kOther || used >= N || args[used] != want) {
            return false;
        }
        ++used;
    }
    return used == N;
}

// Stops the constant evaluation (a compile error) when `text` does not take
// Args.
template <typename... Args>
consteval void require(const char *text) {
    if (!takes(text, std::array<Arg, sizeof...(Args)>{arg_of<Args>()...})) {
        throw "printf format does not match the values it is given";
    }
}

}  // namespace checked_format

template <typename... Args>
struct Format {
    const char *text;
    consteval Format(const char *checked) : text(checked) {
        checked_format::require<Args...>(checked);
    }
};

namespace checked_format {

// Standard output's sink of a checked format.
template <typename... Args>
int print(const Format<Args...> &format, std::type_identity_t<Args>... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    return std::printf(format.text, args...);
#pragma GCC diagnostic pop
}

}  // namespace checked_format
