/* One line of a unit's debug-log catalogue: the line number it reports, its
 * level and its text, declared once so that call sites carry no numbers.
 * Every unit (orvix-app, talvik, kiwal) keeps its own catalogue and emits
 * through the one rule below: errors go to the debug output, the rest to the
 * runtime trace; the text's first two conversions take the unit and the
 * line. */
#ifndef ORVIX_LOG_LINE_H
#define ORVIX_LOG_LINE_H

#include <platform/trova.h>

typedef struct LogLine {
    int line;
    int level;
    const char *text;
} LogLine;

/* GNU's comma swallowing (, ##__VA_ARGS__) rather than __VA_OPT__: every
 * compiler here takes both, and the static analysers only the first. */
#define LOG_LINE_EMIT_PARTS(unit, line, level, text, ...)                     \
    ((level) == TROVA_LEVEL_ERROR                                             \
         ? IDBG_LINUXAPP_DbgOut((level), text, (unit), (line), ##__VA_ARGS__) \
         : IDBG_LINUXAPP_Runtime_DbgOut((level), text, (unit), (line), ##__VA_ARGS__))

/* C: a row is a macro, LOG_LINE_ROW(line, level, "text"), that initialises a
 * LogLine and that LOG_LINE_EMIT takes apart, so the compiler checks the
 * literal against the values of each call. */
#define LOG_LINE_ROW(line, level, text) line, level, text
#define LOG_LINE_EMIT(unit, row, ...) LOG_LINE_EMIT_PARTS(unit, row, ##__VA_ARGS__)

#ifdef __cplusplus

#include "checked_format.h"

/* C++: a row names the types of the values its text takes after the unit
 * and the line; the compiler checks the text against them where the row is
 * declared, and each call converts its values to them. */
template <typename... Args>
struct LogRow {
    LogLine entry;
    consteval LogRow(int line, int level, const char *text) : entry{line, level, text} {
        checked_format::require<const char *, int, Args...>(text);
    }
};

template <typename... Args>
void emit_log(const char *unit, const LogRow<Args...> &row, std::type_identity_t<Args>... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    LOG_LINE_EMIT_PARTS(unit, row.entry.line, row.entry.level, row.entry.text, args...);
#pragma GCC diagnostic pop
}

#endif

#endif
