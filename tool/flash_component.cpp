// The one-shot component flash: enter update mode, prepare, upload the image
// in pieces, start, poll the progress, leave update mode. The Speci_Comp_
// calls report through the state's result record, which each call clears.
#include <cstdio>
#include <unistd.h>

#include <platform/orvix_helper.h>

#include "flash_component.h"

#include "component_message.h"
#include "image_file.h"
#include "number_parse.h"
#include "output.h"
#include "tool_log.h"
#include "update_session.h"

namespace orvix_app::update {

namespace {

// The image could not be opened or read: `error` says at which step.
void unreadable(UploadOutcome &out, const ImageFile &image, const char *error) {
    out.error = error;
    out.unreadable = true;
    out.fault = image.fault;
}

// Reads the pieces and hands each to the helper; `out` says how far it got.
void send_pieces(RunState &s, int32_t fw_id, uint8_t type, ImageFile &image, UploadOutcome &out) {
    const Output output(s);
    ProgressLine &progress = output.progress();
    const long size = image.size;
    long piece_size = kFlashPieceSize;
    long offset = 0;
    long piece_count = 0;
    for (;;) {
        // The file is at its start after open and, after a full read, where
        // the next piece starts.
        ++piece_count;
        // Straight from the file into the piece the helper sends.
        const size_t got = std::fread(s.piece, 1, static_cast<size_t>(piece_size), image.file);
        if (got == 0) {
            if (std::ferror(image.file)) {
                // A read error is no end of file: the upload is incomplete.
                image.read_failed();
                unreadable(out, image, "read");
                return;
            }
            break;
        }
        if (got < static_cast<size_t>(piece_size)) {
            piece_size = static_cast<long>(got);
        }
        Speci_Comp_Upload_FW_Image(&s.result, fw_id, type, static_cast<int32_t>(piece_size),
                                   s.piece, kFwUpdateGroup);
        out.status = record_status(&s.result);
        if (out.status != 0) {
            out.error = "status";
            break;
        }
        offset += piece_size;
        out.sent = offset;
        progress.transfer(static_cast<uint64_t>(offset), static_cast<uint64_t>(size));
        if (static_cast<unsigned long>(size) / static_cast<unsigned long>(piece_size) <
            static_cast<unsigned long>(piece_count)) {
            break;
        }
    }
    progress.transfer(static_cast<uint64_t>(offset), static_cast<uint64_t>(size), true);
    progress.finish();
    if (offset != size && out.error == nullptr) {
        out.error = "incomplete";
    }
}

}  // namespace

UploadOutcome upload_image_pieces(RunState &s, int32_t fw_id, uint8_t type, const char *path) {
    UploadOutcome out;
    ImageFile image;
    switch (image.open(path)) {
        case ImageFile::kNoFile:
            emit_log(kLogUnit, kOpenImageLog);
            unreadable(out, image, "open");
            break;
        case ImageFile::kNoSize:
            emit_log(kLogUnit, kSeekImageLog, path);
            unreadable(out, image, "seek");
            break;
        case ImageFile::kOk:
            if (image.size_known()) {
                out.size = image.size;
            }
            send_pieces(s, fw_id, type, image, out);
            break;
    }
    return out;
}

PollOutcome poll_update_progress(RunState &s, int32_t fw_id, uint8_t type) {
    PollOutcome out;
    int32_t &value = s.session.progress;
    if (value == kProgressDone) {
        return out;
    }
    const Output output(s);
    ProgressLine &progress = output.progress();
    for (;;) {
        Speci_Comp_Get_Update_Progress(&s.result, fw_id, type, 1, &value, kFwUpdateGroup);
        out.status = record_status(&s.result);
        if (out.status != 0) {
            emit_log(kLogUnit, kProgressLog);
            ++out.failed_queries;
        } else {
            progress.percent(value);
            if (value == kProgressGiveUp) {
                break;
            }
        }
        sleep(kProgressPollSeconds);
        if (value == kProgressDone) {
            break;
        }
    }
    progress.finish();
    return out;
}

namespace {

// The steps of one flash: each notes its outcome on the report and, in a
// JSON run, its member of "steps".
class FlashSteps {
  public:
    FlashSteps(RunState &s, const UpdateOptions &o)
        : s_(s), o_(o), out_(s), type_(low_byte(o.component_type)) {
        out_.members().key("steps").begin_array();
    }

    bool enter() {
        const Exchanged entered = enter_session(s_, out_);
        fw_id_ = s_.session.firmware_id;
        const char *error = enter_error(entered, fw_id_);
        begin("enter", error == nullptr);
        if (entered.sent) {
            json().field("status", entered.status).field("firmware_id", fw_id_);
        }
        if (error != nullptr) {
            json().field("error", error);
        }
        end("enter", error == nullptr, entered.sent, entered.status);
        // Any ID but 0 opens a session, whatever the status said.
        return entered.sent && fw_id_ != 0;
    }

    bool prepare() {
        Speci_Comp_Prepare_FW_Update(&s_.result, fw_id_, type_, o_.controller_id, o_.alloc_size,
                                     kFwUpdateGroup);
        return judged(step("prepare", true, record_status(&s_.result)), kPrepareLog,
                      "\n Prepare firmware update SUCCESS !\n");
    }

    bool upload() {
        const UploadOutcome up = upload_image_pieces(s_, fw_id_, type_, o_.image_path);
        const bool uploaded = up.error == nullptr;
        begin("upload", uploaded);
        if (up.status != 0) {
            json().field("status", up.status);
        }
        if (up.error != nullptr) {
            json().field("error", up.error);
        }
        json().field("bytes_sent", static_cast<uint64_t>(up.sent));
        if (up.size >= 0) {
            json().field("image_size", static_cast<uint64_t>(up.size));
        }
        out_.when_json([&](JsonWriter &w) {
            if (up.unreadable) {
                write_image_fault(w, o_.image_path, up.fault);
            }
        });
        end("upload", uploaded, up.status != 0, up.status);
        if (!judged(uploaded, kUploadLog, "\n Upload firmware image SUCCESS !\n")) {
            return false;
        }
        // Only a complete upload frees the image; unlink never removes a
        // directory. The outcome does not matter.
        deleted_ = unlink(o_.image_path) == 0;
        return true;
    }

    bool start() {
        Speci_Comp_Start_FW_Update(&s_.result, fw_id_, type_, o_.controller_id, kFwUpdateGroup);
        return judged(step("start", true, record_status(&s_.result)), kStartLog,
                      "\n Start firmware update task SUCCESS !\n");
    }

    void progress() {
        const PollOutcome polled = poll_update_progress(s_, fw_id_, type_);
        // A value from a failed query is no progress.
        const bool done = s_.session.progress == kProgressDone && polled.status == 0;
        begin("progress", done);
        json()
            .field("status", polled.status)
            .field("progress", s_.session.progress)
            .field("failed_queries", polled.failed_queries);
        if (!done) {
            json().field("error", "incomplete");
        }
        end("progress", done, true, polled.status);
    }

    void exit() {
        const Exchanged left = exit_session(s_, out_, fw_id_);
        step("exit", left.sent, left.status);
    }

    // Closes "steps"; the session's members follow when there was one.
    void close(bool session) {
        json().end_array();
        if (session) {
            json()
                .field("firmware_id", fw_id_)
                .field("component_type", uint32_t{type_})
                .field("progress", s_.session.progress);
        }
        json().field("image_deleted", deleted_);
    }

  private:
    Members &json() { return out_.members(); }

    // A step's failure is logged, its success printed.
    bool judged(bool ok, const LogRow<> &failure, const char *success) {
        if (!ok) {
            emit_log(kLogUnit, failure);
            return false;
        }
        out_.sayf("%s", success);
        return true;
    }

    // A step that ended with an exchange: ok with status 0.
    bool step(const char *name, bool sent, int32_t status) {
        const bool ok = sent && status == 0;
        begin(name, ok);
        if (sent) {
            json().field("status", status);
        } else {
            json().field("error", "send");
        }
        end(name, ok, sent, status);
        return ok;
    }
    void begin(const char *name, bool ok) {
        json().begin_object().field("step", name).field("ok", ok);
    }
    void end(const char *name, bool ok, bool has_status, int32_t status) {
        json().end_object();
        out_.note(name, ok, has_status, status);
    }

    RunState &s_;
    const UpdateOptions &o_;
    Output out_;
    const uint8_t type_;
    int32_t fw_id_ = 0;
    bool deleted_ = false;
};

}  // namespace

void flash_component(RunState &s, const UpdateOptions &o) {
    FlashSteps steps(s, o);
    const bool session = steps.enter();
    if (session) {
        // Each step runs only after the one before it worked; every path
        // with a session ends by leaving update mode.
        if (steps.prepare() && steps.upload() && steps.start()) {
            steps.progress();
        }
        steps.exit();
    }
    steps.close(session);
}

}  // namespace orvix_app::update
