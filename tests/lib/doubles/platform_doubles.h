/* The one set of platform doubles of the tests, in C: the component service
 * call, the four firmware-update helper calls, the ME call, sleep() and the
 * two debug outputs. Each call is described to the hooks, which give its
 * answer and record it: the in-process tests (recorder.cpp) keep them in
 * one ordered record with answers queued by each test; the LD_PRELOAD build
 * for the staged program (preload_hooks.c) answers from a script file and
 * writes one line per call. No call ever waits. */
#ifndef ORVIX_TEST_PLATFORM_DOUBLES_H
#define ORVIX_TEST_PLATFORM_DOUBLES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum DoubleKind {
    DOUBLE_SEND,
    DOUBLE_PREPARE,
    DOUBLE_UPLOAD,
    DOUBLE_START,
    DOUBLE_PROGRESS,
    DOUBLE_NM,
    DOUBLE_SLEEP,
    DOUBLE_LOG,   /* IDBG_LINUXAPP_DbgOut */
    DOUBLE_TRACE, /* IDBG_LINUXAPP_Runtime_DbgOut */
    DOUBLE_KINDS
};

/* One call as it was made. */
typedef struct DoubleCall {
    enum DoubleKind kind;
    int32_t args[5]; /* helper calls: the integer arguments in order */
    int nargs;
    /* send: the whole request; upload: the piece; nm: the request data */
    const uint8_t *bytes;
    size_t size;
    int timeout;      /* send */
    unsigned seconds; /* sleep */
    int level;        /* the debug outputs */
    const char *text; /* the debug outputs: the formatted line */
} DoubleCall;

/* The answer a hook gives. A send writes `data` over the response from
 * byte 0 when `whole_record` is set (the rest stays as it was), else clears
 * the response and puts `status` and then `data` as the payload; a failed
 * send (rc != 0) leaves it alone, or fills it with 0xEE with
 * `mark_failure`, to catch code that reads it. A helper call clears its
 * result and puts `status`; progress also hands out `value`. The ME call
 * copies `data` (at most 2048 bytes) and reports `length` when
 * `has_length`, else the size of `data`. */
typedef struct DoubleAnswer {
    int rc;
    int32_t status;
    int32_t value;
    const uint8_t *data;
    size_t data_size;
    int whole_record;
    int mark_failure;
    int has_length;
    uint16_t length;
} DoubleAnswer;

typedef struct DoubleHooks {
    /* Records the call, before it is answered. */
    void (*record)(const DoubleCall *call);
    /* Fills the answer; 0 leaves the default one (success, zeros,
     * progress 100, the ME answer "00"). Not asked for sleep or logs. */
    int (*answer)(const DoubleCall *call, DoubleAnswer *out);
    /* After the call took its answer (a scripted truncation, a runaway
     * loop's end). */
    void (*after)(const DoubleCall *call);
} DoubleHooks;

/* The hooks every double reports to; the build that links the doubles
 * provides them. */
extern const DoubleHooks *doubles_hooks(void);

#ifdef __cplusplus
}
#endif

#endif
