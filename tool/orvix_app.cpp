// The update-mode commands and the ME pass-through: encode, exchange,
// print. Everything prints to stdout.
#include "orvix_app.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <platform/nmoem.h>

#include "component_message.h"
#include "image_file.h"
#include "le_bytes.h"
#include "report.h"
#include "text_format.h"

namespace orvix_app {

namespace {

bool send(ToolState &s) { return exchange(&s.request, &s.response, Response::kCleared) == 0; }

Report *report(ToolState &s) { return s.report; }

// The firmware ID and component type a command names, as members.
void note_ids(ToolState &s, int32_t fw_id, const int32_t *type) {
    if (Report *r = report(s)) {
        r->data.field("firmware_id", fw_id);
        if (type != nullptr) {
            r->data.field("component_type", *type);
        }
    }
}

}  // namespace

Exchanged send_simple(ToolState &s, const char *failure, const char *status_end) {
    if (!send(s)) {
        sayf(s, "%s\n", failure);
        return {false, 0};
    }
    const int32_t status = record_status(&s.response);
    sayf(s, "The Response status is %d%s", status, status_end);
    return {true, status};
}

void note_exchange(ToolState &s, Exchanged r) {
    Report *rep = report(s);
    if (rep == nullptr) {
        return;
    }
    if (!r.sent) {
        rep->fail("send");
        return;
    }
    rep->set_status(r.status);
    if (r.status != 0) {
        rep->fail("status");
    }
}

namespace {

// A command of one exchange: prints `failure` as a line on a send failure,
// else the status followed by a blank.
int simple_command(ToolState &s, const char *failure) {
    const Exchanged r = send_simple(s, failure, " ");
    note_exchange(s, r);
    return r.sent ? 0 : -1;
}

constexpr const char *kCommandNames[CMD_COUNT] = {
    "EnterFWUpdateMode",     "ExitFWUpdateMode",    "PrepareFirmwareUpdate",
    "UploadFirmwareImage",   "StartFirmwareUpdate", "VerifyFirmwareUpdate",
    "activateFirmwareimage", "SendNMCommand",       "FlashCompFWImage",
};

}  // namespace

const char *command_name(AppCommand command) {
    return command < CMD_COUNT ? kCommandNames[command] : nullptr;
}

int run_selected_command(ToolState &s) {
    const UpdateOptions &o = s.update;
    const AppCommand command = selected_command(o);
    if (Report *r = report(s)) {
        r->set_command(command_name(command));
    }
    switch (command) {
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

Exchanged enter_session(ToolState &s) {
    encode_enter_request(&s.request);
    if (!send(s)) {
        sayf(s, "Error while entering into fimware update mode\n");
        return {false, 0};
    }
    // The service's status is not examined: the ID it hands out decides.
    s.update.current_firmware_id = get_i32(s.response.data + kEnterFirmwareId);
    sayf(s, "\n Enter FW update mode, Firmware ID is %d \n", s.update.current_firmware_id);
    return {true, record_status(&s.response)};
}

int enter_update_mode(ToolState &s) {
    const Exchanged r = enter_session(s);
    note_exchange(s, r);
    if (!r.sent) {
        return -1;
    }
    note_ids(s, s.update.current_firmware_id, nullptr);
    if (Report *rep = report(s); rep != nullptr && s.update.current_firmware_id == 0) {
        rep->fail("no_session");
    }
    return 0;
}

Exchanged exit_session(ToolState &s, int32_t fw_id) {
    encode_exit_request(&s.request, fw_id);
    return send_simple(s, "Error while exiting into fimware update mode", "\n");
}

int exit_update_mode(ToolState &s, int32_t fw_id) {
    note_ids(s, fw_id, nullptr);
    const Exchanged r = exit_session(s, fw_id);
    note_exchange(s, r);
    return r.sent ? 0 : -1;
}

int prepare_update(ToolState &s, int32_t fw_id, int32_t type, int32_t size) {
    note_ids(s, fw_id, &type);
    encode_prepare_request(&s.request, fw_id, type, size);
    return simple_command(s, "APP :: Error while Preparing for Firmware Update..");
}

int start_update(ToolState &s, int32_t fw_id, int32_t type, int32_t offset, int32_t size) {
    note_ids(s, fw_id, &type);
    encode_start_request(&s.request, fw_id, type, offset, size);
    return simple_command(s, "APP :: Error while Updating the Firmware Image..");
}

int verify_update(ToolState &s, int32_t fw_id, int32_t type, int32_t offset, int32_t size) {
    note_ids(s, fw_id, &type);
    encode_verify_request(&s.request, fw_id, type, offset, size);
    return simple_command(s, "APP :: Error while Verifying the Firmware Image..");
}

int activate_image(ToolState &s, int32_t fw_id, int32_t type) {
    note_ids(s, fw_id, &type);
    encode_activate_request(&s.request, fw_id, type);
    return simple_command(s, "APP :: Error while activating  the Firmware Image..");
}

namespace {

// The 64-byte upload's members once it ends, however it ends.
struct UploadTally {
    ToolState &s;
    long size = -1;
    long pieces = 0;
    long sent = 0;

    ~UploadTally() {
        Report *r = s.report;
        if (r == nullptr) {
            return;
        }
        try {
            note(*r);
        } catch (...) {
            // Out of memory while unwinding: the entry reports that.
        }
    }

    void note(Report &rep) const {
        Report *r = &rep;
        if (size >= 0) {
            r->progress.transfer(static_cast<uint64_t>(sent) * kUploadPieceSize,
                                 static_cast<uint64_t>(size), true);
            r->progress.finish();
            r->data.field("image_size", static_cast<uint64_t>(size))
                .field("pieces", static_cast<uint64_t>(pieces))
                .field("unsent_tail", static_cast<int32_t>(size % kUploadPieceSize));
        }
        r->data.field("pieces_sent", static_cast<uint64_t>(sent));
    }
};

void upload_failed(ToolState &s, const char *error) {
    if (s.report != nullptr) {
        s.report->fail(error);
    }
}

}  // namespace

int upload_image(ToolState &s, int32_t fw_id, int32_t type, const char *path) {
    note_ids(s, fw_id, &type);
    // The header is encoded once; only the piece bytes change between sends.
    encode_upload_request(&s.request, fw_id, type);
    UploadTally tally{s};
    ImageFile image;
    switch (image.open(path)) {
        case ImageFile::kNoFile:
            sayf(s, "APP::Error in opening the FWImage ..\n");
            upload_failed(s, "open");
            return -1;
        case ImageFile::kNoSize:
            sayf(s, "\n Error in seeking the FWImage %s \n", path);
            upload_failed(s, "seek");
            return -1;
        case ImageFile::kOk:
            break;
    }
    // Whole pieces only: a tail shorter than 64 bytes is never sent.
    const long pieces = image.size / kUploadPieceSize;
    tally.size = image.size;
    tally.pieces = pieces;
    for (long i = 0; i < pieces; ++i) {
        sayf(s, "In iteration %ld \n", i);
        if (!image.seek(i * kUploadPieceSize)) {
            sayf(s, "\n Error in seeking the FWImage %s \n", path);
            upload_failed(s, "seek");
            return -1;
        }
        if (std::fread(upload_piece(&s.request), 1, kUploadPieceSize, image.file) !=
            static_cast<size_t>(kUploadPieceSize)) {
            sayf(s, "APP :: Reading Error in %s....\n ", path);
            upload_failed(s, "read");
            return -1;
        }
        if (!send(s)) {
            sayf(s, "APP :: Error while Uploading for Firmware Update..\n");
            upload_failed(s, "send");
            return -1;
        }
        const int32_t status = record_status(&s.response);
        sayf(s, "The Response status is %d ", status);
        if (s.report != nullptr) {
            s.report->set_status(status);
        }
        if (status != 0) {
            sayf(s, "Error in uploading the image \n");
            upload_failed(s, "status");
            return 0;
        }
        ++tally.sent;
        if (s.report != nullptr) {
            s.report->progress.transfer(static_cast<uint64_t>(tally.sent) * kUploadPieceSize,
                                        static_cast<uint64_t>(image.size));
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
    Report *r = report(s);
    if (r != nullptr) {
        r->data.field("nm_command", uint32_t{o.nm_command});
    }
    if (SendNMOEMCommand(o.nm_command, o.nm_request, o.nm_request_length, s.nm_response,
                         &s.nm_response_length) != 0) {
        sayf(s, "Error while send NM OEM command from app\n");
        if (r != nullptr) {
            r->fail("send");
        }
        return -1;
    }
    say(s, format_nm_response(s.nm_response, s.nm_response_length));
    if (r != nullptr) {
        // The same bytes the text shows: after a completion code of 0 only,
        // never past the buffer.
        const std::size_t count =
            s.nm_response[0] != 0 ? 0 : std::min<std::size_t>(s.nm_response_length, kNmBufferSize);
        r->data.field("completion_code", uint32_t{s.nm_response[0]}).key("data").begin_array();
        for (std::size_t i = 1; i < count; ++i) {
            r->data.value(uint32_t{s.nm_response[i]});
        }
        r->data.end_array();
        if (s.nm_response[0] != 0) {
            r->fail("completion_code");
        }
    }
    return 0;
}

}  // namespace orvix_app
