// RAID side of orvix-app: the dispatcher and the eleven RAID commands. Each
// command reads the options it needs from the state, encodes, exchanges,
// decodes, formats and prints; it returns 0 once its exchange went through,
// -1 on a refused vendor, a failed exchange or a refused count.
#pragma once

#include <cstdint>

#include "tool_state.h"

// Runs the one RAID command chosen by priority; returns 0.
int raid_dispatch(ToolState &state);

int raid_get_adapter_info(ToolState &state);
int raid_get_phy_drv_info(ToolState &state, int32_t ctrl_id);
int raid_create_logical_dev(ToolState &state, int32_t ctrl_id);
int raid_delete_logical_dev(ToolState &state, int32_t ctrl_id, uint16_t ld_id);
int raid_manage_array(ToolState &state, int32_t ctrl_id);
int raid_manage_ctrl_properties(ToolState &state, int32_t ctrl_id);
int raid_manage_spare(ToolState &state, int32_t ctrl_id);
int raid_get_log_drv_info(ToolState &state, int32_t ctrl_id);
int raid_get_ctrl_array(ToolState &state, int32_t ctrl_id);
int raid_get_bbu_info(ToolState &state, int32_t ctrl_id);
int raid_get_ctrl_health(ToolState &state, int32_t ctrl_id);
