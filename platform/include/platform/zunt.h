/* Firmware module header scanning (libzunt). */
#ifndef PLATFORM_ZUNT_H
#define PLATFORM_ZUNT_H

#ifdef __cplusplus
extern "C" {
#endif

int ScanforFMH(unsigned char *buffer, unsigned long length);

#ifdef __cplusplus
}
#endif

#endif
