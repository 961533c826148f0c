// placeholder: RAID controllers of the simulated service
#include "handler.h"

namespace simd::raid {
void load(const nlohmann::json &) {}
bool handles(const Request &) { return false; }
void handle(const Request &, Response &response) { response.status = -1; }
const char *command_name(uint16_t) { return "RAID"; }
}  // namespace simd::raid
