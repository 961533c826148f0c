// Built as it is with the tests; built with ROW_PAST_ITS_BLOCK by a test that
// expects the build to fail, since the layout's maker refuses such a row.
#include <raid_layout.h>

namespace {
constexpr raid_layout::Block kFour{0, 4};
#ifdef ROW_PAST_ITS_BLOCK
constexpr raid_layout::Field kRow = kFour.number(3, 2);
#else
constexpr raid_layout::Field kRow = kFour.number(2, 2);
#endif
static_assert(kRow.end() == 4);
}  // namespace
