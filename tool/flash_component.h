// The one-shot component flash and its two long steps, the piece upload and
// the progress poll, through the helper library's Speci_Comp_ calls.
#pragma once

#include <cstdint>

#include "image_file.h"
#include "tool_state.h"
#include "update_options.h"

namespace orvix_app::update {

inline constexpr unsigned kProgressPollSeconds = 3;
inline constexpr int32_t kProgressDone = 100;
inline constexpr int32_t kProgressGiveUp = 255;

// Enter, prepare, upload, start, progress, exit: each step only after the
// one before it worked, every path with a session ending with exit.
void flash_component(RunState &state, const UpdateOptions &options);

// How the piece upload ended: what failed (null when nothing did), the
// status of a refused piece, bytes accepted and the image size (-1: none
// known, as for a directory).
struct UploadOutcome {
    const char *error = nullptr;
    int32_t status = 0;
    long sent = 0;
    long size = -1;
    // Set when the image could not be opened or read: why.
    bool unreadable = false;
    ImageFault fault;
};
// Pieces of up to 16 KiB through Speci_Comp_Upload_FW_Image; the whole
// image went out when `error` is null.
UploadOutcome upload_image_pieces(RunState &state, int32_t fw_id, uint8_t type, const char *path);
// The last query's status and how many queries failed.
struct PollOutcome {
    int32_t status = 0;
    uint64_t failed_queries = 0;
};
// Polls Speci_Comp_Get_Update_Progress until 100 (or 255 after a good
// query); the progress is kept in the session.
PollOutcome poll_update_progress(RunState &state, int32_t fw_id, uint8_t type);

}  // namespace orvix_app::update
