// RAID side of orvix-app's command line, called by the entry first.
#pragma once

// Clears RaidOptions and the RAID module state (all zero).
void raid_clear_state(void);
// 0 when the whole command line is a RAID command line; -1 otherwise.
int raid_parse_options(int argc, char **argv);
// Runs the one RAID command chosen by priority; returns 0.
int raid_dispatch(void);
