// The update-mode commands and the ME pass-through: encode, exchange,
// decode once, render once (text or JSON members, as the run chose).
#include "orvix_app.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <platform/nmoem.h>

#include "component_message.h"
#include "image_file.h"
#include "flash_component.h"
#include "output.h"
#include "update_session.h"
#include "text_format.h"

namespace orvix_app::update {

namespace {

// The firmware ID and component type a command names, as members.
void note_ids(Output &out, int32_t fw_id, const int32_t *type) {
    out.members().field("firmware_id", fw_id);
    if (type != nullptr) {
        out.members().field("component_type", *type);
    }
}

// A command of one exchange: prints `failure` as a line on a send failure,
// else the status followed by a blank.
void simple_command(RunState &s, const Output &out, const char *failure) {
    const Exchanged r = send_simple(s, out, failure, " ");
    out.note_exchange(r.sent, r.status);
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

void run_selected_command(RunState &s, const UpdateOptions &o) {
    const AppCommand command = selected_command(o);
    name_command(s, command_name(command));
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

void enter_update_mode(RunState &s) {
    Output out(s);
    const Exchanged r = enter_session(s, out);
    if (r.sent) {
        note_ids(out, s.session.firmware_id, nullptr);
    }
    const char *error = enter_error(r, s.session.firmware_id);
    out.note(error, error == nullptr, r.sent, r.status);
}

void exit_update_mode(RunState &s, int32_t fw_id) {
    Output out(s);
    note_ids(out, fw_id, nullptr);
    const Exchanged r = exit_session(s, out, fw_id);
    out.note_exchange(r.sent, r.status);
}

void prepare_update(RunState &s, int32_t fw_id, int32_t type, int32_t size) {
    Output out(s);
    note_ids(out, fw_id, &type);
    encode_prepare_request(&s.request, fw_id, type, size);
    simple_command(s, out, "APP :: Error while Preparing for Firmware Update..");
}

void start_update(RunState &s, int32_t fw_id, int32_t type, int32_t offset, int32_t size) {
    Output out(s);
    note_ids(out, fw_id, &type);
    encode_start_request(&s.request, fw_id, type, offset, size);
    simple_command(s, out, "APP :: Error while Updating the Firmware Image..");
}

void verify_update(RunState &s, int32_t fw_id, int32_t type, int32_t offset, int32_t size) {
    Output out(s);
    note_ids(out, fw_id, &type);
    encode_verify_request(&s.request, fw_id, type, offset, size);
    simple_command(s, out, "APP :: Error while Verifying the Firmware Image..");
}

void activate_image(RunState &s, int32_t fw_id, int32_t type) {
    Output out(s);
    note_ids(out, fw_id, &type);
    encode_activate_request(&s.request, fw_id, type);
    simple_command(s, out, "APP :: Error while activating  the Firmware Image..");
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
const char *upload_pieces(RunState &s, const Output &out, ImageFile &image, const char *path,
                          UploadTally &tally) {
    // The response is never cleared: only its status is read, and every
    // answer carries one.
    for (long i = 0; i < tally.pieces; ++i) {
        out.sayf("In iteration %ld \n", i);
        // The file is at its start after open and, after a full read, where
        // the next piece starts.
        if (std::fread(upload_piece_bytes(&s.request), 1, kUploadPieceSize, image.file) !=
            static_cast<size_t>(kUploadPieceSize)) {
            image.read_failed();
            out.sayf("APP :: Reading Error in %s....\n ", path);
            return unreadable(tally, "read");
        }
        if (send_to_service(&s.request, &s.response, Response::kKept) != 0) {
            out.sayf("APP :: Error while Uploading for Firmware Update..\n");
            return "send";
        }
        const int32_t status = record_status(&s.response);
        out.sayf("The Response status is %d ", status);
        out.report().set_status(status);
        if (status != 0) {
            out.sayf("Error in uploading the image \n");
            return "status";
        }
        ++tally.sent;
        out.progress().transfer(static_cast<uint64_t>(tally.sent) * kUploadPieceSize,
                                static_cast<uint64_t>(tally.size));
    }
    return nullptr;
}

}  // namespace

void upload_image(RunState &s, int32_t fw_id, int32_t type, const char *path) {
    Output out(s);
    note_ids(out, fw_id, &type);
    // The header is encoded once; only the piece bytes change between sends.
    encode_upload_request(&s.request, fw_id, type);
    UploadTally tally;
    const char *error = nullptr;
    ImageFile image;
    switch (image.open(path)) {
        case ImageFile::kNoFile:
            out.sayf("APP::Error in opening the FWImage ..\n");
            error = unreadable(tally, "open");
            break;
        case ImageFile::kNoSize:
            out.sayf("\n Error in seeking the FWImage %s \n", path);
            error = unreadable(tally, "seek");
            break;
        case ImageFile::kOk:
            // Whole pieces only: a tail shorter than 64 bytes is never sent.
            tally.pieces = image.size / kUploadPieceSize;
            if (image.size_known()) {
                tally.size = image.size;
            }
            error = upload_pieces(s, out, image, path, tally);
            break;
    }
    if (error != nullptr) {
        out.fail(error);
    }
    if (tally.size >= 0) {
        out.progress().transfer(static_cast<uint64_t>(tally.sent) * kUploadPieceSize,
                                static_cast<uint64_t>(tally.size), true);
        out.progress().finish();
        out.members()
            .field("image_size", static_cast<uint64_t>(tally.size))
            .field("pieces", static_cast<uint64_t>(tally.pieces))
            .field("unsent_tail", static_cast<int32_t>(tally.size % kUploadPieceSize));
    }
    out.members().field("pieces_sent", static_cast<uint64_t>(tally.sent));
    out.when_json([&](JsonWriter &w) {
        if (tally.unreadable) {
            write_image_fault(w, path, image.fault);
        }
    });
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

void send_nm_command(RunState &s, const UpdateOptions &o) {
    Output out(s);
    std::memset(s.nm_response, 0, sizeof s.nm_response);
    s.nm_response_length = 0;
    out.members().field("nm_command", uint32_t{o.nm_command});
    // The call takes a writable request; the options stay as parsed.
    uint8_t request[kNmBufferSize];
    std::memcpy(request, o.nm_request, o.nm_request_length);
    if (SendNMOEMCommand(o.nm_command, request, o.nm_request_length, s.nm_response,
                         &s.nm_response_length) != 0) {
        out.sayf("Error while send NM OEM command from app\n");
        out.fail("send");
        return;
    }
    const NmAnswer answer = decode_nm_answer(s.nm_response, s.nm_response_length);
    out.render([&] { return format_nm_answer(answer); },
               [&](JsonWriter &w) { nm_answer_members(answer, w); });
    if (answer.completion_code != 0) {
        out.fail("completion_code");
    }
}

}  // namespace orvix_app::update
