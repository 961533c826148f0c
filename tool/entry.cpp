// orvix-app's entry: the RAID command line gets the first try, then the
// update/ME command line; at most one command runs.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <unistd.h>

#include "entry.h"
#include "orvix_app.h"
#include "orvix_raid.h"
#include "output.h"
#include "tool_log.h"

#ifndef ORVIX_VERSION
#define ORVIX_VERSION "0"
#endif

namespace {

// The tool's one state object, in static storage as the records are big.
RunState tool_state;

// Each non-empty message without its trailing blanks, one per line.
void add_message(std::string &all, const std::string &text) {
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == ' ')) {
        --end;
    }
    if (end == 0) {
        return;
    }
    if (!all.empty()) {
        all += '\n';
    }
    all.append(text, 0, end);
}

}  // namespace

namespace orvix_app {

using update::parse_update_options;
using update::run_selected_command;
using update::UpdateParse;
using update::usage_text;

void print_usage() { std::fputs(usage_text, stdout); }

namespace {

bool only_word(int argc, char **argv, const char *a, const char *b) {
    return argc == 2 &&
           (std::strcmp(argv[1], a) == 0 || (b != nullptr && std::strcmp(argv[1], b) == 0));
}

int run_words(RunState &state, Report &report, int argc, char **argv) {
    const Output out(state);
    // The program name alone, or a request for help: the usage text.
    if (argc < 2 || only_word(argc, argv, "--help", "-h")) {
        report.set_usage(false);
        out.render([] { return std::string(usage_text); },
                   [](JsonWriter &w) { w.field("usage", usage_text); });
        return kExitOk;
    }
    if (only_word(argc, argv, "--version", nullptr)) {
        report.set_usage(false);
        report.set_command("version");
        out.render([] { return std::string("orvix-app " ORVIX_VERSION "\n"); },
                   [](JsonWriter &w) { w.field("version", ORVIX_VERSION); });
        return kExitOk;
    }
    const std::span<char *const> words(argv + 1, static_cast<std::size_t>(argc - 1));
    const raid::RaidParse raid = raid::raid_parse_options(words);
    out.say(raid.out);
    std::fputs(raid.err.c_str(), stderr);
    if (raid.result == 0) {
        raid::dispatch(state, raid.options);  // its outcome is in the report
        return exit_status(report.outcome(), report.settings.outcome_status);
    }
    const UpdateParse update = parse_update_options(words);
    out.say(update.out);
    if (update.result != 0) {
        report.set_usage(true);
        report.fail("refused");
        out.when_text([] { print_usage(); });
        out.when_json([&](JsonWriter &) {
            std::string message;
            add_message(message, raid.out);
            add_message(message, raid.err);
            add_message(message, update.out);
            if (message.empty()) {
                // The one refusal that only logs: its text, without the
                // log line's prefix.
                add_message(message, kFlashArgumentsLog.entry.text + 7);
            }
            report.set_message(message);
        });
        return kExitRefused;
    }
    // One command by priority, on the options as parsed; its outcome is in
    // the report.
    run_selected_command(state, update.options);
    return exit_status(report.outcome(), report.settings.outcome_status);
}

}  // namespace

int run_tool(RunState &state, int argc, char **argv) {
    clear_state(state);
    bool json = false;
    argc = take_json_words(argc, argv, &json);
    Report report(decide_settings(json, std::getenv("ORVIX_APP_EXIT_STATUS"),
                                  std::getenv("ORVIX_APP_PROGRESS"), isatty(STDERR_FILENO) == 1),
                  stderr, monotonic_ms);
    report.progress.share_terminal_with_text(isatty(STDOUT_FILENO) == 1 &&
                                             isatty(STDERR_FILENO) == 1);
    state.report = &report;
    const int status = run_words(state, report, argc, argv);
    state.report = nullptr;
    if (json) {
        std::fputs(report.document().c_str(), stdout);
    }
    errno = 0;
    const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    // A script that reads the outcome must not take a lost report for one;
    // plain text keeps its status whatever became of the text.
    if (!written && report.settings.outcome_status) {
        const int error = errno;
        if (error != 0) {
            std::fprintf(stderr, "orvix-app: cannot write standard output: %s\n",
                         std::strerror(error));
        } else {
            std::fputs("orvix-app: cannot write standard output\n", stderr);
        }
        return kExitFailed;
    }
    return status;
}

}  // namespace orvix_app

int orvix_app_main(int argc, char **argv) {
    try {
        return orvix_app::run_tool(tool_state, argc, argv);
    } catch (const std::bad_alloc &) {
        // What was printed so far stays; stderr is unbuffered, so the line
        // needs no memory.
        std::fflush(stdout);
        std::fputs("orvix-app: out of memory\n", stderr);
        return orvix_app::kExitOutOfMemory;
    }
}
