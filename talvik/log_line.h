// One entry of a unit's log catalogue: every line a unit writes is declared
// once, with the line number it reports, its level and its text, so the
// call sites carry no numbers.
#ifndef TALVIK_LOG_LINE_H
#define TALVIK_LOG_LINE_H

#include <platform/trova.h>

namespace talvik {

struct LogLine {
    int line;
    int level;
    const char *text;
};

// Errors go to the debug output, traces to the runtime trace. The text's
// first two conversions take the unit and the line.
template <typename... Args>
void writeLog(const char *unit, const LogLine &entry, Args... args) {
    if (entry.level == TROVA_LEVEL_ERROR) {
        IDBG_LINUXAPP_DbgOut(entry.level, entry.text, unit, entry.line, args...);
    } else {
        IDBG_LINUXAPP_Runtime_DbgOut(entry.level, entry.text, unit, entry.line, args...);
    }
}

}  // namespace talvik

#endif
