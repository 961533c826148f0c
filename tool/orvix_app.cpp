// orvix-app: entry, update/ME command line, update-mode commands, one-shot
// component flash and ME pass-through. Everything prints to stdout; the only
// wait is libc sleep() between progress queries.
#include "orvix_app.h"
#include "text_format.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <platform/nmoem.h>
#include <platform/orvix.h>
#include <platform/orvix_helper.h>
#include <platform/trova.h>

#include "orvix_raid.h"

namespace orvix_app {

ComponentMessage shared_response;
const int32_t fw_update_group = 1;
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
uint8_t nm_response[kNmBufferSize];
uint16_t nm_response_length;
int32_t update_progress;
bool command_flags[CMD_COUNT];

namespace {

constexpr const char kUnit[] = "orvix_app";

// The pair of records of the exchange in progress, and the result record of
// the Speci_Comp_ calls. Kept out of the stack: 64 KiB each.
ComponentMessage request_record;
ComponentMessage response_record;
ComponentMessage result_record;
// The one piece of the image in memory during the one-shot flash.
uint8_t piece_buffer[kFlashPieceSize];

void zero_record(ComponentMessage *record) { std::memset(record, 0, sizeof *record); }

void set_header(ComponentMessage *record, uint16_t command, uint8_t target, int32_t status,
                uint16_t length) {
    uint8_t *bytes = record_bytes(record);
    put_u16(bytes + 0, command);
    bytes[2] = target;
    bytes[3] = 0;
    put_u32(bytes + 4, static_cast<uint32_t>(status));
    put_u16(bytes + 8, length);
}

uint8_t low_byte(int32_t value) { return static_cast<uint8_t>(value & 0xFF); }

int32_t clamp_to_i32(long long value) {
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

// Zeroes the response, sends, and reports only whether the call succeeded.
bool exchange(ComponentMessage *request, ComponentMessage *response) {
    zero_record(response);
    return send_orvix_command(request, response, kSendWaitLimit) == 0;
}

// Sends a prebuilt single-request command: prints `failure` as a line on a
// send failure, else the status in `status_format`.
int simple_command(const char *failure, const char *status_format) {
    if (!exchange(&request_record, &response_record)) {
        std::printf("%s\n", failure);
        return -1;
    }
    std::printf(status_format, record_status(&response_record));
    return 0;
}

struct OptionEntry {
    const char *name;
    AppCommand command;
    int arguments;        // words that must follow the option
    const char *missing;  // printed without a line end when they do not
};

constexpr OptionEntry kOptions[] = {
    {"--EnterFWUpdateMode", CMD_ENTER_UPDATE_MODE, 0, nullptr},
    {"--ExitFWUpdateMode", CMD_EXIT_UPDATE_MODE, 1, "Please enter the fimware ID"},
    {"--PrepareFirmwareUpdate", CMD_PREPARE, 3, "Please enter the Component ID and size to Alloc "},
    {"--UploadFirmwareImage", CMD_UPLOAD, 3,
     "Please enter the FirmwareID, Component ID and Firmware image path "},
    {"--StartFirmwareUpdate", CMD_START, 4,
     "Please enter the FirmwareID, Component ID and flash offset ,, size to write "},
    {"--VerifyFirmwareUpdate", CMD_VERIFY, 4,
     "Please enter the FirmwareID, Component ID and flash offset ,, size to Verify "},
    {"--activateFirmwareimage", CMD_ACTIVATE, 2, "Please enter the FirmwareID, Component ID "},
    {"--SendNMCommand", CMD_SEND_NM, 1, nullptr},
    {"--FlashCompFWImage", CMD_FLASH_COMPONENT, 4, nullptr},
};

const OptionEntry *find_option(const char *word) {
    for (const OptionEntry &option : kOptions) {
        if (std::strcmp(option.name, word) == 0) {
            return &option;
        }
    }
    return nullptr;
}

// Refuses a path that would not fit rather than cutting it: a cut path
// names another file.
bool store_image_path(const char *path, std::string &out) {
    const std::size_t length = std::strlen(path);
    if (length >= kImagePathSize) {
        char line[128];
        std::snprintf(line, sizeof line, "Image path too long (%zu characters), at most %zu\n",
                      length, kImagePathSize - 1);
        out += line;
        return false;
    }
    std::memcpy(image_path, path, length + 1);
    return true;
}

}  // namespace

uint8_t *record_bytes(ComponentMessage *record) { return reinterpret_cast<uint8_t *>(record); }

const uint8_t *record_bytes(const ComponentMessage *record) {
    return reinterpret_cast<const uint8_t *>(record);
}

int32_t record_status(const ComponentMessage *record) { return get_i32(record_bytes(record) + 4); }

void build_enter_request(ComponentMessage *request) {
    zero_record(request);
    set_header(request, UPDATE_MODE_ENTER, 0, 0, 0);
}

void build_exit_request(ComponentMessage *request, int32_t fw_id) {
    zero_record(request);
    set_header(request, UPDATE_MODE_EXIT, 0, 0, 4);
    put_u32(request->data + 0, static_cast<uint32_t>(fw_id));
}

void build_prepare_request(ComponentMessage *request, int32_t fw_id, int32_t type, int32_t size) {
    zero_record(request);
    set_header(request, FW_UPDATE_PREPARE, low_byte(type), fw_update_group, 8);
    put_u32(request->data + 0, static_cast<uint32_t>(fw_id));
    put_u32(request->data + 4, static_cast<uint32_t>(size));
}

void build_upload_header(ComponentMessage *request, int32_t fw_id, int32_t type) {
    zero_record(request);
    set_header(request, FW_UPDATE_UPLOAD, low_byte(type), fw_update_group, 70);
    put_u32(request->data + 0, static_cast<uint32_t>(fw_id));
    put_u16(request->data + 4, static_cast<uint16_t>(kUploadPieceSize));
}

namespace {
void build_range_request(ComponentMessage *request, uint16_t command, int32_t fw_id, int32_t type,
                         int32_t offset, int32_t size) {
    zero_record(request);
    set_header(request, command, low_byte(type), fw_update_group, 12);
    put_u32(request->data + 0, static_cast<uint32_t>(fw_id));
    put_u32(request->data + 4, static_cast<uint32_t>(offset));
    put_u32(request->data + 8, static_cast<uint32_t>(size));
}
}  // namespace

void build_start_request(ComponentMessage *request, int32_t fw_id, int32_t type, int32_t offset,
                         int32_t size) {
    build_range_request(request, FW_UPDATE_START, fw_id, type, offset, size);
}

void build_verify_request(ComponentMessage *request, int32_t fw_id, int32_t type, int32_t offset,
                          int32_t size) {
    build_range_request(request, FW_UPDATE_VERIFY, fw_id, type, offset, size);
}

void build_activate_request(ComponentMessage *request, int32_t fw_id, int32_t type) {
    zero_record(request);
    set_header(request, FW_UPDATE_ACTIVATE, low_byte(type), fw_update_group, 4);
    put_u32(request->data + 0, static_cast<uint32_t>(fw_id));
}

int32_t decimal_arg(const char *word) { return clamp_to_i32(std::strtoll(word, nullptr, 10)); }

uint8_t hex_byte_arg(const char *word) {
    return low_byte(clamp_to_i32(std::strtoll(word, nullptr, 16)));
}

void clear_state() {
    std::memset(&shared_response, 0, sizeof shared_response);
    current_firmware_id = 0;
    firmware_id = 0;
    component_type = 0;
    alloc_size = 0;
    write_offset = 0;
    write_size = 0;
    verify_offset = 0;
    verify_size = 0;
    controller_id = 0;
    std::memset(image_path, 0, sizeof image_path);
    nm_command = 0;
    std::memset(nm_request, 0, sizeof nm_request);
    nm_request_length = 0;
    std::memset(nm_response, 0, sizeof nm_response);
    nm_response_length = 0;
    update_progress = 0;
    for (bool &flag : command_flags) {
        flag = false;
    }
}

const char usage_text[] =
    "orvix-app : Options\n"
    "\t vendor select\n"
    "\t : 1 - Broadcom RAID\n"
    "\t : 2 - Microsemi RAID\n"
    "\t -v <vendor select> --getRAIDAdapterInfo\n"
    "\t -v <vendor select> --getPhyDrvInfo <Ctrl-ID>\n"
    "\t -v <vendor select> --createLogicalDev <Ctrl-ID> -prl <PRL> -s <LD size> -ss <strip size> "
    "-pc <parity count> -a <accelerator> -pdc <PD count> -pdid <PD-ID>\n"
    "\t -v <vendor select> --deleteLogicalDev <Ctrl-ID> -ld <LD-ID>\n"
    "\t -v <vendor select> --getLogDrvInfo <Ctrl-ID>\n"
    "\t -v <vendor select> --getBBUInfo <Ctrl-ID>\n"
    "\t -v <vendor select> --getCtrlHealth <Ctrl-ID>\n"
    "\t --getCtrlArray <Ctrl-ID>\n"
    "\t --manageArray <Ctrl-ID> -op <operation> -an <array num> -pdc <PD count> -pdid <PD-ID>\n"
    "\t --manageCtrlProperties <Ctrl-ID> -op <operation> -d <rebuild priority, IRP, Spare mode, "
    "read cache ratio> (if -op equal to 0, no need -d)\n"
    "\t --managesSpare <Ctrl-ID> -op <operation> -pd <one PD-ID> -an <array num> -t <type> (if "
    "-op equal to 1, no need -t)\n"
    "\t --EnterFWUpdateMode \n"
    "\t --PrepareFirmwareUpdate FirmID ComType sizetoAllocate \n"
    "\t --UploadFirmwareImage FirmID ComType ImagePath \n"
    "\t --StartFirmwareUpdate FirmID ComType FlashOffset sizetoWrite \n"
    "\t --VerifyFirmwareUpdate FirmID ComType FlashOffset sizetoverify \n"
    "\t --ExitFWUpdateMode FirmID \n"
    "\t --FlashCompFWImage CompType CtrlID Size_to_Allocate Image_Path\n"
    "\t --SendNMCommand Cmd ReqData\n";

void print_usage() { std::fputs(usage_text, stdout); }

int parse_update_options(int argc, char **argv, std::string &out) {
    int i = 1;
    while (i < argc) {
        const char *word = argv[i];
        const OptionEntry *option = find_option(word);
        if (option == nullptr) {
            appendf(out, "Invalid options ( %s ) \n", word);
            return -1;
        }
        char **args = argv + i + 1;
        if (argc - i - 1 < option->arguments) {
            if (option->command == CMD_FLASH_COMPONENT) {
                IDBG_LINUXAPP_DbgOut(TROVA_LEVEL_ERROR,
                                     "[%s:%d]Please enter the FirmwareID, Component ID, Ctrl ID, "
                                     "size to allocate and image path\n",
                                     kUnit, 684);
            } else if (option->command == CMD_SEND_NM) {
                out += "Please enter the NM command byte Cmd\n";
            } else {
                out += option->missing;
            }
            return -1;
        }
        switch (option->command) {
            case CMD_ENTER_UPDATE_MODE:
                break;
            case CMD_EXIT_UPDATE_MODE:
                current_firmware_id = decimal_arg(args[0]);
                break;
            case CMD_PREPARE:
                firmware_id = decimal_arg(args[0]);
                component_type = decimal_arg(args[1]);
                alloc_size = decimal_arg(args[2]);
                break;
            case CMD_UPLOAD:
                firmware_id = decimal_arg(args[0]);
                component_type = decimal_arg(args[1]);
                if (!store_image_path(args[2], out)) {
                    return -1;
                }
                break;
            case CMD_START:
                firmware_id = decimal_arg(args[0]);
                component_type = decimal_arg(args[1]);
                write_offset = decimal_arg(args[2]);
                write_size = decimal_arg(args[3]);
                break;
            case CMD_VERIFY:
                firmware_id = decimal_arg(args[0]);
                component_type = decimal_arg(args[1]);
                verify_offset = decimal_arg(args[2]);
                verify_size = decimal_arg(args[3]);
                break;
            case CMD_ACTIVATE:
                firmware_id = decimal_arg(args[0]);
                component_type = decimal_arg(args[1]);
                break;
            case CMD_SEND_NM: {
                // Every word after Cmd is a data byte; parsing ends here.
                const int data_words = argc - i - 2;
                if (data_words > static_cast<int>(kNmBufferSize)) {
                    char line[96];
                    std::snprintf(line, sizeof line,
                                  "Too many request data bytes (%d), at most %zu\n", data_words,
                                  kNmBufferSize);
                    out += line;
                    return -1;
                }
                nm_command = hex_byte_arg(args[0]);
                for (int k = 0; k < data_words; ++k) {
                    nm_request[k] = hex_byte_arg(args[1 + k]);
                }
                nm_request_length = static_cast<uint16_t>(data_words);
                command_flags[CMD_SEND_NM] = true;
                return 0;
            }
            case CMD_FLASH_COMPONENT:
                component_type = decimal_arg(args[0]);
                controller_id = decimal_arg(args[1]);
                alloc_size = decimal_arg(args[2]);
                if (!store_image_path(args[3], out)) {
                    return -1;
                }
                break;
            case CMD_COUNT:
                break;
        }
        command_flags[option->command] = true;
        i += 1 + option->arguments;
    }
    return 0;
}

AppCommand selected_command() {
    for (int c = 0; c < CMD_COUNT; ++c) {
        if (command_flags[c]) {
            return static_cast<AppCommand>(c);
        }
    }
    return CMD_NONE;
}

int run_selected_command() {
    switch (selected_command()) {
        case CMD_ENTER_UPDATE_MODE:
            return enter_update_mode();
        case CMD_EXIT_UPDATE_MODE:
            return exit_update_mode(current_firmware_id);
        case CMD_PREPARE:
            return prepare_update(firmware_id, component_type, alloc_size);
        case CMD_UPLOAD:
            return upload_image(firmware_id, component_type, image_path);
        case CMD_START:
            return start_update(firmware_id, component_type, write_offset, write_size);
        case CMD_VERIFY:
            return verify_update(firmware_id, component_type, verify_offset, verify_size);
        case CMD_ACTIVATE:
            return activate_image(firmware_id, component_type);
        case CMD_SEND_NM:
            return send_nm_command();
        case CMD_FLASH_COMPONENT:
            return flash_component();
        case CMD_COUNT:
            break;
    }
    return 0;
}

int enter_update_mode() {
    build_enter_request(&request_record);
    if (!exchange(&request_record, &response_record)) {
        std::printf("Error while entering into fimware update mode\n");
        return -1;
    }
    // The service's status is not examined: the ID it hands out decides.
    current_firmware_id = get_i32(response_record.data + 0);
    std::printf("\n Enter FW update mode, Firmware ID is %d \n", current_firmware_id);
    return 0;
}

int exit_update_mode(int32_t fw_id) {
    build_exit_request(&request_record, fw_id);
    return simple_command("Error while exiting into fimware update mode",
                          "The Response status is %d\n");
}

int prepare_update(int32_t fw_id, int32_t type, int32_t size) {
    build_prepare_request(&request_record, fw_id, type, size);
    return simple_command("APP :: Error while Preparing for Firmware Update..",
                          "The Response status is %d ");
}

int start_update(int32_t fw_id, int32_t type, int32_t offset, int32_t size) {
    build_start_request(&request_record, fw_id, type, offset, size);
    return simple_command("APP :: Error while Updating the Firmware Image..",
                          "The Response status is %d ");
}

int verify_update(int32_t fw_id, int32_t type, int32_t offset, int32_t size) {
    build_verify_request(&request_record, fw_id, type, offset, size);
    return simple_command("APP :: Error while Verifying the Firmware Image..",
                          "The Response status is %d ");
}

int activate_image(int32_t fw_id, int32_t type) {
    build_activate_request(&request_record, fw_id, type);
    return simple_command("APP :: Error while activating  the Firmware Image..",
                          "The Response status is %d ");
}

int upload_image(int32_t fw_id, int32_t type, const char *path) {
    // The header is built once; only the piece bytes change between sends.
    build_upload_header(&request_record, fw_id, type);
    FILE *file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::printf("APP::Error in opening the FWImage ..\n");
        return -1;
    }
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        size = std::ftell(file);
    }
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::printf("\n Error in seeking the FWImage %s \n", path);
        std::fclose(file);
        return -1;
    }
    // Whole pieces only: a tail shorter than 64 bytes is never sent.
    const long pieces = size / kUploadPieceSize;
    for (long i = 0; i < pieces; ++i) {
        std::printf("In iteration %ld \n", i);
        if (std::fseek(file, i * kUploadPieceSize, SEEK_SET) != 0) {
            std::printf("\n Error in seeking the FWImage %s \n", path);
            std::fclose(file);
            return -1;
        }
        uint8_t *piece = request_record.data + 6;
        if (std::fread(piece, 1, kUploadPieceSize, file) != static_cast<size_t>(kUploadPieceSize)) {
            std::printf("APP :: Reading Error in %s....\n ", path);
            std::fclose(file);
            return -1;
        }
        if (!exchange(&request_record, &response_record)) {
            std::printf("APP :: Error while Uploading for Firmware Update..\n");
            std::fclose(file);
            return -1;
        }
        const int32_t status = record_status(&response_record);
        std::printf("The Response status is %d ", status);
        if (status != 0) {
            std::printf("Error in uploading the image \n");
            std::fclose(file);
            return 0;
        }
    }
    std::fclose(file);
    return 0;
}

std::string format_nm_response(const uint8_t *response, uint16_t length) {
    static const char kDashes[] = "------------------------------------------------------\n";
    std::string out;
    out += kDashes;
    out += "  Response from ME  \n";
    out += kDashes;
    char cell[32];
    std::snprintf(cell, sizeof cell, "Completion Code : %02x\n", response[0]);
    out += cell;
    if (response[0] != 0) {
        return out;
    }
    // Every byte after the completion code, never past the buffer.
    std::size_t count = length;
    if (count > kNmBufferSize) {
        count = kNmBufferSize;
    }
    out += "  Response Data : \n";
    for (std::size_t i = 1; i < count; ++i) {
        if (i % 32 == 0) {
            out += '\n';
        }
        std::snprintf(cell, sizeof cell, "%02x ", response[i]);
        out += cell;
    }
    out += '\n';
    return out;
}

int send_nm_command() {
    std::memset(nm_response, 0, sizeof nm_response);
    nm_response_length = 0;
    if (SendNMOEMCommand(nm_command, nm_request, nm_request_length, nm_response,
                         &nm_response_length) != 0) {
        std::printf("Error while send NM OEM command from app\n");
        return -1;
    }
    std::fputs(format_nm_response(nm_response, nm_response_length).c_str(), stdout);
    return 0;
}

int upload_image_pieces(int32_t fw_id, uint8_t type, const char *path) {
    FILE *file = std::fopen(path, "rb");
    if (file == nullptr) {
        IDBG_LINUXAPP_DbgOut(TROVA_LEVEL_ERROR, "[%s:%d]APP::Error in opening the FWImage ..\n",
                             kUnit, 329);
        return -1;
    }
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        size = std::ftell(file);
    }
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        // No size (a directory, a pipe): nothing can tell a complete upload.
        IDBG_LINUXAPP_DbgOut(TROVA_LEVEL_ERROR, "[%s:%d]\n Error in seeking the FWImage %s \n",
                             kUnit, 343, path);
        std::fclose(file);
        return -1;
    }
    long piece_size = kFlashPieceSize;
    long offset = 0;
    long piece_count = 0;
    for (;;) {
        if (std::fseek(file, offset, SEEK_SET) != 0) {
            IDBG_LINUXAPP_DbgOut(TROVA_LEVEL_ERROR, "[%s:%d]\n Error in seeking the FWImage %s \n",
                                 kUnit, 343, path);
            std::fclose(file);
            return -1;
        }
        ++piece_count;
        const size_t got = std::fread(piece_buffer, 1, static_cast<size_t>(piece_size), file);
        if (got == 0) {
            if (std::ferror(file)) {
                // A read error is no end of file: the upload is incomplete.
                std::fclose(file);
                return -1;
            }
            break;
        }
        if (got < static_cast<size_t>(piece_size)) {
            piece_size = static_cast<long>(got);
        }
        zero_record(&result_record);
        Speci_Comp_Upload_FW_Image(&result_record, fw_id, type, static_cast<int32_t>(piece_size),
                                   piece_buffer, fw_update_group);
        if (record_status(&result_record) != 0) {
            break;
        }
        offset += piece_size;
        if (static_cast<unsigned long>(size) / static_cast<unsigned long>(piece_size) <
            static_cast<unsigned long>(piece_count)) {
            break;
        }
    }
    std::fclose(file);
    return offset == size ? 0 : -1;
}

namespace {
// The result of the last Speci_Comp_ call is kept whole in shared_response.
int32_t keep_result() {
    std::memcpy(&shared_response, &result_record, sizeof shared_response);
    return record_status(&shared_response);
}
}  // namespace

void poll_update_progress(int32_t fw_id, uint8_t type) {
    if (update_progress == kProgressDone) {
        return;
    }
    for (;;) {
        zero_record(&result_record);
        Speci_Comp_Get_Update_Progress(&result_record, fw_id, type, 1, &update_progress,
                                       fw_update_group);
        if (keep_result() != 0) {
            IDBG_LINUXAPP_DbgOut(TROVA_LEVEL_ERROR, "[%s:%d]\n Get update progress FAILURE...\n",
                                 kUnit, 427);
        } else if (update_progress == kProgressGiveUp) {
            return;
        }
        sleep(kProgressPollSeconds);
        if (update_progress == kProgressDone) {
            return;
        }
    }
}

int flash_component() {
    if (enter_update_mode() != 0 || current_firmware_id == 0) {
        // No update session: nothing to prepare and nothing to leave.
        return -1;
    }
    const int32_t fw_id = current_firmware_id;
    const uint8_t type = low_byte(component_type);

    zero_record(&result_record);
    Speci_Comp_Prepare_FW_Update(&result_record, fw_id, type, controller_id, alloc_size,
                                 fw_update_group);
    if (keep_result() != 0) {
        IDBG_LINUXAPP_DbgOut(TROVA_LEVEL_ERROR, "[%s:%d]\n Prepare firmware update FAILURE...\n",
                             kUnit, 388);
    } else {
        std::printf("\n Prepare firmware update SUCCESS !\n");
        if (upload_image_pieces(fw_id, type, image_path) != 0) {
            IDBG_LINUXAPP_DbgOut(TROVA_LEVEL_ERROR, "[%s:%d]\n Upload firmware image FAILURE...\n",
                                 kUnit, 396);
        } else {
            std::printf("\n Upload firmware image SUCCESS !\n");
            // Only a complete upload frees the image; unlink never removes
            // a directory. The outcome does not matter.
            unlink(image_path);
            zero_record(&result_record);
            Speci_Comp_Start_FW_Update(&result_record, fw_id, type, controller_id, fw_update_group);
            if (keep_result() != 0) {
                IDBG_LINUXAPP_DbgOut(TROVA_LEVEL_ERROR,
                                     "[%s:%d]\n Start firmware update task FAILURE...\n", kUnit,
                                     409);
            } else {
                std::printf("\n Start firmware update task SUCCESS !\n");
                poll_update_progress(fw_id, type);
            }
        }
    }
    // Every path with a session ends by leaving update mode.
    exit_update_mode(fw_id);
    return 0;
}

}  // namespace orvix_app

int orvix_app_main(int argc, char **argv) {
    using namespace orvix_app;
    // 1. Clear the tool's state (the RAID side's too).
    clear_state();
    raid_clear_state();
    // 2. The program name alone: the usage text.
    if (argc < 2) {
        print_usage();
        std::fflush(stdout);
        return kExitOk;
    }
    // 3. The RAID command line gets the first try.
    if (raid_parse_options(argc, argv) == 0) {
        raid_dispatch();  // always 0: RAID outcomes are only printed
        std::fflush(stdout);
        return kExitOk;
    }
    // 4. Otherwise the update/ME command line.
    std::string messages;
    const int parsed = parse_update_options(argc, argv, messages);
    std::fputs(messages.c_str(), stdout);
    if (parsed != 0) {
        print_usage();
        std::fflush(stdout);
        return kExitRefused;
    }
    // 5. One command by priority; its result is only in its printed lines.
    run_selected_command();
    std::fflush(stdout);
    return kExitOk;
}
