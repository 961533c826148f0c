// The one mutable state of orvix-app: what a run learns on the way, handed
// to every command that needs it. Kept whole in static storage by the entry:
// three 64 KiB records. The options are not in it: the entry hands the RAID
// and the update/ME options to the command as const values.
#pragma once

#include <cstdint>
#include <type_traits>

#include <platform/orvix_helper.h>
#include <platform/records.h>

#include "update_options.h"

namespace orvix_app {
class Report;
}  // namespace orvix_app

namespace orvix_app::update {
inline constexpr int32_t kFlashPieceSize = ORVIX_HELPER_MAX_PIECE;
// What the update commands learn on the way, apart from what they were told.
struct Session {
    int32_t firmware_id;  // handed out by the enter request; 0: no session
    int32_t progress;     // the update task's progress as last polled
};
}  // namespace orvix_app::update

struct RunState {
    // The pair of records of the exchange in progress. The RAID list
    // reports keep the response across their per-item queries.
    ComponentMessage request;
    ComponentMessage response;
    // The result record of the Speci_Comp_ calls (each call clears it).
    ComponentMessage result;
    // The one piece of the image in memory during the one-shot flash.
    uint8_t piece[orvix_app::update::kFlashPieceSize];
    uint8_t nm_response[orvix_app::update::kNmBufferSize];
    uint16_t nm_response_length;
    orvix_app::update::Session session;
    // The run's outcome, JSON object and progress line; null when only the
    // text is wanted.
    orvix_app::Report *report;
};

static_assert(std::is_trivially_copyable_v<RunState>, "cleared by zeroing");

// All of it zero, as at program start.
void clear_state(RunState &state);
