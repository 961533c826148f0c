// Scenario text through the strict loader and the RAID section's loader:
// every fault must come out as a ScenarioError (or, from the RAID loader, a
// JSON library error that orvix-simd reports), never as anything else.
#include <cstdint>
#include <string_view>

#include "scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    try {
        simd::Scenario scenario = simd::parse_scenario_text(text);
        simd::raid::load(scenario.raid);
    } catch (const simd::ScenarioError &) {
    } catch (const nlohmann::json::exception &) {
    }
    return 0;
}
