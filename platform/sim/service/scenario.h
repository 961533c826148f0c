// The simulated BMC described by a scenario file, and its strict loader.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "handler.h"

namespace simd {

struct Component {
    uint8_t type = 0;
    std::string name;
    int64_t max_size = 0;
    std::vector<int64_t> sizes;  // empty: any size up to max_size
    int progress_steps = 0;
    std::string mtd;  // MTD name of the flash that takes the completed image; empty: none
};

// Close the connection without an answer when a request matches.
struct DropRule {
    uint16_t command = 0;
    std::optional<uint8_t> target;
    std::optional<int32_t> status;
    int64_t occurrence = 0;  // 1-based count of matching requests; 0: every one
};

struct Faults {
    bool refuse_enter = false;
    bool firmware_id_zero = false;
    bool refuse_prepare = false;
    bool refuse_start = false;
    int64_t refuse_piece = 0;  // 1-based piece number within a session; 0: none
    std::optional<int32_t> progress_stuck_at;
    int64_t progress_255_at = 0;  // 1-based progress query; 0: none
    std::set<int64_t> failing_progress_queries;
    std::vector<DropRule> drop;
};

struct MeAnswer {
    uint8_t command = 0;
    std::optional<std::vector<uint8_t>> request;  // absent: any request data
    std::vector<uint8_t> response;
};

struct Scenario {
    int32_t first_firmware_id = 1;
    int progress_steps = 3;
    bool any_component = true;  // no "components" list: every type is accepted
    int64_t default_max_size = 64 * 1024 * 1024;
    std::vector<Component> components;
    Faults faults;
    std::vector<MeAnswer> me;
    nlohmann::json raid;  // null when absent
};

inline constexpr int64_t kMaxImageSize = 256 * 1024 * 1024;

// Throws ScenarioError naming the JSON pointer of the first fault.
Scenario parse_scenario(const nlohmann::json &document);
// Reads and parses a file; unreadable files and JSON syntax errors are
// reported at the root pointer "".
Scenario load_scenario_file(const std::string &path);
// The text of a scenario file; every fault is a ScenarioError.
Scenario parse_scenario_text(std::string_view text);

// The text of a JSON library exception without the library's prefix.
std::string json_problem(const std::exception &e);

// "00 57 01" or "005701" -> bytes; nullopt when not an even run of hex digits.
std::optional<std::vector<uint8_t>> parse_hex(const std::string &text);
std::string to_hex(std::span<const uint8_t> bytes);

}  // namespace simd
