/* Simulated ME OEM command call: carried to the simulated component service
 * in a ComponentMessage through liborvix (request code ORVIX_SIM_NM_OEM). */
#include <stdlib.h>
#include <string.h>

#include <le_bytes.h>
#include <platform/nmoem.h>
#include <platform/orvix.h>

#include "sim_codes.h"

#define NM_TIMEOUT_SECONDS 60

int SendNMOEMCommand(uint8_t command, uint8_t *request, uint16_t request_length, uint8_t *response,
                     uint16_t *response_length) {
    if (response == NULL || response_length == NULL || (request == NULL && request_length != 0) ||
        request_length > 0xffff - ORVIX_SIM_NM_REQUEST) { /* the length field holds it all */
        return -1;
    }
    ComponentMessage *pair = calloc(2, sizeof(ComponentMessage));
    if (pair == NULL) {
        return -1;
    }
    ComponentMessage *req = &pair[0];
    ComponentMessage *resp = &pair[1];
    /* The record is packed; its fields are written byte by byte. */
    uint8_t *header = (uint8_t *)req;
    le_put_u16(header + COMPONENT_MESSAGE_COMMAND_OFFSET, ORVIX_SIM_NM_OEM);
    le_put_u16(header + COMPONENT_MESSAGE_LENGTH_OFFSET,
               (uint16_t)(ORVIX_SIM_NM_REQUEST + request_length));
    req->data[ORVIX_SIM_NM_COMMAND] = command;
    le_put_u16(req->data + ORVIX_SIM_NM_REQUEST_LENGTH, request_length);
    if (request_length != 0) {
        memcpy(req->data + ORVIX_SIM_NM_REQUEST, request, request_length);
    }
    int rc = -1;
    if (send_orvix_command(req, resp, NM_TIMEOUT_SECONDS) == 0 &&
        le_get_i32((const uint8_t *)resp + COMPONENT_MESSAGE_STATUS_OFFSET) == 0) {
        const uint8_t *d = resp->data;
        size_t n = le_get_u16(d + ORVIX_SIM_NM_RESPONSE_LENGTH);
        /* The caller's buffer holds 2048 bytes and it cannot tell us so. */
        if (n > ORVIX_SIM_NM_MAX_RESPONSE) {
            n = ORVIX_SIM_NM_MAX_RESPONSE;
        }
        memcpy(response, d + ORVIX_SIM_NM_RESPONSE, n);
        *response_length = (uint16_t)n;
        rc = 0;
    }
    free(pair);
    return rc;
}
