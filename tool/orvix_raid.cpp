// placeholder: refuses every command line until the RAID parser exists
#include "orvix_raid.h"

void raid_clear_state(void) {}
int raid_parse_options(int, char **) { return -1; }
int raid_dispatch(void) { return 0; }
