/* Command execution (libpelva). */
#ifndef PLATFORM_PELVA_H
#define PLATFORM_PELVA_H

#ifdef __cplusplus
extern "C" {
#endif

/* 0 only when the command ran and exited with status 0. */
int safe_system(const char *command);

#ifdef __cplusplus
}
#endif

#endif
