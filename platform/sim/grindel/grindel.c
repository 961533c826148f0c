/* placeholder until the simulated libgrindel is written */
int libgrindel_placeholder_(void);
int libgrindel_placeholder_(void) { return 0; }
