// The debug-output lines of orvix-app, one table per unit: each line's
// number, level and text in one place. Every text starts with "[%s:%d]" for
// the unit name and the line number.
#pragma once

#include <platform/trova.h>

struct LogLine {
    int line;
    int level;
    const char *text;
};

// Emits `entry` for `unit` with the values its text takes after the two.
template <typename... Args>
void emit_log(const char *unit, const LogLine &entry, Args... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    IDBG_LINUXAPP_DbgOut(entry.level, entry.text, unit, entry.line, args...);
#pragma GCC diagnostic pop
}

namespace orvix_app {

inline constexpr char kLogUnit[] = "orvix_app";

enum class AppLog {
    kFlashArguments,
    kOpenImage,
    kSeekImage,
    kPrepare,
    kUpload,
    kStart,
    kProgress,
};

inline constexpr LogLine kAppLog[] = {
    {684, TROVA_LEVEL_ERROR,
     "[%s:%d]Please enter the FirmwareID, Component ID, Ctrl ID, size to allocate and image "
     "path\n"},
    {329, TROVA_LEVEL_ERROR, "[%s:%d]APP::Error in opening the FWImage ..\n"},
    {343, TROVA_LEVEL_ERROR, "[%s:%d]\n Error in seeking the FWImage %s \n"},
    {388, TROVA_LEVEL_ERROR, "[%s:%d]\n Prepare firmware update FAILURE...\n"},
    {396, TROVA_LEVEL_ERROR, "[%s:%d]\n Upload firmware image FAILURE...\n"},
    {409, TROVA_LEVEL_ERROR, "[%s:%d]\n Start firmware update task FAILURE...\n"},
    {427, TROVA_LEVEL_ERROR, "[%s:%d]\n Get update progress FAILURE...\n"},
};

inline constexpr const LogLine &app_log(AppLog which) { return kAppLog[static_cast<int>(which)]; }

}  // namespace orvix_app

inline constexpr char kRaidLogUnit[] = "orvix_raid";

enum class RaidLog {
    kCtrlCount,
    kArrayCount,
};

inline constexpr LogLine kRaidLog[] = {
    {1024, TROVA_LEVEL_ERROR, "[%s:%d]The controller count(%d) grather than buffer size\n"},
    {752, TROVA_LEVEL_ERROR, "[%s:%d]The array count(%d) greater than buffer size\n"},
};

inline constexpr const LogLine &raid_log(RaidLog which) {
    return kRaidLog[static_cast<int>(which)];
}
