/*
 * Collects one run's result and turns it into an outcome and a one-line JSON object. A recorded
 * error decides both the "ok" member and, unless usage was set, the outcome.
 */
#include "report.h"

#include "text_format.h"

namespace orvix_app {

void Report::set_status(int32_t status) {
    // A status set after fail() is dropped, so the failing step must set its status first.
    if (!failed()) {
        has_status_ = true;
        status_ = status;
    }
}

void Report::fail(const char *error) {
    // Only the pointer is kept, so the text must outlive the report.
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
    std::string out = head.text();
    if (!data.text().empty()) {
        out += ',';
        out += data.text();
    }
    out += "}\n";
    return out;
}

}  // namespace orvix_app
