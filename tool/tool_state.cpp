#include "tool_state.h"

#include <cstring>

void clear_state(RunState &state) { std::memset(&state, 0, sizeof state); }
