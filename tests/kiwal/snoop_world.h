/* A stand-in for the world the POST code object talks to: sigwrap_open,
 * sigwrap_close, ioctl and the debug output are defined here, so a test
 * program that links the object and this file gets every call recorded. */
#ifndef KIWAL_TEST_SNOOP_WORLD_H
#define KIWAL_TEST_SNOOP_WORLD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WORLD_CALLS_MAX 8
#define WORLD_DRIVER_CODES 1024

struct world_open {
    char path[64];
    int flags;
};

struct world_ioctl {
    int fd;
    unsigned long request;
    uintptr_t arg;        /* the channel, or the buffer's address */
    int buffer_was_clear; /* read requests: all 1024 bytes were zero */
};

struct world_trace {
    int level;
    int runtime; /* IDBG_LINUXAPP_Runtime_DbgOut rather than IDBG_LINUXAPP_DbgOut */
    char format[128];
    char text[256];
};

struct snoop_world {
    /* Set by the test. */
    int open_result;   /* descriptor that sigwrap_open gives, or -1 */
    int ioctl_result;  /* count of a read, answer of an interrupt request */
    int codes_written; /* bytes a read request writes into the buffer */

    /* Recorded. */
    int opens;
    struct world_open open[WORLD_CALLS_MAX];
    int closes;
    int closed_fd[WORLD_CALLS_MAX];
    int ioctls;
    struct world_ioctl ioctl[WORLD_CALLS_MAX];
    int traces;
    struct world_trace trace[WORLD_CALLS_MAX];
};

extern struct snoop_world world;

void world_reset(void);

/* The code the driver holds at an index of its list: neighbours differ and
 * the pattern does not repeat within 1024, so an off-by-some copy shows. */
unsigned char world_code(int index);

#ifdef __cplusplus
}
#endif

#endif
