/* Simulated ME OEM command call: carried to the simulated component service
 * in a ComponentMessage through liborvix (request code ORVIX_SIM_NM_OEM). */
#include <stdlib.h>
#include <string.h>

#include <platform/nmoem.h>
#include <platform/orvix.h>

#include "sim_codes.h"

#define NM_TIMEOUT_SECONDS 60

int SendNMOEMCommand(uint8_t command, uint8_t *request, uint16_t request_length, uint8_t *response,
                     uint16_t *response_length) {
    if (response == NULL || response_length == NULL || (request == NULL && request_length != 0) ||
        request_length > 0xffff - 3) { /* 3 + n must fit the length field */
        return -1;
    }
    ComponentMessage *pair = calloc(2, sizeof(ComponentMessage));
    if (pair == NULL) {
        return -1;
    }
    ComponentMessage *req = &pair[0];
    ComponentMessage *resp = &pair[1];
    req->command = ORVIX_SIM_NM_OEM;
    req->length = (uint16_t)(3 + request_length);
    req->data[0] = command;
    req->data[1] = (uint8_t)(request_length & 0xff);
    req->data[2] = (uint8_t)(request_length >> 8);
    if (request_length != 0) {
        memcpy(req->data + 3, request, request_length);
    }
    int rc = -1;
    if (send_orvix_command(req, resp, NM_TIMEOUT_SECONDS) == 0 && resp->status == 0) {
        const uint8_t *d = resp->data;
        size_t n = (size_t)d[0] | ((size_t)d[1] << 8);
        /* The caller's buffer holds 2048 bytes and it cannot tell us so. */
        if (n > ORVIX_SIM_NM_MAX_RESPONSE) {
            n = ORVIX_SIM_NM_MAX_RESPONSE;
        }
        memcpy(response, d + 2, n);
        *response_length = (uint16_t)n;
        rc = 0;
    }
    free(pair);
    return rc;
}
