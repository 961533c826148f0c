/* placeholder until the simulated libwavren is written */
int libwavren_placeholder_(void);
int libwavren_placeholder_(void) { return 0; }
