// RAID side of orvix-app: the dispatcher and the eleven RAID commands. Each
// command reads the options it needs from the state, encodes, exchanges,
// decodes each answer once and hands it to the run's one renderer (text or
// JSON). Outcomes go to the report only.
#pragma once

#include <cstdint>

#include "tool_state.h"

namespace orvix_app::raid {

// Runs the one RAID command chosen by priority.
void raid_dispatch(ToolState &state);

void raid_get_adapter_info(ToolState &state);
void raid_get_phy_drv_info(ToolState &state, int32_t ctrl_id);
void raid_create_logical_dev(ToolState &state, int32_t ctrl_id);
void raid_delete_logical_dev(ToolState &state, int32_t ctrl_id, uint16_t ld_id);
void raid_manage_array(ToolState &state, int32_t ctrl_id);
void raid_manage_ctrl_properties(ToolState &state, int32_t ctrl_id);
void raid_manage_spare(ToolState &state, int32_t ctrl_id);
void raid_get_log_drv_info(ToolState &state, int32_t ctrl_id);
void raid_get_ctrl_array(ToolState &state, int32_t ctrl_id);
void raid_get_bbu_info(ToolState &state, int32_t ctrl_id);
void raid_get_ctrl_health(ToolState &state, int32_t ctrl_id);

}  // namespace orvix_app::raid
