/*
 * Gathers what one run has to tell and sends its text to the right place. The first failure is
 * latched together with the status set before it, and the outcome and the JSON object are worked
 * out from those fields when asked for. Text is dropped in a JSON run; otherwise it goes to
 * standard output, with the progress line told before and after when a report is present.
 */
#include "report.h"

#include <cstdarg>

#include "text_format.h"

namespace orvix_app {

// The last status before the failure wins, so a failing step sets its status before it calls
// fail(): 0, then 5, fail(), then 7 leaves 5.
void Report::set_status(int32_t status) {
    if (!failed()) {
        has_status_ = true;
        status_ = status;
    }
}

void Report::fail(const char *error) {
    if (error_ == nullptr) {
        error_ = error;
    }
}

Outcome Report::outcome() const {
    if (usage_ == kRefused) {
        return Outcome::Refused;
    }
    if (usage_ == kUsage) {
        return Outcome::Usage;
    }
    return failed() ? Outcome::Failed : Outcome::Succeeded;
}

std::string Report::document() const {
    JsonWriter head;
    head.begin_object()
        .field("command", command_ != nullptr ? command_ : "usage")
        .field("ok", !failed());
    if (has_status_) {
        head.field("status", status_);
    }
    if (error_ != nullptr) {
        head.field("error", error_);
    }
    if (!message_.empty()) {
        head.field("message", message_);
    }
    // The head object is left open here: the members in data follow after a comma and the closing
    // brace is added by hand, so data must hold bare members.
    std::string out = head.text();
    if (!data.text().empty()) {
        out += ',';
        out += data.text();
    }
    out += "}\n";
    return out;
}

JsonWriter *json_members(const ToolState &state) {
    Report *report = state.report;
    return report != nullptr && report->settings.json ? &report->data : nullptr;
}

void say(const ToolState &state, const std::string &text) {
    Report *report = state.report;
    if (report != nullptr && report->settings.json) {
        return;
    }
    if (report != nullptr) {
        report->progress.before_text();
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (report != nullptr) {
        report->progress.after_text(text);
    }
}

void sayf(const ToolState &state, const char *format, ...) {
    Report *report = state.report;
    if (report != nullptr && report->settings.json) {
        return;
    }
    va_list ap;
    va_start(ap, format);
    if (report == nullptr || !report->progress.shares_terminal()) {
        std::vprintf(format, ap);
        va_end(ap);
        return;
    }
    // The progress line must know where the text ends.
    va_list again;
    // Measuring uses up ap, so the second pass that writes the text needs its own copy.
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(n));
    }
    va_end(again);
    say(state, text);
}

}  // namespace orvix_app
