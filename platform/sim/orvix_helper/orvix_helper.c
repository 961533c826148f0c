/* Simulated component firmware-update library: each call is one exchange
 * with the simulated component service, using the request codes of
 * sim_codes.h (ORVIX_SIM_HELPER_*). The result record is zeroed first and
 * then holds the service's whole answer; when no answer came, its `status`
 * is ORVIX_SIM_E_TRANSPORT, and ORVIX_SIM_E_ARGUMENT when the call refused
 * its arguments without sending anything. */
#include <stdlib.h>
#include <string.h>

#include <platform/orvix.h>
#include <platform/orvix_helper.h>

#include "sim_codes.h"

#define HELPER_TIMEOUT_SECONDS 60

static void put32(uint8_t *at, int32_t value) {
    uint32_t v = (uint32_t)value;
    at[0] = (uint8_t)v;
    at[1] = (uint8_t)(v >> 8);
    at[2] = (uint8_t)(v >> 16);
    at[3] = (uint8_t)(v >> 24);
}

static int32_t get32(const uint8_t *at) {
    return (int32_t)((uint32_t)at[0] | ((uint32_t)at[1] << 8) | ((uint32_t)at[2] << 16) |
                     ((uint32_t)at[3] << 24));
}

static void set_status(ComponentMessage *result, int32_t status) {
    /* The record is packed; write the field byte by byte. */
    put32((uint8_t *)result + COMPONENT_MESSAGE_STATUS_OFFSET, status);
}

static int32_t status_of(const ComponentMessage *result) {
    return get32((const uint8_t *)result + COMPONENT_MESSAGE_STATUS_OFFSET);
}

/* Fresh zeroed request with the header filled. */
static ComponentMessage *new_request(uint16_t command, uint8_t type, int32_t group,
                                     uint16_t length) {
    ComponentMessage *req = calloc(1, sizeof *req);
    if (req != NULL) {
        req->command = command;
        req->target = type;
        req->status = group;
        req->length = length;
    }
    return req;
}

/* Sends `req` (and frees it); the answer lands in `result`. */
static int exchange(ComponentMessage *req, ComponentMessage *result) {
    if (req == NULL) {
        set_status(result, ORVIX_SIM_E_TRANSPORT);
        return -1;
    }
    int rc = send_orvix_command(req, result, HELPER_TIMEOUT_SECONDS);
    free(req);
    if (rc != 0) {
        /* liborvix left `result` untouched, so it is still all zero. */
        set_status(result, ORVIX_SIM_E_TRANSPORT);
        return -1;
    }
    return status_of(result) == 0 ? 0 : -1;
}

int Speci_Comp_Prepare_FW_Update(ComponentMessage *result, int32_t firmware_id, uint8_t type,
                                 int32_t controller_id, int32_t alloc_size, int32_t group) {
    if (result == NULL) {
        return -1;
    }
    memset(result, 0, sizeof *result);
    ComponentMessage *req = new_request(ORVIX_SIM_HELPER_PREPARE, type, group, 12);
    if (req != NULL) {
        put32(req->data, firmware_id);
        put32(req->data + 4, controller_id);
        put32(req->data + 8, alloc_size);
    }
    return exchange(req, result);
}

int Speci_Comp_Upload_FW_Image(ComponentMessage *result, int32_t firmware_id, uint8_t type,
                               int32_t length, uint8_t *piece, int32_t group) {
    if (result == NULL) {
        return -1;
    }
    memset(result, 0, sizeof *result);
    /* Checked before the piece is touched: a bad length never reads it. */
    if (length < 0 || length > ORVIX_SIM_HELPER_MAX_PIECE || (piece == NULL && length != 0)) {
        set_status(result, ORVIX_SIM_E_ARGUMENT);
        return -1;
    }
    ComponentMessage *req = new_request(ORVIX_SIM_HELPER_UPLOAD, type, group,
                                        (uint16_t)ORVIX_SIM_UPLOAD_LENGTH(length));
    if (req != NULL) {
        put32(req->data + ORVIX_SIM_UPLOAD_FIRMWARE_ID, firmware_id);
        put32(req->data + ORVIX_SIM_UPLOAD_PIECE_LENGTH, length);
        if (length != 0) {
            memcpy(req->data + ORVIX_SIM_UPLOAD_PIECE, piece, (size_t)length);
        }
    }
    return exchange(req, result);
}

int Speci_Comp_Start_FW_Update(ComponentMessage *result, int32_t firmware_id, uint8_t type,
                               int32_t controller_id, int32_t group) {
    if (result == NULL) {
        return -1;
    }
    memset(result, 0, sizeof *result);
    ComponentMessage *req = new_request(ORVIX_SIM_HELPER_START, type, group, 8);
    if (req != NULL) {
        put32(req->data, firmware_id);
        put32(req->data + 4, controller_id);
    }
    return exchange(req, result);
}

int Speci_Comp_Get_Update_Progress(ComponentMessage *result, int32_t firmware_id, uint8_t type,
                                   int32_t query, int32_t *progress, int32_t group) {
    if (result == NULL) {
        return -1;
    }
    memset(result, 0, sizeof *result);
    ComponentMessage *req = new_request(ORVIX_SIM_HELPER_PROGRESS, type, group, 8);
    if (req != NULL) {
        put32(req->data, firmware_id);
        put32(req->data + 4, query);
    }
    int rc = exchange(req, result);
    /* The progress is written only from an answer that succeeded. */
    if (rc == 0 && progress != NULL) {
        *progress = get32(result->data);
    }
    return rc;
}
