/*
 * Turns the --json word and the environment into settings, maps an outcome to an exit status and
 * draws the one updating progress line. The drawing calls all end in show(), which holds back
 * while unfinished text occupies a shared terminal. Text output brackets itself with before_text()
 * and after_text(), which erase the line and record whether the text ended its own line; a later
 * progress call then draws the line again.
 */
#include "run_settings.h"

#include <cstring>
#include <ctime>

#include <sys/ioctl.h>

#include "progress_fit.h"

namespace orvix_app {

// Compacts argv in place, and argv[0] is kept untested. For "app --json -v 1" the count goes from
// 4 to 3, and argv[3] becomes null so that the shortened list still ends as argv must.
int take_json_words(int argc, char **argv, bool *json) {
    *json = false;
    int kept = argc > 0 ? 1 : 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) {
            *json = true;
            continue;
        }
        argv[kept++] = argv[i];
    }
    if (kept < argc) {
        argv[kept] = nullptr;
    }
    return kept;
}

RunSettings decide_settings(bool json, const char *exit_status_env, const char *progress_env,
                            bool stderr_is_terminal) {
    RunSettings s;
    s.json = json;
    s.outcome_status =
        json || (exit_status_env != nullptr && std::strcmp(exit_status_env, "outcome") == 0);
    if (progress_env != nullptr && std::strcmp(progress_env, "1") == 0) {
        s.progress = true;
    } else if (progress_env != nullptr && std::strcmp(progress_env, "0") == 0) {
        s.progress = false;
    } else {
        s.progress = stderr_is_terminal;
    }
    return s;
}

int exit_status(Outcome outcome, bool outcome_status) {
    switch (outcome) {
        case Outcome::Usage:
        case Outcome::Succeeded:
            return kExitOk;
        case Outcome::Failed:
            return outcome_status ? kExitFailed : kExitOk;
        case Outcome::Refused:
            return kExitRefused;
    }
    return kExitRefused;
}

void ProgressLine::hide() {
    if (shown_) {
        std::fputs("\r\033[K", out_);
        std::fflush(out_);
        shown_ = false;
    }
}

void ProgressLine::before_text() {
    if (shares_terminal()) {
        hide();
    }
}

void ProgressLine::after_text(const std::string &text) {
    // Empty text leaves the flag as it was: it moves no cursor, and back() needs at least one
    // character.
    if (shares_terminal() && !text.empty()) {
        text_mid_line_ = text.back() != '\n';
    }
}

uint64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

std::string format_transfer(uint64_t sent, uint64_t total, uint64_t elapsed_ms) {
    return fit_transfer(sent, total, elapsed_ms, 0);
}

// Read before every redraw, so a resized terminal is followed at once; 0
// (unknown) for anything but a terminal that knows its width.
static unsigned columns_of(std::FILE *out) {
    winsize size{};
    const int fd = fileno(out);
    if (fd < 0 || ioctl(fd, TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

ProgressLine::ProgressLine(bool enabled, FILE *out, Clock clock)
    : enabled_(enabled), out_(out), clock_(clock) {}

void ProgressLine::show(const std::string &text) {
    if (shared_ && text_mid_line_) {
        return;  // drawn again once the text's line is complete
    }
    // The erase comes after the text, so the tail of a longer earlier line goes without the whole
    // line blinking.
    std::fprintf(out_, "\r%s\033[K", text.c_str());
    std::fflush(out_);
    shown_ = true;
}

void ProgressLine::transfer(uint64_t sent, uint64_t total, bool force) {
    if (!enabled_) {
        return;
    }
    const uint64_t now = clock_();
    if (!started_) {
        started_ = true;
        start_ms_ = now;
    }
    const int pct = static_cast<int>(transfer_percent(sent, total));
    // An unchanged percentage is skipped to keep the output short, but not when the line is hidden
    // on a shared terminal: shown_ is then false, and this call is what brings it back. At 25%
    // twice in a row, the second call draws only if text has erased the line in between.
    if (pct == last_percent_ && sent != total && !force && (shown_ || !shared_)) {
        return;
    }
    last_percent_ = pct;
    show(fit_transfer(sent, total, now - start_ms_, columns_of(out_)));
}

void ProgressLine::percent(int32_t value) {
    if (!enabled_ || (value == last_percent_ && (shown_ || !shared_))) {
        return;
    }
    last_percent_ = value;
    show(fit_percent(value, columns_of(out_)));
}

void ProgressLine::item(const char *what, uint64_t index, uint64_t count) {
    if (!enabled_) {
        return;
    }
    show(fit_item(what, index, count, columns_of(out_)));
}

// The counters are reset even when nothing was shown, so the next transfer starts its own clock
// and its first percentage differs from -1 and is drawn. A second call writes nothing, which lets
// the destructor call it too.
void ProgressLine::finish() {
    if (shown_) {
        std::fputc('\n', out_);
        std::fflush(out_);
        shown_ = false;
    }
    started_ = false;
    last_percent_ = -1;
}

void ProgressLine::clear() {
    if (shown_) {
        std::fputs("\r\033[K", out_);
        std::fflush(out_);
        shown_ = false;
    }
    started_ = false;
    last_percent_ = -1;
}

}  // namespace orvix_app
