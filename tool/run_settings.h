// The opt-in settings for scripts and terminals: --json, the outcome exit
// status and the progress line. Without them every byte and every exit
// status stays as it always was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace orvix_app {

struct RunSettings {
    bool json = false;            // --json anywhere on the command line
    bool outcome_status = false;  // --json or ORVIX_APP_EXIT_STATUS=outcome
    bool progress = false;        // ORVIX_APP_PROGRESS, else standard error is a terminal
};

// Takes every "--json" word out of argv (keeping the order of the others)
// and returns the new argc; *json tells whether there was one.
int take_json_words(int argc, char **argv, bool *json);

// The settings from the --json word, the two environment values (null when
// unset) and whether standard error is a terminal.
RunSettings decide_settings(bool json, const char *exit_status_env, const char *progress_env,
                            bool stderr_is_terminal);

enum class Outcome {
    Usage,      // the usage text (empty command line, --help) or the version
    Succeeded,  // the command ran and worked
    Failed,     // it ran and failed: send failure, non-zero status, missing image, failed step
    Refused,    // the command line was refused
};

// The exit statuses; kExitFailed only with the outcome setting.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitOutOfMemory = 71;  // EX_OSERR
inline constexpr int kExitRefused = 255;

int exit_status(Outcome outcome, bool outcome_status);

// One updating line on standard error: "\r" text "\033[K", a line end when
// done. The text fits the terminal's width (progress_fit.h), read again
// before each redraw. The clock is passed in so that the rate is tested
// without waiting.
class ProgressLine {
  public:
    using Clock = uint64_t (*)();  // milliseconds, monotonic
    ProgressLine(bool enabled, FILE *out, Clock clock);
    ~ProgressLine() { finish(); }
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    // Bytes sent of the total; shown when the percentage or the byte count
    // for 100 % changes (or when forced, for the last state), so a long
    // upload writes about a hundred lines.
    void transfer(uint64_t sent, uint64_t total, bool force = false);
    // The update task's progress as polled.
    void percent(int32_t value);
    // Waiting for item `index` (from 1) of `count` of a list report.
    void item(const char *what, uint64_t index, uint64_t count);
    // Ends the line (kept on the terminal) if one was shown.
    void finish();
    // Removes the line (for the list reports, whose items are the output).
    void clear();

    // Standard output is the same terminal: the line steps aside for the
    // text and comes back only at the start of a line, so the two never
    // mix on the screen.
    void share_terminal_with_text(bool shared) { shared_ = shared; }
    bool shares_terminal() const { return enabled_ && shared_; }
    void before_text();
    void after_text(const std::string &text);

  private:
    void show(const std::string &text);
    // Erases the line but keeps its counters, to be drawn again.
    void hide();

    bool enabled_;
    FILE *out_;
    Clock clock_;
    bool shown_ = false;
    bool shared_ = false;
    bool text_mid_line_ = false;
    uint64_t start_ms_ = 0;
    bool started_ = false;
    int last_percent_ = -1;
};

uint64_t monotonic_ms();

// "Sent 16384 of 65536 bytes (25%), 1.5 MiB/s"; no rate before the first
// millisecond has passed.
std::string format_transfer(uint64_t sent, uint64_t total, uint64_t elapsed_ms);

}  // namespace orvix_app
