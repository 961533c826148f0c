// orvix-app's entry, the update-mode commands, the one-shot component flash
// and the ME pass-through.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "image_file.h"
#include "run_settings.h"
#include "tool_state.h"

// The program entry (main hands over to it); returns the exit status.
int orvix_app_main(int argc, char **argv);

namespace orvix_app {

class JsonWriter;

// Clears `state`, parses the command line and runs at most one command;
// returns the exit status.
int run_tool(ToolState &state, int argc, char **argv);

void print_usage();

}  // namespace orvix_app

// The update-mode commands, the one-shot flash and the ME pass-through.
namespace orvix_app::update {

inline constexpr unsigned kProgressPollSeconds = 3;
inline constexpr int32_t kProgressDone = 100;
inline constexpr int32_t kProgressGiveUp = 255;

// The command's name in --json output (its option without the dashes).
const char *command_name(AppCommand command);

// Runs the selected command. Commands print their own lines and note their
// outcome on the report; they return nothing.
void run_selected_command(ToolState &state, const UpdateOptions &options);

void enter_update_mode(ToolState &state);
void exit_update_mode(ToolState &state, int32_t fw_id);
void prepare_update(ToolState &state, int32_t fw_id, int32_t type, int32_t size);
void upload_image(ToolState &state, int32_t fw_id, int32_t type, const char *path);
void start_update(ToolState &state, int32_t fw_id, int32_t type, int32_t offset, int32_t size);
void verify_update(ToolState &state, int32_t fw_id, int32_t type, int32_t offset, int32_t size);
void activate_image(ToolState &state, int32_t fw_id, int32_t type);
void send_nm_command(ToolState &state, const UpdateOptions &options);
void flash_component(ToolState &state, const UpdateOptions &options);

// One exchange: whether it went through, and the service's status.
struct Exchanged {
    bool sent;
    int32_t status;
};
// Sends the encoded request; prints `failure` as a line when the send
// fails, else "The Response status is N" and `status_end`.
Exchanged send_simple(ToolState &state, const char *failure, const char *status_end);
// The exchange's outcome into the report: the status, or what failed.
void note_exchange(ToolState &state, Exchanged result);
// Enter and exit without the report: their text, and the exchange. Enter
// keeps the firmware ID it was handed in the session.
Exchanged enter_session(ToolState &state);
Exchanged exit_session(ToolState &state, int32_t fw_id);
// How an enter answer is judged, alone or as the flash's first step: what
// failed (send, status, no_session), or null.
const char *enter_error(Exchanged entered, int32_t fw_id);

// How the piece upload ended: what failed (null when nothing did), the
// status of a refused piece, bytes accepted and the image size (-1: none
// known, as for a directory).
struct UploadOutcome {
    const char *error = nullptr;
    int32_t status = 0;
    long sent = 0;
    long size = -1;
    // Set when the image could not be opened or read: why.
    bool unreadable = false;
    ImageFault fault;
};
// Pieces of up to 16 KiB through Speci_Comp_Upload_FW_Image; the whole
// image went out when `error` is null.
UploadOutcome upload_image_pieces(ToolState &state, int32_t fw_id, uint8_t type, const char *path);
// The last query's status and how many queries failed.
struct PollOutcome {
    int32_t status = 0;
    uint64_t failed_queries = 0;
};
// Polls Speci_Comp_Get_Update_Progress until 100 (or 255 after a good
// query); the progress is kept in the session.
PollOutcome poll_update_progress(ToolState &state, int32_t fw_id, uint8_t type);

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
// The ME answer as printed after a successful call.
std::string format_nm_response(const uint8_t *response, uint16_t length);

}  // namespace orvix_app::update
