/* placeholder until the simulated liborvix is written */
int liborvix_placeholder_(void);
int liborvix_placeholder_(void) { return 0; }
