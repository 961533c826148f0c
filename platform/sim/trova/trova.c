/* placeholder until the simulated libtrova is written */
int libtrova_placeholder_(void);
int libtrova_placeholder_(void) { return 0; }
