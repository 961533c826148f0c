/* placeholder until the simulated libquarn is written */
int libquarn_placeholder_(void);
int libquarn_placeholder_(void) { return 0; }
