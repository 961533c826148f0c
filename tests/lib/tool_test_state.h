// The state the unit tests hand orvix-app's commands: the run's state and,
// as the tests set them, the RAID options; the RAID commands as the tests
// call them take their options from there, the controller (and the LD)
// from their arguments.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "orvix_raid.h"
#include "report.h"
#include "tool_state.h"

struct ToolState : RunState {
    orvix_app::raid::RaidOptions raid;
};

static_assert(std::is_trivially_copyable_v<ToolState>, "cleared by zeroing");

// What the report names as failed first ("" when nothing failed), read
// from its document as a script would.
inline std::string failure_named(const orvix_app::Report &report) {
    const std::string doc = report.document();
    const std::string key = "\"error\":\"";
    const std::size_t at = doc.find(key);
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t from = at + key.size();
    return doc.substr(from, doc.find('"', from) - from);
}

// All of it zero, the options too.
inline void clear_state(ToolState &state) { std::memset(&state, 0, sizeof state); }

namespace orvix_app::raid {

inline RaidOptions options_for(const ToolState &s, int32_t ctrl_id) {
    RaidOptions o = s.raid;
    o.ctrl_id = ctrl_id;
    return o;
}

inline void raid_dispatch(ToolState &s) { dispatch(s, s.raid); }
inline void raid_get_adapter_info(ToolState &s) { get_adapter_info(s, s.raid); }
inline void raid_get_phy_drv_info(ToolState &s, int32_t ctrl_id) {
    get_phy_drv_info(s, options_for(s, ctrl_id));
}
inline void raid_create_logical_dev(ToolState &s, int32_t ctrl_id) {
    create_logical_dev(s, options_for(s, ctrl_id));
}
inline void raid_delete_logical_dev(ToolState &s, int32_t ctrl_id, uint16_t ld_id) {
    RaidOptions o = options_for(s, ctrl_id);
    o.ld_id = ld_id;
    delete_logical_dev(s, o);
}
inline void raid_manage_array(ToolState &s, int32_t ctrl_id) {
    manage_array(s, options_for(s, ctrl_id));
}
inline void raid_manage_ctrl_properties(ToolState &s, int32_t ctrl_id) {
    manage_ctrl_properties(s, options_for(s, ctrl_id));
}
inline void raid_manage_spare(ToolState &s, int32_t ctrl_id) {
    manage_spare(s, options_for(s, ctrl_id));
}
inline void raid_get_log_drv_info(ToolState &s, int32_t ctrl_id) {
    get_log_drv_info(s, options_for(s, ctrl_id));
}
inline void raid_get_ctrl_array(ToolState &s, int32_t ctrl_id) {
    get_ctrl_array(s, options_for(s, ctrl_id));
}
inline void raid_get_bbu_info(ToolState &s, int32_t ctrl_id) {
    get_bbu_info(s, options_for(s, ctrl_id));
}
inline void raid_get_ctrl_health(ToolState &s, int32_t ctrl_id) {
    get_ctrl_health(s, options_for(s, ctrl_id));
}

}  // namespace orvix_app::raid
