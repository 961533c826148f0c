/* placeholder until the simulated libmoskel is written */
int libmoskel_placeholder_(void);
int libmoskel_placeholder_(void) { return 0; }
