// RAID side of orvix-app: the dispatcher and the eleven RAID commands. Each
// command takes its options as a const value, encodes, exchanges,
// decodes each answer once and hands it to the run's one renderer (text or
// JSON). Outcomes go to the report only.
#pragma once

#include <cstdint>

#include "raid_options.h"
#include "tool_state.h"

namespace orvix_app::raid {

// Runs the one RAID command `options` chose by priority.
void dispatch(RunState &state, const RaidOptions &options);

// The commands; each takes the controller (and the LD) from `options`, the
// adapter report none.
void get_adapter_info(RunState &state, const RaidOptions &options);
void get_phy_drv_info(RunState &state, const RaidOptions &options);
void create_logical_dev(RunState &state, const RaidOptions &options);
void delete_logical_dev(RunState &state, const RaidOptions &options);
void manage_array(RunState &state, const RaidOptions &options);
void manage_ctrl_properties(RunState &state, const RaidOptions &options);
void manage_spare(RunState &state, const RaidOptions &options);
void get_log_drv_info(RunState &state, const RaidOptions &options);
void get_ctrl_array(RunState &state, const RaidOptions &options);
void get_bbu_info(RunState &state, const RaidOptions &options);
void get_ctrl_health(RunState &state, const RaidOptions &options);

}  // namespace orvix_app::raid
