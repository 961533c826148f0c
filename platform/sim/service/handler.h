// Interface between the simulated component service's core (socket server,
// framing, sessions, scenario loading) and its command handlers. The core
// calls handlers from one thread at a time, so handler state needs no lock.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>
#include <platform/records.h>

namespace simd {

inline constexpr std::size_t kRecordSize = COMPONENT_MESSAGE_SIZE;
inline constexpr std::size_t kHeaderSize = COMPONENT_MESSAGE_HEADER_SIZE;
inline constexpr std::size_t kDataSize = COMPONENT_MESSAGE_DATA_SIZE;

// A request as it arrived: header fields decoded, `data` is all 65538 payload
// bytes (whatever `length` says).
struct Request {
    uint16_t command = 0;
    uint8_t target = 0;
    int32_t status = 0;
    uint16_t length = 0;
    std::span<const uint8_t> data;
};

// The answer being built. The core zeroes the record and copies `command` and
// `target` from the request; a handler sets `status`, writes payload bytes
// into `data` (65538 bytes) and may set `length`.
// `reach` bounds what the handler wrote: past data[reach] the record is still
// zero, so the server looks for the answer's zero tail below it only.
struct Response {
    int32_t status = 0;
    uint16_t length = 0;
    std::span<uint8_t> data;
    std::size_t reach = kDataSize;
};

// A bad scenario file: `pointer` is the JSON pointer of the offending place
// (for example "/raid/controllers/0/pds/2/state").
struct ScenarioError : std::runtime_error {
    std::string pointer;
    ScenarioError(std::string where, const std::string &what)
        : std::runtime_error(what), pointer(std::move(where)) {}
};

// The pointer to member `key` of the value at `pointer`, with the escapes
// of a JSON pointer ("~" as "~0", "/" as "~1").
inline std::string json_pointer_child(const std::string &pointer, const std::string &key) {
    std::string out = pointer + "/";
    for (char c : key) {
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out += c;
        }
    }
    return out;
}

// RAID controllers of both families (target 9 and 12, request status 0).
namespace raid {
// Called once at start with the scenario's "raid" section (null when absent).
// Throws ScenarioError for anything malformed.
void load(const nlohmann::json &section);
// True for the requests that this handler answers.
bool handles(const Request &request);
void handle(const Request &request, Response &response);
// Short name of a RAID command code for the trace line ("RAID_GET_PD_LIST").
const char *command_name(uint16_t command);
}  // namespace raid

}  // namespace simd
