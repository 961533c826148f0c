/* placeholder until the simulated libnmoem is written */
int libnmoem_placeholder_(void);
int libnmoem_placeholder_(void) { return 0; }
