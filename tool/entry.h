// orvix-app's entry: main hands over to it.
#pragma once

#include "tool_state.h"

// The program entry; returns the exit status.
int orvix_app_main(int argc, char **argv);

namespace orvix_app {

// Clears `state`, parses the command line and runs at most one command;
// returns the exit status.
int run_tool(RunState &state, int argc, char **argv);

void print_usage();

}  // namespace orvix_app
