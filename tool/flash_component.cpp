// The one-shot component flash: enter update mode, prepare, upload the image
// in pieces, start, poll the progress, leave update mode. The Speci_Comp_
// calls report through the state's result record.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <platform/orvix_helper.h>

#include "component_message.h"
#include "image_file.h"
#include "le_bytes.h"
#include "orvix_app.h"
#include "report.h"
#include "tool_log.h"

namespace orvix_app {

namespace {

// The result of the last Speci_Comp_ call is kept whole in shared_response.
int32_t keep_result(ToolState &s) {
    std::memcpy(&s.shared_response, &s.result, sizeof s.shared_response);
    return record_status(&s.shared_response);
}

}  // namespace

int upload_image_pieces(ToolState &s, int32_t fw_id, uint8_t type, const char *path,
                        UploadOutcome *outcome) {
    UploadOutcome scratch;
    UploadOutcome &out = outcome != nullptr ? *outcome : scratch;
    ImageFile image;
    switch (image.open(path)) {
        case ImageFile::kNoFile:
            emit_log(kLogUnit, kOpenImageLog);
            out.error = "open";
            return -1;
        case ImageFile::kNoSize:
            emit_log(kLogUnit, kSeekImageLog, path);
            out.error = "seek";
            return -1;
        case ImageFile::kOk:
            break;
    }
    const long size = image.size;
    out.size = size;
    ProgressLine *progress = s.report != nullptr ? &s.report->progress : nullptr;
    long piece_size = kFlashPieceSize;
    long offset = 0;
    long piece_count = 0;
    for (;;) {
        if (!image.seek(offset)) {
            emit_log(kLogUnit, kSeekImageLog, path);
            out.error = "seek";
            return -1;
        }
        ++piece_count;
        const size_t got = std::fread(s.piece, 1, static_cast<size_t>(piece_size), image.file);
        if (got == 0) {
            if (std::ferror(image.file)) {
                // A read error is no end of file: the upload is incomplete.
                out.error = "read";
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
        out.status = record_status(&s.result);
        if (out.status != 0) {
            out.error = "status";
            break;
        }
        offset += piece_size;
        out.sent = offset;
        if (progress != nullptr) {
            progress->transfer(static_cast<uint64_t>(offset), static_cast<uint64_t>(size));
        }
        if (static_cast<unsigned long>(size) / static_cast<unsigned long>(piece_size) <
            static_cast<unsigned long>(piece_count)) {
            break;
        }
    }
    if (progress != nullptr) {
        progress->transfer(static_cast<uint64_t>(offset), static_cast<uint64_t>(size), true);
        progress->finish();
    }
    if (offset != size && out.error == nullptr) {
        out.error = "incomplete";
    }
    return offset == size ? 0 : -1;
}

void poll_update_progress(ToolState &s, int32_t fw_id, uint8_t type, PollOutcome *outcome) {
    PollOutcome scratch;
    PollOutcome &out = outcome != nullptr ? *outcome : scratch;
    if (s.update_progress == kProgressDone) {
        return;
    }
    ProgressLine *progress = s.report != nullptr ? &s.report->progress : nullptr;
    for (;;) {
        zero_record(&s.result);
        Speci_Comp_Get_Update_Progress(&s.result, fw_id, type, 1, &s.update_progress,
                                       kFwUpdateGroup);
        out.status = keep_result(s);
        if (out.status != 0) {
            emit_log(kLogUnit, kProgressLog);
            ++out.failed_queries;
        } else {
            if (progress != nullptr) {
                progress->percent(s.update_progress);
            }
            if (s.update_progress == kProgressGiveUp) {
                break;
            }
        }
        sleep(kProgressPollSeconds);
        if (s.update_progress == kProgressDone) {
            break;
        }
    }
    if (progress != nullptr) {
        progress->finish();
    }
}

namespace {

// The steps of the one-shot flash as members of the report.
class FlashSteps {
  public:
    explicit FlashSteps(ToolState &s) : r_(s.report) {
        if (r_ != nullptr) {
            r_->data.key("steps").begin_array();
        }
    }
    // A step that ended with an exchange: ok with status 0.
    bool step(const char *name, bool sent, int32_t status) {
        const bool ok = sent && status == 0;
        begin(name, ok);
        if (r_ != nullptr) {
            if (sent) {
                r_->data.field("status", status);
            } else {
                r_->data.field("error", "send");
            }
        }
        end(name, ok, sent, status);
        return ok;
    }
    void begin(const char *name, bool ok) {
        if (r_ != nullptr) {
            r_->data.begin_object().field("step", name).field("ok", ok);
        }
    }
    void end(const char *name, bool ok, bool has_status, int32_t status) {
        if (r_ == nullptr) {
            return;
        }
        r_->data.end_object();
        if (has_status) {
            r_->set_status(status);
        }
        if (!ok) {
            r_->fail(name);
        }
    }
    Report *report() const { return r_; }
    void close() {
        if (r_ != nullptr) {
            r_->data.end_array();
        }
    }

  private:
    Report *r_;
};

}  // namespace

int flash_component(ToolState &s) {
    FlashSteps steps(s);
    Report *r = steps.report();
    const Exchanged entered = enter_session(s);
    const int32_t fw_id = s.update.current_firmware_id;
    if (!entered.sent || fw_id == 0) {
        // No update session: nothing to prepare and nothing to leave.
        steps.begin("enter", false);
        if (r != nullptr) {
            if (entered.sent) {
                r->data.field("status", entered.status)
                    .field("firmware_id", fw_id)
                    .field("error", "no_session");
            } else {
                r->data.field("error", "send");
            }
        }
        steps.end("enter", false, entered.sent, entered.status);
        steps.close();
        if (r != nullptr) {
            r->data.field("image_deleted", false);
        }
        return -1;
    }
    steps.begin("enter", true);
    if (r != nullptr) {
        r->data.field("status", entered.status).field("firmware_id", fw_id);
    }
    steps.end("enter", true, true, entered.status);

    const UpdateOptions &o = s.update;
    const uint8_t type = low_byte(o.component_type);
    bool deleted = false;
    zero_record(&s.result);
    Speci_Comp_Prepare_FW_Update(&s.result, fw_id, type, o.controller_id, o.alloc_size,
                                 kFwUpdateGroup);
    if (!steps.step("prepare", true, keep_result(s))) {
        emit_log(kLogUnit, kPrepareLog);
    } else {
        sayf(s, "\n Prepare firmware update SUCCESS !\n");
        UploadOutcome up;
        const bool uploaded = upload_image_pieces(s, fw_id, type, o.image_path, &up) == 0;
        steps.begin("upload", uploaded);
        if (r != nullptr) {
            if (up.status != 0) {
                r->data.field("status", up.status);
            }
            if (up.error != nullptr) {
                r->data.field("error", up.error);
            }
            r->data.field("bytes_sent", static_cast<uint64_t>(up.sent));
            if (up.size >= 0) {
                r->data.field("image_size", static_cast<uint64_t>(up.size));
            }
        }
        steps.end("upload", uploaded, up.status != 0, up.status);
        if (!uploaded) {
            emit_log(kLogUnit, kUploadLog);
        } else {
            sayf(s, "\n Upload firmware image SUCCESS !\n");
            // Only a complete upload frees the image; unlink never removes
            // a directory. The outcome does not matter.
            deleted = unlink(o.image_path) == 0;
            zero_record(&s.result);
            Speci_Comp_Start_FW_Update(&s.result, fw_id, type, o.controller_id, kFwUpdateGroup);
            if (!steps.step("start", true, keep_result(s))) {
                emit_log(kLogUnit, kStartLog);
            } else {
                sayf(s, "\n Start firmware update task SUCCESS !\n");
                PollOutcome polled;
                poll_update_progress(s, fw_id, type, &polled);
                // A value from a failed query is no progress.
                const bool done = s.update_progress == kProgressDone && polled.status == 0;
                steps.begin("progress", done);
                if (r != nullptr) {
                    r->data.field("status", polled.status)
                        .field("progress", s.update_progress)
                        .field("failed_queries", polled.failed_queries);
                    if (!done) {
                        r->data.field("error", "incomplete");
                    }
                }
                steps.end("progress", done, true, polled.status);
            }
        }
    }
    // Every path with a session ends by leaving update mode.
    const Exchanged left = exit_session(s, fw_id);
    steps.step("exit", left.sent, left.status);
    steps.close();
    if (r != nullptr) {
        r->data.field("firmware_id", fw_id)
            .field("component_type", uint32_t{type})
            .field("progress", s.update_progress)
            .field("image_deleted", deleted);
    }
    return 0;
}

}  // namespace orvix_app
