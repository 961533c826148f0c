// The update-mode commands and the ME pass-through; the one-shot flash is
// in flash_component.h, the shared exchanges in update_session.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "tool_state.h"
#include "update_options.h"

namespace orvix_app {
class JsonWriter;
}  // namespace orvix_app

// The update-mode commands, the one-shot flash and the ME pass-through.
namespace orvix_app::update {

// The command's name in --json output (its option without the dashes).
const char *command_name(AppCommand command);

// Runs the selected command. Commands print their own lines and note their
// outcome on the report; they return nothing.
void run_selected_command(RunState &state, const UpdateOptions &options);

void enter_update_mode(RunState &state);
void exit_update_mode(RunState &state, int32_t fw_id);
void prepare_update(RunState &state, int32_t fw_id, int32_t type, int32_t size);
void upload_image(RunState &state, int32_t fw_id, int32_t type, const char *path);
void start_update(RunState &state, int32_t fw_id, int32_t type, int32_t offset, int32_t size);
void verify_update(RunState &state, int32_t fw_id, int32_t type, int32_t offset, int32_t size);
void activate_image(RunState &state, int32_t fw_id, int32_t type);
void send_nm_command(RunState &state, const UpdateOptions &options);

// The ME answer, decoded once: the completion code and the data bytes the
// text shows (only after a completion code of 0, never past the buffer).
struct NmAnswer {
    uint8_t completion_code;
    std::span<const uint8_t> data;
};
NmAnswer decode_nm_answer(const uint8_t *response, uint16_t length);
// Its two renderings: the text, kept byte for byte, and the JSON members.
std::string format_nm_answer(const NmAnswer &answer);
void nm_answer_members(const NmAnswer &answer, JsonWriter &json);

}  // namespace orvix_app::update
