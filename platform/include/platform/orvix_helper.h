/* Component firmware-update library (liborvix_helper). Each call zeroes and
 * fills its result record; `status` 0 means success. */
#ifndef PLATFORM_ORVIX_HELPER_H
#define PLATFORM_ORVIX_HELPER_H

#include <platform/records.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The largest piece Speci_Comp_Upload_FW_Image takes in one call. */
#define ORVIX_HELPER_MAX_PIECE 16384

int Speci_Comp_Prepare_FW_Update(ComponentMessage *result, int32_t firmware_id, uint8_t type,
                                 int32_t controller_id, int32_t alloc_size, int32_t group);
int Speci_Comp_Upload_FW_Image(ComponentMessage *result, int32_t firmware_id, uint8_t type,
                               int32_t length, uint8_t *piece, int32_t group);
int Speci_Comp_Start_FW_Update(ComponentMessage *result, int32_t firmware_id, uint8_t type,
                               int32_t controller_id, int32_t group);
int Speci_Comp_Get_Update_Progress(ComponentMessage *result, int32_t firmware_id, uint8_t type,
                                   int32_t query, int32_t *progress, int32_t group);

#ifdef __cplusplus
}
#endif

#endif
