// The exchanges every update-mode command shares: one send with its status
// line, and the session's enter and exit. They print through the run's
// output; the caller notes the outcome (Output::note_exchange).
#pragma once

#include <cstdint>

#include "output.h"
#include "tool_state.h"

namespace orvix_app::update {

// One exchange: whether it went through, and the service's status.
struct Exchanged {
    bool sent;
    int32_t status;
};

// Sends the encoded request; prints `failure` as a line when the send
// fails, else "The Response status is N" and `status_end`.
Exchanged send_simple(RunState &state, const Output &out, const char *failure,
                      const char *status_end);
// Enter keeps the firmware ID it was handed in the session.
Exchanged enter_session(RunState &state, const Output &out);
Exchanged exit_session(RunState &state, const Output &out, int32_t fw_id);
// How an enter answer is judged, alone or as the flash's first step: what
// failed (send, status, no_session), or null.
const char *enter_error(Exchanged entered, int32_t fw_id);

}  // namespace orvix_app::update
