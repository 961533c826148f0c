// One run's output, its form chosen once: the text (kept byte for byte) on
// standard output, or the --json members. Commands write both through it
// without asking which form runs: a text run builds no JSON, a JSON run
// formats no text. It also carries the run's report, always there: a quiet
// one when the caller gave none (as the unit tests call the commands).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json_writer.h"
#include "report.h"
#include "tool_state.h"

namespace orvix_app {

// The command's JSON members; every call does nothing in a text run.
class Members {
  public:
    explicit Members(JsonWriter *json) : json_(json) {}

    // Out of line for the common types: a call is one call, not a test and
    // two calls at every place.
    Members &field(std::string_view name, const char *value);
    Members &field(std::string_view name, int32_t value);
    Members &field(std::string_view name, uint32_t value);
    Members &field(std::string_view name, int64_t value);
    Members &field(std::string_view name, uint64_t value);
    Members &field(std::string_view name, bool value);
    template <typename T>
    Members &field(std::string_view name, T value) {
        if (json_ != nullptr) json_->field(name, value);
        return *this;
    }
    Members &enum_field(std::string_view name, int64_t code, const char *code_name) {
        if (json_ != nullptr) json_->enum_field(name, code, code_name);
        return *this;
    }
    Members &key(std::string_view name) {
        if (json_ != nullptr) json_->key(name);
        return *this;
    }
    Members &begin_object() {
        if (json_ != nullptr) json_->begin_object();
        return *this;
    }
    Members &end_object() {
        if (json_ != nullptr) json_->end_object();
        return *this;
    }
    Members &begin_array() {
        if (json_ != nullptr) json_->begin_array();
        return *this;
    }
    Members &end_array() {
        if (json_ != nullptr) json_->end_array();
        return *this;
    }

  private:
    JsonWriter *json_;
};

// Names the run's command in its report (none in the unit tests that give
// no report).
void name_command(const RunState &state, const char *name);

class Output {
  public:
    explicit Output(const RunState &state);
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    // Text, dropped in a JSON run.
    void say(const std::string &text) const;
    void sayf(const char *format, ...) const __attribute__((format(printf, 2, 3)));
    void line(const char *text) const;

    // What only one form does: `f()` in a text run, `f(writer)` in a
    // JSON run.
    template <typename F>
    void when_text(F f) const {
        if (json_ == nullptr) f();
    }
    template <typename F>
    void when_json(F f) const {
        if (json_ != nullptr) f(*json_);
    }
    // Renders one answer once: the text `text()` gives, or the members
    // `json(writer)` writes.
    template <typename Text, typename Json>
    void render(Text text, Json json) const {
        when_text([&] { say(text()); });
        when_json(json);
    }

    Members &members() { return members_; }
    Report &report() const { return report_; }
    ProgressLine &progress() const { return report_.progress; }
    void fail(const char *error) const { report_.fail(error); }

    // The one place a step's outcome is noted: the service's status when
    // it gave one, and `error` when the step did not work. Returns `ok`.
    bool note(const char *error, bool ok, bool has_status, int32_t status) const;
    // An exchange: a send that failed ("send"), or the service's status
    // ("status" when it is not 0). Returns whether it went through with 0.
    bool note_exchange(bool sent, int32_t status) const {
        return note(sent ? "status" : "send", sent && status == 0, sent, status);
    }

  private:
    std::optional<Report> quiet_;
    Report &report_;
    JsonWriter *json_;
    Members members_;
};

}  // namespace orvix_app
