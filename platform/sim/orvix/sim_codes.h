/* Request codes and answer statuses of the simulated component service that
 * lie beyond the tool's own command table. They are the simulator's own:
 * the BMC's real libraries speak to the real service in their own way. */
#ifndef ORVIX_SIM_CODES_H
#define ORVIX_SIM_CODES_H

#include <platform/orvix_helper.h>

/* Requests of liborvix_helper; `target` is the component type and `status`
 * the caller's group (1). Payload (little-endian):
 *   PREPARE  0-3 firmware ID, 4-7 controller ID, 8-11 size to allocate
 *   UPLOAD   0-3 firmware ID, 4-7 piece length n (0..16384), 8.. the piece
 *   START    0-3 firmware ID, 4-7 controller ID
 *   PROGRESS 0-3 firmware ID, 4-7 query (1: the update task's progress);
 *            answer payload 0-3 the progress value */
#define ORVIX_SIM_HELPER_PREPARE 0x0101
#define ORVIX_SIM_HELPER_UPLOAD 0x0102
#define ORVIX_SIM_HELPER_START 0x0103
#define ORVIX_SIM_HELPER_PROGRESS 0x0104
#define ORVIX_SIM_HELPER_GROUP 1
#define ORVIX_SIM_HELPER_QUERY_TASK 1
#define ORVIX_SIM_HELPER_MAX_PIECE ORVIX_HELPER_MAX_PIECE
/* Fields every request but UPLOAD shares, and PREPARE's size. */
#define ORVIX_SIM_HELPER_FIRMWARE_ID 0
#define ORVIX_SIM_HELPER_CONTROLLER_ID 4 /* PREPARE and START */
#define ORVIX_SIM_HELPER_QUERY 4         /* PROGRESS */
#define ORVIX_SIM_PREPARE_SIZE 8
/* A request's length: the end of its last field, all 32-bit. */
#define ORVIX_SIM_FIELD_WIDTH 4
#define ORVIX_SIM_PREPARE_LENGTH (ORVIX_SIM_PREPARE_SIZE + ORVIX_SIM_FIELD_WIDTH)
#define ORVIX_SIM_START_LENGTH (ORVIX_SIM_HELPER_CONTROLLER_ID + ORVIX_SIM_FIELD_WIDTH)
#define ORVIX_SIM_PROGRESS_LENGTH (ORVIX_SIM_HELPER_QUERY + ORVIX_SIM_FIELD_WIDTH)
#define ORVIX_SIM_PROGRESS_VALUE 0 /* in the answer */
/* The UPLOAD payload, and its length for a piece of n bytes. */
#define ORVIX_SIM_UPLOAD_FIRMWARE_ID 0
#define ORVIX_SIM_UPLOAD_PIECE_LENGTH 4
#define ORVIX_SIM_UPLOAD_PIECE 8
#define ORVIX_SIM_UPLOAD_LENGTH(n) (ORVIX_SIM_UPLOAD_PIECE + (n))

/* The ME pass-through of libnmoem; `target` 0, `status` 0. Payload:
 * 0 the command byte, 1-2 request length n, 3.. the request bytes. Answer
 * payload: 0-1 response length m (<= 2048), 2.. the response bytes
 * (completion code first). */
#define ORVIX_SIM_NM_OEM 0x0110
#define ORVIX_SIM_NM_MAX_RESPONSE 2048
#define ORVIX_SIM_NM_COMMAND 0        /* 8-bit */
#define ORVIX_SIM_NM_REQUEST_LENGTH 1 /* 16-bit */
#define ORVIX_SIM_NM_REQUEST 3
#define ORVIX_SIM_NM_RESPONSE_LENGTH 0 /* 16-bit, in the answer */
#define ORVIX_SIM_NM_RESPONSE 2

/* Answer `status` values of the service. */
#define ORVIX_SIM_OK 0
#define ORVIX_SIM_E_UNKNOWN_REQUEST 1 /* no such command in that family */
#define ORVIX_SIM_E_NO_SESSION 2      /* firmware ID unknown or closed */
#define ORVIX_SIM_E_ORDER 3           /* step out of order, or another component */
#define ORVIX_SIM_E_SIZE 4            /* allocation or piece size not accepted */
#define ORVIX_SIM_E_OVERFLOW 5        /* piece beyond the allocation */
#define ORVIX_SIM_E_RANGE 6           /* offset/size beyond what was uploaded */
#define ORVIX_SIM_E_COMPONENT 7       /* no such component */
#define ORVIX_SIM_E_REFUSED 8         /* refused by the scenario's faults */
#define ORVIX_SIM_E_IO 9              /* the image file could not be written */
#define ORVIX_SIM_E_MALFORMED 10      /* `length` too short for the request */
#define ORVIX_SIM_E_BUSY 11           /* too many open sessions */
#define ORVIX_SIM_E_INCOMPLETE 12     /* start before the whole image arrived */
#define ORVIX_SIM_E_FLASH 13          /* the component's flash took no good copy */

/* Result `status` set by the client libraries themselves. */
#define ORVIX_SIM_E_TRANSPORT (-1) /* no valid answer from the service */
#define ORVIX_SIM_E_ARGUMENT (-2)  /* refused before sending (bad length, null) */

#endif
