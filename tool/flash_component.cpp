// The one-shot component flash: enter update mode, prepare, upload the image
// in pieces, start, poll the progress, leave update mode. The Speci_Comp_
// calls report through the state's result record.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <platform/orvix_helper.h>

#include "component_message.h"
#include "image_file.h"
#include "orvix_app.h"
#include "tool_log.h"

namespace orvix_app {

namespace {

uint8_t low_byte(int32_t value) { return static_cast<uint8_t>(value & 0xFF); }

void log_line(AppLog which) { emit_log(kLogUnit, app_log(which)); }

// The result of the last Speci_Comp_ call is kept whole in shared_response.
int32_t keep_result(ToolState &s) {
    std::memcpy(&s.shared_response, &s.result, sizeof s.shared_response);
    return record_status(&s.shared_response);
}

}  // namespace

int upload_image_pieces(ToolState &s, int32_t fw_id, uint8_t type, const char *path) {
    ImageFile image;
    switch (image.open(path)) {
        case ImageFile::kNoFile:
            log_line(AppLog::kOpenImage);
            return -1;
        case ImageFile::kNoSize:
            emit_log(kLogUnit, app_log(AppLog::kSeekImage), path);
            return -1;
        case ImageFile::kOk:
            break;
    }
    const long size = image.size;
    long piece_size = kFlashPieceSize;
    long offset = 0;
    long piece_count = 0;
    for (;;) {
        if (!image.seek(offset)) {
            emit_log(kLogUnit, app_log(AppLog::kSeekImage), path);
            return -1;
        }
        ++piece_count;
        const size_t got = std::fread(s.piece, 1, static_cast<size_t>(piece_size), image.file);
        if (got == 0) {
            if (std::ferror(image.file)) {
                // A read error is no end of file: the upload is incomplete.
                return -1;
            }
            break;
        }
        if (got < static_cast<size_t>(piece_size)) {
            piece_size = static_cast<long>(got);
        }
        zero_record(&s.result);
        Speci_Comp_Upload_FW_Image(&s.result, fw_id, type, static_cast<int32_t>(piece_size),
                                   s.piece, kFwUpdateGroup);
        if (record_status(&s.result) != 0) {
            break;
        }
        offset += piece_size;
        if (static_cast<unsigned long>(size) / static_cast<unsigned long>(piece_size) <
            static_cast<unsigned long>(piece_count)) {
            break;
        }
    }
    return offset == size ? 0 : -1;
}

void poll_update_progress(ToolState &s, int32_t fw_id, uint8_t type) {
    if (s.update_progress == kProgressDone) {
        return;
    }
    for (;;) {
        zero_record(&s.result);
        Speci_Comp_Get_Update_Progress(&s.result, fw_id, type, 1, &s.update_progress,
                                       kFwUpdateGroup);
        if (keep_result(s) != 0) {
            log_line(AppLog::kProgress);
        } else if (s.update_progress == kProgressGiveUp) {
            return;
        }
        sleep(kProgressPollSeconds);
        if (s.update_progress == kProgressDone) {
            return;
        }
    }
}

int flash_component(ToolState &s) {
    if (enter_update_mode(s) != 0 || s.update.current_firmware_id == 0) {
        // No update session: nothing to prepare and nothing to leave.
        return -1;
    }
    const UpdateOptions &o = s.update;
    const int32_t fw_id = o.current_firmware_id;
    const uint8_t type = low_byte(o.component_type);

    zero_record(&s.result);
    Speci_Comp_Prepare_FW_Update(&s.result, fw_id, type, o.controller_id, o.alloc_size,
                                 kFwUpdateGroup);
    if (keep_result(s) != 0) {
        log_line(AppLog::kPrepare);
    } else {
        std::printf("\n Prepare firmware update SUCCESS !\n");
        if (upload_image_pieces(s, fw_id, type, o.image_path) != 0) {
            log_line(AppLog::kUpload);
        } else {
            std::printf("\n Upload firmware image SUCCESS !\n");
            // Only a complete upload frees the image; unlink never removes
            // a directory. The outcome does not matter.
            unlink(o.image_path);
            zero_record(&s.result);
            Speci_Comp_Start_FW_Update(&s.result, fw_id, type, o.controller_id, kFwUpdateGroup);
            if (keep_result(s) != 0) {
                log_line(AppLog::kStart);
            } else {
                std::printf("\n Start firmware update task SUCCESS !\n");
                poll_update_progress(s, fw_id, type);
            }
        }
    }
    // Every path with a session ends by leaving update mode.
    exit_update_mode(s, fw_id);
    return 0;
}

}  // namespace orvix_app
