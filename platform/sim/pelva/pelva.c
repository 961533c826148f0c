/* placeholder until the simulated libpelva is written */
int libpelva_placeholder_(void);
int libpelva_placeholder_(void) { return 0; }
