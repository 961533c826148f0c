/* BMC flash access (libgrindel). */
#ifndef PLATFORM_GRINDEL_H
#define PLATFORM_GRINDEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Flashing runs in order: prepare the area, start the image flash, poll the progress until it
   completes, then start the verification and poll that in turn. */
int IsCardInFlashMode(void);
int GetFwUploadSelector(void);
int SetFwUploadSelector(int selector);
int PrepareFlashArea(int area, int dual_image);
int StartImageFlash(int a, int b, uint8_t flash_type, int d, int e);
/* Fills a FLASH_PROGRESS_RECORD_SIZE-byte area (see records.h). */
int GetFlashProgress(void *progress_record);
int VerifyImageFlash(int a, uint8_t flash_type);
int VerifyFirmwareImage(void *block, int a, int b);

#ifdef __cplusplus
}
#endif

#endif
