// The controller family that -v names. Any other number is kept as given
// and refused by the commands that need a family.
#pragma once

#include <cstdint>

namespace orvix_app::raid {

enum class Vendor : int32_t { kBroadcom = 1, kMicrosemi = 2 };

}  // namespace orvix_app::raid
