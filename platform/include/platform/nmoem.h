/* ME Node Manager OEM command call (libnmoem). */
#ifndef PLATFORM_NMOEM_H
#define PLATFORM_NMOEM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0: the ME answered; response[0] is the completion code and
 * *response_length counts the bytes from there. */
int SendNMOEMCommand(uint8_t command, uint8_t *request, uint16_t request_length, uint8_t *response,
                     uint16_t *response_length);

#ifdef __cplusplus
}
#endif

#endif
