#include "output.h"

#include <cstdarg>
#include <cstdio>

namespace orvix_app {

namespace {
uint64_t no_clock() { return 0; }
}  // namespace

Output::Output(const RunState &state)
    : report_(state.report != nullptr ? *state.report
                                      : quiet_.emplace(RunSettings{}, stderr, no_clock)),
      json_(report_.settings.json ? &report_.data : nullptr),
      members_(json_) {}

namespace {
template <typename T>
Members &add(Members &m, JsonWriter *json, std::string_view name, T value) {
    if (json != nullptr) json->field(name, value);
    return m;
}
}  // namespace

Members &Members::field(std::string_view name, const char *value) {
    return add(*this, json_, name, value);
}
Members &Members::field(std::string_view name, int32_t value) {
    return add(*this, json_, name, value);
}
Members &Members::field(std::string_view name, uint32_t value) {
    return add(*this, json_, name, value);
}
Members &Members::field(std::string_view name, int64_t value) {
    return add(*this, json_, name, value);
}
Members &Members::field(std::string_view name, uint64_t value) {
    return add(*this, json_, name, value);
}
Members &Members::field(std::string_view name, bool value) {
    return add(*this, json_, name, value);
}

void name_command(const RunState &state, const char *name) {
    if (state.report != nullptr) {
        state.report->set_command(name);
    }
}

void Output::say(const std::string &text) const {
    if (json_ != nullptr) {
        return;
    }
    report_.progress.before_text();
    std::fwrite(text.data(), 1, text.size(), stdout);
    report_.progress.after_text(text);
}

void Output::line(const char *text) const {
    std::string whole = text;
    whole += '\n';
    say(whole);
}

void Output::sayf(const char *format, ...) const {
    if (json_ != nullptr) {
        return;
    }
    va_list ap;
    va_start(ap, format);
    if (!report_.progress.shares_terminal()) {
        std::vprintf(format, ap);
        va_end(ap);
        return;
    }
    // The progress line must know where the text ends.
    va_list again;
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
    say(text);
}

bool Output::note(const char *error, bool ok, bool has_status, int32_t status) const {
    if (has_status) {
        report_.set_status(status);
    }
    if (!ok) {
        report_.fail(error);
    }
    return ok;
}

}  // namespace orvix_app
