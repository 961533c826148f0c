#include "update_session.h"

#include <le_bytes.h>

#include "component_message.h"

namespace orvix_app::update {

namespace {

// The update answers hold the status in the header, the enter answer the
// firmware ID it hands out at data 0. The response is read only after a
// send that worked.
bool send(RunState &s) { return send_to_service(&s.request, &s.response, Response::kCleared) == 0; }

}  // namespace

Exchanged send_simple(RunState &s, const Output &out, const char *failure, const char *status_end) {
    if (!send(s)) {
        out.sayf("%s\n", failure);
        return {false, 0};
    }
    const int32_t status = record_status(&s.response);
    out.sayf("The Response status is %d%s", status, status_end);
    return {true, status};
}

Exchanged enter_session(RunState &s, const Output &out) {
    encode_enter_request(&s.request);
    if (!send(s)) {
        out.sayf("Error while entering into fimware update mode\n");
        return {false, 0};
    }
    // The flows do not examine the service's status: the ID it hands out
    // decides whether there is a session.
    s.session.firmware_id = le_get_i32(s.response.data + kEnterFirmwareId);
    out.sayf("\n Enter FW update mode, Firmware ID is %d \n", s.session.firmware_id);
    return {true, record_status(&s.response)};
}

Exchanged exit_session(RunState &s, const Output &out, int32_t fw_id) {
    encode_exit_request(&s.request, fw_id);
    return send_simple(s, out, "Error while exiting into fimware update mode", "\n");
}

const char *enter_error(Exchanged entered, int32_t fw_id) {
    if (!entered.sent) {
        return "send";
    }
    if (entered.status != 0) {
        return "status";
    }
    return fw_id == 0 ? "no_session" : nullptr;
}

}  // namespace orvix_app::update
