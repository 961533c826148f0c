// The debug-output lines of orvix-app, one catalogue per unit: each line's
// number, level and text in one place, the texts kept byte for byte. Every
// text starts with "[%s:%d]" for the unit name and the line number.
#pragma once

#include "log_line.h"

namespace orvix_app {

inline constexpr char kLogUnit[] = "orvix_app";

inline constexpr LogRow<> kFlashArgumentsLog{
    684, TROVA_LEVEL_ERROR,
    "[%s:%d]Please enter the FirmwareID, Component ID, Ctrl ID, size to allocate and image "
    "path\n"};
inline constexpr LogRow<> kOpenImageLog{329, TROVA_LEVEL_ERROR,
                                        "[%s:%d]APP::Error in opening the FWImage ..\n"};
inline constexpr LogRow<const char *> kSeekImageLog{343, TROVA_LEVEL_ERROR,
                                                    "[%s:%d]\n Error in seeking the FWImage %s \n"};
inline constexpr LogRow<> kPrepareLog{388, TROVA_LEVEL_ERROR,
                                      "[%s:%d]\n Prepare firmware update FAILURE...\n"};
inline constexpr LogRow<> kUploadLog{396, TROVA_LEVEL_ERROR,
                                     "[%s:%d]\n Upload firmware image FAILURE...\n"};
inline constexpr LogRow<> kStartLog{409, TROVA_LEVEL_ERROR,
                                    "[%s:%d]\n Start firmware update task FAILURE...\n"};
inline constexpr LogRow<> kProgressLog{427, TROVA_LEVEL_ERROR,
                                       "[%s:%d]\n Get update progress FAILURE...\n"};

// The whole catalogue, for the checks that span it.
inline constexpr LogLine kAppLog[] = {
    kFlashArgumentsLog.entry, kOpenImageLog.entry, kSeekImageLog.entry, kPrepareLog.entry,
    kUploadLog.entry,         kStartLog.entry,     kProgressLog.entry,
};

}  // namespace orvix_app

inline constexpr char kRaidLogUnit[] = "orvix_raid";

enum class RaidLog {
    kCtrlCount,
    kArrayCount,
};

inline constexpr LogRow<int> kRaidLog[] = {
    {1024, TROVA_LEVEL_ERROR, "[%s:%d]The controller count(%d) grather than buffer size\n"},
    {752, TROVA_LEVEL_ERROR, "[%s:%d]The array count(%d) greater than buffer size\n"},
};

inline constexpr const LogRow<int> &raid_log(RaidLog which) {
    return kRaidLog[static_cast<int>(which)];
}
