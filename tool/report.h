// What one run of orvix-app reports besides its text: the outcome (for the
// exit status), the --json object and the progress line. The entry makes one
// per run and hands it over in RunState::report; the commands reach it
// through their Output (output.h), which stands a quiet one in for none.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "json_writer.h"
#include "run_settings.h"

namespace orvix_app {

class Report {
  public:
    Report(RunSettings chosen, std::FILE *progress_out, ProgressLine::Clock clock)
        : settings(chosen), progress(chosen.progress, progress_out, clock) {}

    const RunSettings settings;
    ProgressLine progress;
    // The command's own members, after command, ok, status and error.
    JsonWriter data;

    void set_command(const char *name) { command_ = name; }
    // The service's status; kept from the step that failed.
    void set_status(int32_t status);
    // The first failure names what failed.
    void fail(const char *error);
    void set_message(std::string message) { message_ = std::move(message); }
    void set_usage(bool refused) { usage_ = refused ? kRefused : kUsage; }

    bool failed() const { return error_ != nullptr; }
    Outcome outcome() const;
    // The one object, with a line end.
    std::string document() const;

  private:
    enum Usage { kNone, kUsage, kRefused };
    const char *command_ = nullptr;
    bool has_status_ = false;
    int32_t status_ = 0;
    const char *error_ = nullptr;
    std::string message_;
    Usage usage_ = kNone;
};

}  // namespace orvix_app
