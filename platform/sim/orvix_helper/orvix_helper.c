/* Simulated component firmware-update library: each call is one exchange
 * with the simulated component service, using the request codes of
 * sim_codes.h (ORVIX_SIM_HELPER_*). The result record holds the service's
 * whole answer, written by liborvix; when no answer came it is zeroed here
 * and its `status` is ORVIX_SIM_E_TRANSPORT, and ORVIX_SIM_E_ARGUMENT when
 * the call refused its arguments without sending anything. Requests are
 * built in one record kept for the process: of what the last request wrote,
 * only the bytes past the new one's end are cleared. */
#include <pthread.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <le_bytes.h>
#include <platform/orvix.h>
#include <platform/orvix_helper.h>

#include "sim_codes.h"

#define HELPER_TIMEOUT_SECONDS 60

static void set_status(ComponentMessage *result, int32_t status) {
    /* The record is packed; write the field byte by byte. */
    le_put_i32((uint8_t *)result + COMPONENT_MESSAGE_STATUS_OFFSET, status);
}

static int32_t status_of(const ComponentMessage *result) {
    return le_get_i32((const uint8_t *)result + COMPONENT_MESSAGE_STATUS_OFFSET);
}

/* The kept request record; `used` bytes of it may be non-zero. Calls from
 * several threads take turns on it. */
static pthread_mutex_t request_lock = PTHREAD_MUTEX_INITIALIZER;
static ComponentMessage *request;
static size_t request_used;

/* The record failed: all zero but its status. */
static int fail(ComponentMessage *result, int32_t status) {
    memset(result, 0, sizeof *result);
    set_status(result, status);
    return -1;
}

/* Locks the kept request and fills its header for a request whose payload
 * is `length` bytes; what the last one wrote past that is cleared. NULL,
 * unlocked, when there is no record. */
static ComponentMessage *begin_request(uint16_t command, uint8_t type, int32_t group,
                                       uint16_t length) {
    pthread_mutex_lock(&request_lock);
    if (request == NULL) {
        request = calloc(1, sizeof *request);
        if (request == NULL) {
            pthread_mutex_unlock(&request_lock);
            return NULL;
        }
    }
    size_t end = offsetof(ComponentMessage, data) + length;
    if (request_used > end) {
        memset((uint8_t *)request + end, 0, request_used - end);
    }
    request_used = end;
    /* The record is packed; its header is written byte by byte. */
    uint8_t *header = (uint8_t *)request;
    le_put_u16(header + COMPONENT_MESSAGE_COMMAND_OFFSET, command);
    header[COMPONENT_MESSAGE_TARGET_OFFSET] = type;
    header[COMPONENT_MESSAGE_TARGET_OFFSET + 1] = 0;
    le_put_i32(header + COMPONENT_MESSAGE_STATUS_OFFSET, group);
    le_put_u16(header + COMPONENT_MESSAGE_LENGTH_OFFSET, length);
    return request;
}

/* Sends the kept request (and unlocks it); the answer lands in `result`. */
static int send_kept_request(ComponentMessage *req, ComponentMessage *result) {
    if (req == NULL) {
        return fail(result, ORVIX_SIM_E_TRANSPORT);
    }
    int rc = send_orvix_command(req, result, HELPER_TIMEOUT_SECONDS);
    pthread_mutex_unlock(&request_lock);
    if (rc != 0) {
        /* liborvix left `result` untouched. */
        return fail(result, ORVIX_SIM_E_TRANSPORT);
    }
    return status_of(result) == 0 ? 0 : -1;
}

/* In a forked child only the forking thread lives on: a lock another thread
 * held at the fork would never be released, so the child starts with a
 * fresh one. The record stays usable: `request_used` grows before a request
 * is written, so it always covers what may be non-zero. */
static void request_forked(void) { pthread_mutex_init(&request_lock, NULL); }

__attribute__((constructor)) static void watch_forks(void) {
    pthread_atfork(NULL, NULL, request_forked);
}

/* A library unloaded with dlclose leaves no record behind. */
__attribute__((destructor)) static void release_request(void) {
    if (pthread_mutex_trylock(&request_lock) != 0) {
        return;
    }
    free(request);
    request = NULL;
    request_used = 0;
    pthread_mutex_unlock(&request_lock);
}

int Speci_Comp_Prepare_FW_Update(ComponentMessage *result, int32_t firmware_id, uint8_t type,
                                 int32_t controller_id, int32_t alloc_size, int32_t group) {
    if (result == NULL) {
        return -1;
    }
    ComponentMessage *req =
        begin_request(ORVIX_SIM_HELPER_PREPARE, type, group, ORVIX_SIM_PREPARE_LENGTH);
    if (req != NULL) {
        le_put_i32(req->data + ORVIX_SIM_HELPER_FIRMWARE_ID, firmware_id);
        le_put_i32(req->data + ORVIX_SIM_HELPER_CONTROLLER_ID, controller_id);
        le_put_i32(req->data + ORVIX_SIM_PREPARE_SIZE, alloc_size);
    }
    return send_kept_request(req, result);
}

int Speci_Comp_Upload_FW_Image(ComponentMessage *result, int32_t firmware_id, uint8_t type,
                               int32_t length, uint8_t *piece, int32_t group) {
    if (result == NULL) {
        return -1;
    }
    /* Checked before the piece is touched: a bad length never reads it. */
    if (length < 0 || length > ORVIX_SIM_HELPER_MAX_PIECE || (piece == NULL && length != 0)) {
        return fail(result, ORVIX_SIM_E_ARGUMENT);
    }
    ComponentMessage *req = begin_request(ORVIX_SIM_HELPER_UPLOAD, type, group,
                                          (uint16_t)ORVIX_SIM_UPLOAD_LENGTH(length));
    if (req != NULL) {
        le_put_i32(req->data + ORVIX_SIM_UPLOAD_FIRMWARE_ID, firmware_id);
        le_put_i32(req->data + ORVIX_SIM_UPLOAD_PIECE_LENGTH, length);
        if (length != 0) {
            memcpy(req->data + ORVIX_SIM_UPLOAD_PIECE, piece, (size_t)length);
        }
    }
    return send_kept_request(req, result);
}

int Speci_Comp_Start_FW_Update(ComponentMessage *result, int32_t firmware_id, uint8_t type,
                               int32_t controller_id, int32_t group) {
    if (result == NULL) {
        return -1;
    }
    ComponentMessage *req =
        begin_request(ORVIX_SIM_HELPER_START, type, group, ORVIX_SIM_START_LENGTH);
    if (req != NULL) {
        le_put_i32(req->data + ORVIX_SIM_HELPER_FIRMWARE_ID, firmware_id);
        le_put_i32(req->data + ORVIX_SIM_HELPER_CONTROLLER_ID, controller_id);
    }
    return send_kept_request(req, result);
}

int Speci_Comp_Get_Update_Progress(ComponentMessage *result, int32_t firmware_id, uint8_t type,
                                   int32_t query, int32_t *progress, int32_t group) {
    if (result == NULL) {
        return -1;
    }
    ComponentMessage *req =
        begin_request(ORVIX_SIM_HELPER_PROGRESS, type, group, ORVIX_SIM_PROGRESS_LENGTH);
    if (req != NULL) {
        le_put_i32(req->data + ORVIX_SIM_HELPER_FIRMWARE_ID, firmware_id);
        le_put_i32(req->data + ORVIX_SIM_HELPER_QUERY, query);
    }
    int rc = send_kept_request(req, result);
    /* The progress is written only from an answer that succeeded. */
    if (rc == 0 && progress != NULL) {
        *progress = le_get_i32(result->data + ORVIX_SIM_PROGRESS_VALUE);
    }
    return rc;
}
