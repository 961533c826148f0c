/* Configuration preservation (libwavren). */
#ifndef PLATFORM_WAVREN_H
#define PLATFORM_WAVREN_H

#include <platform/records.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Preservation choices travel as one 16-bit mask, beside a table that pairs selectors with
   configuration names. */
int GetAllPreserveStatus(uint16_t *enabled_mask, const char *conf_path);
int SetAllPreserveStatus(uint16_t status, const char *conf_path);
extern PreserveConfEntry VEL_PreserveConf[];

#ifdef __cplusplus
}
#endif

#endif
