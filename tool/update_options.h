// The update/ME command line of orvix-app as a value: the parser takes the
// words after the program name and returns the options with the text to
// print; it prints nothing itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace orvix_app::update {

inline constexpr std::size_t kImagePathSize = 256;  // 255 characters and the zero
inline constexpr std::size_t kNmBufferSize = 2048;

// The commands of the update/ME command line, in dispatch priority order.
enum AppCommand : int {
    kCmdEnterUpdateMode = 0,
    kCmdExitUpdateMode,
    kCmdPrepare,
    kCmdUpload,
    kCmdStart,
    kCmdVerify,
    kCmdActivate,
    kCmdSendNm,
    kCmdFlashComponent,
    kCmdCount,
    kCmdNone = kCmdCount,
};

// One variable per value: an option given later overwrites what an earlier
// one set (--PrepareFirmwareUpdate and --StartFirmwareUpdate share the id).
struct UpdateOptions {
    int32_t current_firmware_id;
    int32_t firmware_id;
    int32_t component_type;
    int32_t alloc_size;
    int32_t write_offset;
    int32_t write_size;
    int32_t verify_offset;
    int32_t verify_size;
    int32_t controller_id;
    char image_path[kImagePathSize];
    uint8_t nm_command;
    uint8_t nm_request[kNmBufferSize];
    uint16_t nm_request_length;
    bool command_flags[kCmdCount];
};

struct UpdateParse {
    int result = 0;  // 0 = accepted, -1 = refused
    UpdateOptions options{};
    std::string out;  // for stdout, without the usage text
};

// The words after the program name. A missing value of --FlashCompFWImage
// goes to the debug output, as the one line that is not printed.
UpdateParse parse_update_options(std::span<char *const> words);

// The first command set in priority order, or kCmdNone.
AppCommand selected_command(const UpdateOptions &options);

// Argument conversions: strtol-like, clamped to the signed 32-bit range.
int32_t decimal_arg(const char *word);
uint8_t hex_byte_arg(const char *word);

// The 23-line usage text.
extern const char usage_text[];

}  // namespace orvix_app::update
