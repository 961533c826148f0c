/* placeholder until the simulated libbmcplat is written */
int libbmcplat_placeholder_(void);
int libbmcplat_placeholder_(void) { return 0; }
