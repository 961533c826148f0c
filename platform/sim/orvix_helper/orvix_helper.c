/* placeholder until the simulated liborvix_helper is written */
int liborvix_helper_placeholder_(void);
int liborvix_helper_placeholder_(void) { return 0; }
