// The one mutable state of orvix-app, handed to every command that needs
// it. Kept whole in static storage by the entry: four 64 KiB records.
#pragma once

#include <cstdint>
#include <type_traits>

#include <platform/records.h>

#include "raid_options.h"
#include "update_options.h"

namespace orvix_app {
inline constexpr int32_t kFlashPieceSize = 16384;
class Report;
}  // namespace orvix_app

struct ToolState {
    orvix_app::UpdateOptions update;  // the update/ME command line as parsed
    // The RAID command line as parsed.
    orvix_app::raid::RaidOptions raid;
    // The pair of records of the exchange in progress. The RAID list
    // reports keep the response across their per-item queries.
    ComponentMessage request;
    ComponentMessage response;
    // The result record of the Speci_Comp_ calls, and the last result kept
    // whole.
    ComponentMessage result;
    ComponentMessage shared_response;
    // The one piece of the image in memory during the one-shot flash.
    uint8_t piece[orvix_app::kFlashPieceSize];
    uint8_t nm_response[orvix_app::kNmBufferSize];
    uint16_t nm_response_length;
    int32_t update_progress;
    // The run's outcome, JSON object and progress line; null when only the
    // text is wanted.
    orvix_app::Report *report;
};

static_assert(std::is_trivially_copyable_v<ToolState>, "cleared by zeroing");

// All of it zero, as at program start.
void clear_state(ToolState &state);
