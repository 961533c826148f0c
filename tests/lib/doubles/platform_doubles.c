/* The platform calls of the tests' programs, answered through the hooks of
 * platform_doubles.h; sleep() is in sleep_double.c, the debug output in
 * debug_double.c. */
#include "platform_doubles.h"

#include <string.h>

#include <platform/nmoem.h>
#include <platform/orvix.h>
#include <platform/orvix_helper.h>
#include <platform/records.h>

#define NM_BUFFER_SIZE 2048

/* Clears the whole record first, so bytes outside the status read as zero. The status is stored
   low byte first whatever the host's byte order: 0x0102 becomes 02 01 00 00. Shifting it as
   unsigned keeps negative values well defined. */
static void put_status(ComponentMessage *record, int32_t status) {
    uint8_t *b = (uint8_t *)record;
    memset(record, 0, sizeof *record);
    for (int i = 0; i < 4; ++i) {
        b[COMPONENT_MESSAGE_STATUS_OFFSET + i] = (uint8_t)(((uint32_t)status >> (8 * i)) & 0xFF);
    }
}

/* The call recorded, then its answer: the hook's or the default one. */
static DoubleAnswer answer_of(const DoubleCall *call) {
    const DoubleHooks *hooks = doubles_hooks();
    DoubleAnswer answer;
    memset(&answer, 0, sizeof answer);
    /* Set before the hook runs, so a hook that fills in other fields but not value still reports
       100. */
    answer.value = 100;
    hooks->record(call);
    if (hooks->answer(call, &answer) == 0) {
        /* A hook may have changed some fields before returning 0, so the default answer is built
           again from scratch. */
        memset(&answer, 0, sizeof answer);
        answer.value = 100;
    }
    return answer;
}

/* Unlike record and answer, this hook may be null. The doubles call it once the outputs are
   written, on their failure paths too. */
static void after(const DoubleCall *call) {
    if (doubles_hooks()->after != NULL) {
        doubles_hooks()->after(call);
    }
}

static DoubleCall helper_call(enum DoubleKind kind, int nargs, const int32_t *args) {
    DoubleCall call;
    memset(&call, 0, sizeof call);
    call.kind = kind;
    call.nargs = nargs;
    /* nargs must not exceed the 5 slots of args; unused slots stay zero from the memset. */
    for (int i = 0; i < nargs; ++i) {
        call.args[i] = args[i];
    }
    return call;
}

/* A helper call's result: cleared, with the answer's status. */
static int helper_result(const DoubleCall *call, ComponentMessage *result, int32_t *progress) {
    /* The result depends on the answer's status alone: a nonzero one gives -1, and rc is not
       consulted here. The status is written in both cases, so the caller can read it after a
       failure. */
    const DoubleAnswer answer = answer_of(call);
    put_status(result, answer.status);
    if (progress != NULL) {
        /* Written from every answer, a failed one too. */
        *progress = answer.value;
    }
    after(call);
    return answer.status != 0 ? -1 : 0;
}

int send_orvix_command(ComponentMessage *request, ComponentMessage *response, int timeout) {
    DoubleCall call;
    memset(&call, 0, sizeof call);
    call.kind = DOUBLE_SEND;
    call.bytes = (const uint8_t *)request;
    call.size = sizeof *request;
    call.timeout = timeout;
    const DoubleAnswer answer = answer_of(&call);
    /* The send itself failed, so status and data are ignored and rc goes back unchanged. */
    if (answer.rc != 0) {
        if (answer.mark_failure) {
            memset(response, 0xEE, sizeof *response);
        }
        after(&call);
        return answer.rc;
    }
    uint8_t *out = (uint8_t *)response;
    size_t n = answer.data_size;
    if (answer.whole_record) {
        /* Cut to the size of the record, so an oversized answer cannot write past the response. */
        n = n < sizeof *response ? n : sizeof *response;
        /* A default answer has a null data pointer, which memcpy must not be given even for zero
           bytes. */
        if (n != 0) {
            memcpy(out, answer.data, n);
        }
    } else {
        /* Must come before the payload copy, because put_status clears the whole response. A
           payload shorter than the data field is therefore followed by zeros. */
        put_status(response, answer.status);
        n = n < sizeof response->data ? n : sizeof response->data;
        if (n != 0) {
            memcpy(response->data, answer.data, n);
        }
    }
    after(&call);
    return 0;
}

int Speci_Comp_Prepare_FW_Update(ComponentMessage *result, int32_t firmware_id, uint8_t type,
                                 int32_t controller_id, int32_t alloc_size, int32_t group) {
    const int32_t args[] = {firmware_id, type, controller_id, alloc_size, group};
    const DoubleCall call = helper_call(DOUBLE_PREPARE, 5, args);
    return helper_result(&call, result, NULL);
}

int Speci_Comp_Upload_FW_Image(ComponentMessage *result, int32_t firmware_id, uint8_t type,
                               int32_t length, uint8_t *piece, int32_t group) {
    const int32_t args[] = {firmware_id, type, length, group};
    DoubleCall call = helper_call(DOUBLE_UPLOAD, 4, args);
    call.bytes = piece;
    /* The hooks read size bytes from the piece, so a null piece or a length outside 1 to
       ORVIX_HELPER_MAX_PIECE is reported as 0 bytes. The length as passed still shows in args. */
    call.size =
        piece != NULL && length > 0 && length <= ORVIX_HELPER_MAX_PIECE ? (size_t)length : 0;
    return helper_result(&call, result, NULL);
}

int Speci_Comp_Start_FW_Update(ComponentMessage *result, int32_t firmware_id, uint8_t type,
                               int32_t controller_id, int32_t group) {
    const int32_t args[] = {firmware_id, type, controller_id, group};
    const DoubleCall call = helper_call(DOUBLE_START, 4, args);
    return helper_result(&call, result, NULL);
}

int Speci_Comp_Get_Update_Progress(ComponentMessage *result, int32_t firmware_id, uint8_t type,
                                   int32_t query, int32_t *progress, int32_t group) {
    const int32_t args[] = {firmware_id, type, query, group};
    const DoubleCall call = helper_call(DOUBLE_PROGRESS, 4, args);
    return helper_result(&call, result, progress);
}

int SendNMOEMCommand(uint8_t command, uint8_t *request, uint16_t request_length, uint8_t *response,
                     uint16_t *response_length) {
    const int32_t args[] = {command, request_length};
    DoubleCall call = helper_call(DOUBLE_NM, 2, args);
    call.bytes = request;
    call.size = request_length;
    DoubleAnswer answer = answer_of(&call);
    static const uint8_t kCompletionOk[1] = {0};
    /* Tests the pointer and not the size, so a hook can ask for an empty reply with a non-null
       pointer and size 0. Otherwise a successful call without data answers with a single zero
       byte. */
    if (answer.data == NULL && answer.rc == 0) {
        answer.data = kCompletionOk;
        answer.data_size = 1;
    }
    /* On failure neither the response nor its length is written, so the caller's values stay as
       they were. */
    if (answer.rc != 0) {
        after(&call);
        return answer.rc;
    }
    /* Never more than the tool's buffer; the reported length may say more,
     * to test the tool's clamp. */
    const size_t n = answer.data_size < NM_BUFFER_SIZE ? answer.data_size : NM_BUFFER_SIZE;
    /* With 3000 bytes of data and no explicit length, 2048 are copied here but 3000 is reported
       below. */
    if (n != 0) {
        memcpy(response, answer.data, n);
    }
    *response_length = answer.has_length ? answer.length : (uint16_t)answer.data_size;
    after(&call);
    return 0;
}
