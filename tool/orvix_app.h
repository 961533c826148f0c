// orvix-app's entry, the update/ME command line, the update-mode commands,
// the one-shot component flash and the ME pass-through.
#pragma once

#include <cstdint>
#include <string>

#include <platform/records.h>

#include "le_bytes.h"

// The program entry (main hands over to it); returns the exit status.
int orvix_app_main(int argc, char **argv);

namespace orvix_app {

inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 255;

inline constexpr std::size_t kImagePathSize = 256;  // 255 characters and the zero
inline constexpr std::size_t kNmBufferSize = 2048;
inline constexpr int32_t kUploadPieceSize = 64;
inline constexpr int32_t kFlashPieceSize = 16384;
inline constexpr int kSendWaitLimit = 60;
inline constexpr unsigned kProgressPollSeconds = 3;
inline constexpr int32_t kProgressDone = 100;
inline constexpr int32_t kProgressGiveUp = 255;

// Command codes (the request is told apart by command, target and status).
inline constexpr uint16_t UPDATE_MODE_ENTER = 1;
inline constexpr uint16_t UPDATE_MODE_EXIT = 2;
inline constexpr uint16_t FW_UPDATE_PREPARE = 1;
inline constexpr uint16_t FW_UPDATE_UPLOAD = 2;
inline constexpr uint16_t FW_UPDATE_START = 3;
inline constexpr uint16_t FW_UPDATE_VERIFY = 4;
inline constexpr uint16_t FW_UPDATE_ACTIVATE = 5;

// The commands of the update/ME command line, in dispatch priority order.
enum AppCommand : int {
    CMD_ENTER_UPDATE_MODE = 0,
    CMD_EXIT_UPDATE_MODE,
    CMD_PREPARE,
    CMD_UPLOAD,
    CMD_START,
    CMD_VERIFY,
    CMD_ACTIVATE,
    CMD_SEND_NM,
    CMD_FLASH_COMPONENT,
    CMD_COUNT,
    CMD_NONE = CMD_COUNT,
};

// Module-level state; clear_state() sets all of it to zero.
extern ComponentMessage shared_response;
extern const int32_t fw_update_group;
extern int32_t current_firmware_id;
extern int32_t firmware_id;
extern int32_t component_type;
extern int32_t alloc_size;
extern int32_t write_offset;
extern int32_t write_size;
extern int32_t verify_offset;
extern int32_t verify_size;
extern int32_t controller_id;
extern char image_path[kImagePathSize];
extern uint8_t nm_command;
extern uint8_t nm_request[kNmBufferSize];
extern uint16_t nm_request_length;
extern uint8_t nm_response[kNmBufferSize];
extern uint16_t nm_response_length;
extern int32_t update_progress;
extern bool command_flags[CMD_COUNT];

void clear_state();

// The 23-line usage text.
extern const char usage_text[];
void print_usage();

// The record's bytes in wire order (byte 0 = low byte of command).
uint8_t *record_bytes(ComponentMessage *record);
const uint8_t *record_bytes(const ComponentMessage *record);
int32_t record_status(const ComponentMessage *record);

// Request builders: zero all 65548 bytes, then set the command's fields.
void build_enter_request(ComponentMessage *request);
void build_exit_request(ComponentMessage *request, int32_t fw_id);
void build_prepare_request(ComponentMessage *request, int32_t fw_id, int32_t type, int32_t size);
void build_upload_header(ComponentMessage *request, int32_t fw_id, int32_t type);
void build_start_request(ComponentMessage *request, int32_t fw_id, int32_t type, int32_t offset,
                         int32_t size);
void build_verify_request(ComponentMessage *request, int32_t fw_id, int32_t type, int32_t offset,
                          int32_t size);
void build_activate_request(ComponentMessage *request, int32_t fw_id, int32_t type);

// Argument conversions: strtol-like, clamped to the signed 32-bit range.
int32_t decimal_arg(const char *word);
uint8_t hex_byte_arg(const char *word);

// Walks argv[1..argc-1]; sets the flags and variables. Messages meant for
// stdout are appended to `out` (without the usage text). 0 = accepted, -1 =
// refused.
int parse_update_options(int argc, char **argv, std::string &out);

// The first command set in priority order, or CMD_NONE.
AppCommand selected_command();
// Runs the selected command; returns its result (ignored by the entry).
int run_selected_command();

// The commands. Each returns 0 or -1 and prints its own lines.
int enter_update_mode();
int exit_update_mode(int32_t fw_id);
int prepare_update(int32_t fw_id, int32_t type, int32_t size);
int upload_image(int32_t fw_id, int32_t type, const char *path);
int start_update(int32_t fw_id, int32_t type, int32_t offset, int32_t size);
int verify_update(int32_t fw_id, int32_t type, int32_t offset, int32_t size);
int activate_image(int32_t fw_id, int32_t type);
int send_nm_command();
int flash_component();

// Pieces of up to 16 KiB through Speci_Comp_Upload_FW_Image; 0 when the
// whole image went out, -1 otherwise.
int upload_image_pieces(int32_t fw_id, uint8_t type, const char *path);
// Polls Speci_Comp_Get_Update_Progress until 100 (or 255 after a good query).
void poll_update_progress(int32_t fw_id, uint8_t type);

// The ME answer as printed after a successful call.
std::string format_nm_response(const uint8_t *response, uint16_t length);

}  // namespace orvix_app
