/* placeholder until the simulated libzunt is written */
int libzunt_placeholder_(void);
int libzunt_placeholder_(void) { return 0; }
