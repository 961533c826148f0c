// The update-mode commands and the ME pass-through: encode, exchange,
// print. Everything prints to stdout.
#include "orvix_app.h"

#include <cstdio>
#include <cstring>

#include <platform/nmoem.h>

#include "component_message.h"
#include "image_file.h"
#include "le_bytes.h"
#include "text_format.h"

namespace orvix_app {

namespace {

bool send(ToolState &s) { return exchange(&s.request, &s.response, Response::kCleared) == 0; }

// Sends the encoded request: prints `failure` as a line on a send failure,
// else the status in `status_format`.
int simple_command(ToolState &s, const char *failure, const char *status_format) {
    if (!send(s)) {
        std::printf("%s\n", failure);
        return -1;
    }
    std::printf(status_format, record_status(&s.response));
    return 0;
}

}  // namespace

int run_selected_command(ToolState &s) {
    const UpdateOptions &o = s.update;
    switch (selected_command(o)) {
        case CMD_ENTER_UPDATE_MODE:
            return enter_update_mode(s);
        case CMD_EXIT_UPDATE_MODE:
            return exit_update_mode(s, o.current_firmware_id);
        case CMD_PREPARE:
            return prepare_update(s, o.firmware_id, o.component_type, o.alloc_size);
        case CMD_UPLOAD:
            return upload_image(s, o.firmware_id, o.component_type, o.image_path);
        case CMD_START:
            return start_update(s, o.firmware_id, o.component_type, o.write_offset, o.write_size);
        case CMD_VERIFY:
            return verify_update(s, o.firmware_id, o.component_type, o.verify_offset,
                                 o.verify_size);
        case CMD_ACTIVATE:
            return activate_image(s, o.firmware_id, o.component_type);
        case CMD_SEND_NM:
            return send_nm_command(s);
        case CMD_FLASH_COMPONENT:
            return flash_component(s);
        case CMD_COUNT:
            break;
    }
    return 0;
}

int enter_update_mode(ToolState &s) {
    encode_enter_request(&s.request);
    if (!send(s)) {
        std::printf("Error while entering into fimware update mode\n");
        return -1;
    }
    // The service's status is not examined: the ID it hands out decides.
    s.update.current_firmware_id = get_i32(s.response.data + kEnterFirmwareId);
    std::printf("\n Enter FW update mode, Firmware ID is %d \n", s.update.current_firmware_id);
    return 0;
}

int exit_update_mode(ToolState &s, int32_t fw_id) {
    encode_exit_request(&s.request, fw_id);
    return simple_command(s, "Error while exiting into fimware update mode",
                          "The Response status is %d\n");
}

int prepare_update(ToolState &s, int32_t fw_id, int32_t type, int32_t size) {
    encode_prepare_request(&s.request, fw_id, type, size);
    return simple_command(s, "APP :: Error while Preparing for Firmware Update..",
                          "The Response status is %d ");
}

int start_update(ToolState &s, int32_t fw_id, int32_t type, int32_t offset, int32_t size) {
    encode_start_request(&s.request, fw_id, type, offset, size);
    return simple_command(s, "APP :: Error while Updating the Firmware Image..",
                          "The Response status is %d ");
}

int verify_update(ToolState &s, int32_t fw_id, int32_t type, int32_t offset, int32_t size) {
    encode_verify_request(&s.request, fw_id, type, offset, size);
    return simple_command(s, "APP :: Error while Verifying the Firmware Image..",
                          "The Response status is %d ");
}

int activate_image(ToolState &s, int32_t fw_id, int32_t type) {
    encode_activate_request(&s.request, fw_id, type);
    return simple_command(s, "APP :: Error while activating  the Firmware Image..",
                          "The Response status is %d ");
}

int upload_image(ToolState &s, int32_t fw_id, int32_t type, const char *path) {
    // The header is encoded once; only the piece bytes change between sends.
    encode_upload_request(&s.request, fw_id, type);
    ImageFile image;
    switch (image.open(path)) {
        case ImageFile::kNoFile:
            std::printf("APP::Error in opening the FWImage ..\n");
            return -1;
        case ImageFile::kNoSize:
            std::printf("\n Error in seeking the FWImage %s \n", path);
            return -1;
        case ImageFile::kOk:
            break;
    }
    // Whole pieces only: a tail shorter than 64 bytes is never sent.
    const long pieces = image.size / kUploadPieceSize;
    for (long i = 0; i < pieces; ++i) {
        std::printf("In iteration %ld \n", i);
        if (!image.seek(i * kUploadPieceSize)) {
            std::printf("\n Error in seeking the FWImage %s \n", path);
            return -1;
        }
        if (std::fread(upload_piece(&s.request), 1, kUploadPieceSize, image.file) !=
            static_cast<size_t>(kUploadPieceSize)) {
            std::printf("APP :: Reading Error in %s....\n ", path);
            return -1;
        }
        if (!send(s)) {
            std::printf("APP :: Error while Uploading for Firmware Update..\n");
            return -1;
        }
        const int32_t status = record_status(&s.response);
        std::printf("The Response status is %d ", status);
        if (status != 0) {
            std::printf("Error in uploading the image \n");
            return 0;
        }
    }
    return 0;
}

std::string format_nm_response(const uint8_t *response, uint16_t length) {
    static const char kDashes[] = "------------------------------------------------------\n";
    std::string out;
    out += kDashes;
    out += "  Response from ME  \n";
    out += kDashes;
    appendf(out, "Completion Code : %02x\n", response[0]);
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
        appendf(out, "%02x ", response[i]);
    }
    out += '\n';
    return out;
}

int send_nm_command(ToolState &s) {
    std::memset(s.nm_response, 0, sizeof s.nm_response);
    s.nm_response_length = 0;
    UpdateOptions &o = s.update;
    if (SendNMOEMCommand(o.nm_command, o.nm_request, o.nm_request_length, s.nm_response,
                         &s.nm_response_length) != 0) {
        std::printf("Error while send NM OEM command from app\n");
        return -1;
    }
    std::fputs(format_nm_response(s.nm_response, s.nm_response_length).c_str(), stdout);
    return 0;
}

}  // namespace orvix_app
