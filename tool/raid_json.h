// The RAID records as JSON members, for --json: every decoded field with
// its type kept, enumerated fields as their code and their name. The
// members go into an object the caller has opened.
#pragma once

#include <cstdint>

#include "json_writer.h"
#include "orvix_raid_records.h"

namespace orvix_app {

void raid_json_controller_info(JsonWriter &w, const RaidControllerInfo &info, int32_t vendor);
void raid_json_ctrl_health(JsonWriter &w, const RaidCtrlHealth &health, int32_t vendor);
void raid_json_pd_info(JsonWriter &w, const RaidPdInfo &pd, int32_t vendor);
void raid_json_ld_info(JsonWriter &w, const RaidLdInfo &ld, int32_t vendor);
void raid_json_array_info(JsonWriter &w, const RaidArrayInfo &array);
void raid_json_bbu_info(JsonWriter &w, const RaidBbuInfo &bbu);
void raid_json_ctrl_properties(JsonWriter &w, const RaidCtrlProperties &props);

}  // namespace orvix_app
