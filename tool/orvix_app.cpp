// The update-mode commands and the ME pass-through: encode, exchange,
// decode once, render once (text or JSON members, as the run chose).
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

namespace orvix_app::update {

namespace {

// The update answers hold the status in the header, the enter answer the
// firmware ID it hands out at data 0. The response is read only after a
// send that worked.
bool send(ToolState &s) { return exchange(&s.request, &s.response, Response::kCleared) == 0; }

// The firmware ID and component type a command names, as members.
void note_ids(ToolState &s, int32_t fw_id, const int32_t *type) {
    if (JsonWriter *j = json_members(s)) {
        j->field("firmware_id", fw_id);
        if (type != nullptr) {
            j->field("component_type", *type);
        }
    }
}

void fail(ToolState &s, const char *error) {
    if (s.report != nullptr) {
        s.report->fail(error);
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
    Report *rep = s.report;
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
void simple_command(ToolState &s, const char *failure) {
    note_exchange(s, send_simple(s, failure, " "));
}

constexpr const char *kCommandNames[kCmdCount] = {
    "EnterFWUpdateMode",     "ExitFWUpdateMode",    "PrepareFirmwareUpdate",
    "UploadFirmwareImage",   "StartFirmwareUpdate", "VerifyFirmwareUpdate",
    "activateFirmwareimage", "SendNMCommand",       "FlashCompFWImage",
};

}  // namespace

const char *command_name(AppCommand command) {
    return command < kCmdCount ? kCommandNames[command] : nullptr;
}

void run_selected_command(ToolState &s, const UpdateOptions &o) {
    const AppCommand command = selected_command(o);
    if (Report *r = s.report) {
        r->set_command(command_name(command));
    }
    switch (command) {
        case kCmdEnterUpdateMode:
            return enter_update_mode(s);
        case kCmdExitUpdateMode:
            return exit_update_mode(s, o.current_firmware_id);
        case kCmdPrepare:
            return prepare_update(s, o.firmware_id, o.component_type, o.alloc_size);
        case kCmdUpload:
            return upload_image(s, o.firmware_id, o.component_type, o.image_path);
        case kCmdStart:
            return start_update(s, o.firmware_id, o.component_type, o.write_offset, o.write_size);
        case kCmdVerify:
            return verify_update(s, o.firmware_id, o.component_type, o.verify_offset,
                                 o.verify_size);
        case kCmdActivate:
            return activate_image(s, o.firmware_id, o.component_type);
        case kCmdSendNm:
            return send_nm_command(s, o);
        case kCmdFlashComponent:
            return flash_component(s, o);
        case kCmdCount:
            break;
    }
}

Exchanged enter_session(ToolState &s) {
    encode_enter_request(&s.request);
    if (!send(s)) {
        sayf(s, "Error while entering into fimware update mode\n");
        return {false, 0};
    }
    // The flows do not examine the service's status: the ID it hands out
    // decides whether there is a session.
    s.session.firmware_id = get_i32(s.response.data + kEnterFirmwareId);
    sayf(s, "\n Enter FW update mode, Firmware ID is %d \n", s.session.firmware_id);
    return {true, record_status(&s.response)};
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

void enter_update_mode(ToolState &s) {
    const Exchanged r = enter_session(s);
    if (r.sent) {
        note_ids(s, s.session.firmware_id, nullptr);
    }
    if (Report *rep = s.report) {
        if (r.sent) {
            rep->set_status(r.status);
        }
        if (const char *error = enter_error(r, s.session.firmware_id)) {
            rep->fail(error);
        }
    }
}

Exchanged exit_session(ToolState &s, int32_t fw_id) {
    encode_exit_request(&s.request, fw_id);
    return send_simple(s, "Error while exiting into fimware update mode", "\n");
}

void exit_update_mode(ToolState &s, int32_t fw_id) {
    note_ids(s, fw_id, nullptr);
    note_exchange(s, exit_session(s, fw_id));
}

void prepare_update(ToolState &s, int32_t fw_id, int32_t type, int32_t size) {
    note_ids(s, fw_id, &type);
    encode_prepare_request(&s.request, fw_id, type, size);
    simple_command(s, "APP :: Error while Preparing for Firmware Update..");
}

void start_update(ToolState &s, int32_t fw_id, int32_t type, int32_t offset, int32_t size) {
    note_ids(s, fw_id, &type);
    encode_start_request(&s.request, fw_id, type, offset, size);
    simple_command(s, "APP :: Error while Updating the Firmware Image..");
}

void verify_update(ToolState &s, int32_t fw_id, int32_t type, int32_t offset, int32_t size) {
    note_ids(s, fw_id, &type);
    encode_verify_request(&s.request, fw_id, type, offset, size);
    simple_command(s, "APP :: Error while Verifying the Firmware Image..");
}

void activate_image(ToolState &s, int32_t fw_id, int32_t type) {
    note_ids(s, fw_id, &type);
    encode_activate_request(&s.request, fw_id, type);
    simple_command(s, "APP :: Error while activating  the Firmware Image..");
}

namespace {

// The 64-byte upload as far as it went: the image's size when it has one,
// its whole pieces and the pieces the service accepted.
struct UploadTally {
    long size = -1;
    long pieces = 0;
    long sent = 0;
    bool unreadable = false;  // the image could not be opened or read
};

const char *unreadable(UploadTally &tally, const char *error) {
    tally.unreadable = true;
    return error;
}

// Sends the whole pieces; returns what failed, or null.
const char *upload_pieces(ToolState &s, ImageFile &image, const char *path, UploadTally &tally) {
    // The response is never cleared: only its status is read, and every
    // answer carries one.
    for (long i = 0; i < tally.pieces; ++i) {
        sayf(s, "In iteration %ld \n", i);
        // After a full read the file is where the next piece starts: only
        // the first piece seeks.
        if (i == 0 && !image.seek(0)) {
            sayf(s, "\n Error in seeking the FWImage %s \n", path);
            return unreadable(tally, "seek");
        }
        if (std::fread(upload_piece(&s.request), 1, kUploadPieceSize, image.file) !=
            static_cast<size_t>(kUploadPieceSize)) {
            image.read_failed();
            sayf(s, "APP :: Reading Error in %s....\n ", path);
            return unreadable(tally, "read");
        }
        if (exchange(&s.request, &s.response, Response::kKept) != 0) {
            sayf(s, "APP :: Error while Uploading for Firmware Update..\n");
            return "send";
        }
        const int32_t status = record_status(&s.response);
        sayf(s, "The Response status is %d ", status);
        if (s.report != nullptr) {
            s.report->set_status(status);
        }
        if (status != 0) {
            sayf(s, "Error in uploading the image \n");
            return "status";
        }
        ++tally.sent;
        if (s.report != nullptr) {
            s.report->progress.transfer(static_cast<uint64_t>(tally.sent) * kUploadPieceSize,
                                        static_cast<uint64_t>(tally.size));
        }
    }
    return nullptr;
}

}  // namespace

void upload_image(ToolState &s, int32_t fw_id, int32_t type, const char *path) {
    note_ids(s, fw_id, &type);
    // The header is encoded once; only the piece bytes change between sends.
    encode_upload_request(&s.request, fw_id, type);
    UploadTally tally;
    const char *error = nullptr;
    ImageFile image;
    switch (image.open(path)) {
        case ImageFile::kNoFile:
            sayf(s, "APP::Error in opening the FWImage ..\n");
            error = unreadable(tally, "open");
            break;
        case ImageFile::kNoSize:
            sayf(s, "\n Error in seeking the FWImage %s \n", path);
            error = unreadable(tally, "seek");
            break;
        case ImageFile::kOk:
            // Whole pieces only: a tail shorter than 64 bytes is never sent.
            tally.pieces = image.size / kUploadPieceSize;
            if (image.size_known()) {
                tally.size = image.size;
            }
            error = upload_pieces(s, image, path, tally);
            break;
    }
    fail(s, error);
    Report *r = s.report;
    if (r != nullptr && tally.size >= 0) {
        r->progress.transfer(static_cast<uint64_t>(tally.sent) * kUploadPieceSize,
                             static_cast<uint64_t>(tally.size), true);
        r->progress.finish();
    }
    if (JsonWriter *j = json_members(s)) {
        if (tally.size >= 0) {
            j->field("image_size", static_cast<uint64_t>(tally.size))
                .field("pieces", static_cast<uint64_t>(tally.pieces))
                .field("unsent_tail", static_cast<int32_t>(tally.size % kUploadPieceSize));
        }
        j->field("pieces_sent", static_cast<uint64_t>(tally.sent));
        if (tally.unreadable) {
            write_image_fault(*j, path, image.fault);
        }
    }
}

NmAnswer decode_nm_answer(const uint8_t *response, uint16_t length) {
    const uint8_t code = response[0];
    // Every byte after the completion code, never past the buffer.
    const std::size_t count = code != 0 ? 0 : std::min<std::size_t>(length, kNmBufferSize);
    return {code, count > 1 ? std::span<const uint8_t>(response + 1, count - 1)
                            : std::span<const uint8_t>()};
}

std::string format_nm_answer(const NmAnswer &answer) {
    // Kept byte for byte.
    static const char kDashes[] = "------------------------------------------------------\n";
    std::string out;
    out += kDashes;
    out += "  Response from ME  \n";
    out += kDashes;
    appendf(out, "Completion Code : %02x\n", answer.completion_code);
    if (answer.completion_code != 0) {
        return out;
    }
    out += "  Response Data : \n";
    for (std::size_t i = 0; i < answer.data.size(); ++i) {
        // Counted from the completion code: a break before bytes 32, 64, ...
        if ((i + 1) % 32 == 0) {
            out += '\n';
        }
        appendf(out, "%02x ", answer.data[i]);
    }
    out += '\n';
    return out;
}

void nm_answer_members(const NmAnswer &answer, JsonWriter &json) {
    json.field("completion_code", uint32_t{answer.completion_code}).key("data").begin_array();
    for (const uint8_t byte : answer.data) {
        json.value(uint32_t{byte});
    }
    json.end_array();
}

std::string format_nm_response(const uint8_t *response, uint16_t length) {
    return format_nm_answer(decode_nm_answer(response, length));
}

void send_nm_command(ToolState &s, const UpdateOptions &o) {
    std::memset(s.nm_response, 0, sizeof s.nm_response);
    s.nm_response_length = 0;
    JsonWriter *j = json_members(s);
    if (j != nullptr) {
        j->field("nm_command", uint32_t{o.nm_command});
    }
    // The call takes a writable request; the options stay as parsed.
    uint8_t request[kNmBufferSize];
    std::memcpy(request, o.nm_request, o.nm_request_length);
    if (SendNMOEMCommand(o.nm_command, request, o.nm_request_length, s.nm_response,
                         &s.nm_response_length) != 0) {
        sayf(s, "Error while send NM OEM command from app\n");
        fail(s, "send");
        return;
    }
    const NmAnswer answer = decode_nm_answer(s.nm_response, s.nm_response_length);
    if (j != nullptr) {
        nm_answer_members(answer, *j);
    } else {
        say(s, format_nm_answer(answer));
    }
    if (answer.completion_code != 0) {
        fail(s, "completion_code");
    }
}

}  // namespace orvix_app::update
