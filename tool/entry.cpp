// orvix-app's entry: the RAID command line gets the first try, then the
// update/ME command line; at most one command runs.
#include <cstdio>
#include <span>
#include <string>

#include "orvix_app.h"
#include "orvix_raid.h"

namespace {

// The tool's one state object, in static storage as the records are big.
ToolState tool_state;

void print(const std::string &text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

namespace orvix_app {

void print_usage() { std::fputs(usage_text, stdout); }

int run_tool(ToolState &state, int argc, char **argv) {
    clear_state(state);
    // The program name alone: the usage text.
    if (argc < 2) {
        print_usage();
        std::fflush(stdout);
        return kExitOk;
    }
    const std::span<char *const> words(argv + 1, static_cast<std::size_t>(argc - 1));
    const RaidParse raid = raid_parse_options(words);
    print(raid.out);
    std::fputs(raid.err.c_str(), stderr);
    if (raid.result == 0) {
        state.raid = raid.options;
        raid_dispatch(state);  // always 0: RAID outcomes are only printed
        std::fflush(stdout);
        return kExitOk;
    }
    const UpdateParse update = parse_update_options(words);
    print(update.out);
    if (update.result != 0) {
        print_usage();
        std::fflush(stdout);
        return kExitRefused;
    }
    state.update = update.options;
    // One command by priority; its result is only in its printed lines.
    run_selected_command(state);
    std::fflush(stdout);
    return kExitOk;
}

}  // namespace orvix_app

int orvix_app_main(int argc, char **argv) { return orvix_app::run_tool(tool_state, argc, argv); }
