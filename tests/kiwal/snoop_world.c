/*
 * Replaces the open, close, ioctl and debug-output functions for the program it is linked into and
 * logs their calls in the global world. A test calls world_reset, sets the result fields, runs its
 * code and then reads the records. The counters keep rising after the arrays are full, so a count
 * above WORLD_CALLS_MAX means that the later calls were counted but not stored.
 */
#define _GNU_SOURCE
#include "snoop_world.h"

#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>

#include <platform/quarn.h>
#include <platform/trova.h>

struct snoop_world world;

void world_reset(void) {
    memset(&world, 0, sizeof world);
    /* Left at 0, this would make ioctl answer for standard input, because it compares descriptors
       with open_result. */
    world.open_result = 7;
}

unsigned char world_code(int index) {
    /* The product wraps modulo 2^32 and its top byte is the code: indexes 0, 1 and 2 give 0, 158
       and 60. */
    return (unsigned char)(((uint32_t)index * 2654435761u) >> 24);
}

static int is_read_request(unsigned long request) {
    return request == 0x80047300UL || request == 0x80047301UL;
}

int sigwrap_open(const char *path, int flags) {
    if (world.opens < WORLD_CALLS_MAX) {
        struct world_open *o = &world.open[world.opens];
        snprintf(o->path, sizeof o->path, "%s", path);
        o->flags = flags;
    }
    world.opens++;
    return world.open_result;
}

int sigwrap_close(int fd) {
    if (world.closes < WORLD_CALLS_MAX) {
        world.closed_fd[world.closes] = fd;
    }
    world.closes++;
    return 0;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    /* The sign test matters when the open is set to fail: an ioctl on -1 would otherwise match
       open_result. */
    if (world.open_result < 0 || fd != world.open_result) {
        /* Not the snoop device: whoever else asks gets the real call. */
        void *arg = va_arg(args, void *);
        va_end(args);
        int (*real)(int, unsigned long, ...) =
            (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
        return real != NULL ? real(fd, request, arg) : -1;
    }
    struct world_ioctl record = {fd, request, 0, 0};
    if (is_read_request(request)) {
        unsigned char *buffer = va_arg(args, unsigned char *);
        record.arg = (uintptr_t)buffer;
        record.buffer_was_clear = 1;
        /* Checked before the codes are written, which would hide what the caller left there. The
           caller's buffer must hold WORLD_DRIVER_CODES bytes. */
        for (int i = 0; i < WORLD_DRIVER_CODES; i++) {
            if (buffer[i] != 0) {
                record.buffer_was_clear = 0;
            }
        }
        for (int i = 0; i < world.codes_written; i++) {
            buffer[i] = world_code(i);
        }
    } else {
        /* Going through unsigned keeps a negative int from being sign-extended in a wider
           uintptr_t. */
        record.arg = (uintptr_t)(unsigned)va_arg(args, int);
    }
    va_end(args);
    if (world.ioctls < WORLD_CALLS_MAX) {
        world.ioctl[world.ioctls] = record;
    }
    world.ioctls++;
    return world.ioctl_result;
}

__attribute__((format(printf, 3, 0))) static void record_trace(int runtime, int level,
                                                               const char *format, va_list args) {
    if (world.traces < WORLD_CALLS_MAX) {
        struct world_trace *t = &world.trace[world.traces];
        t->level = level;
        t->runtime = runtime;
        snprintf(t->format, sizeof t->format, "%s", format);
        vsnprintf(t->text, sizeof t->text, format, args);
    }
    world.traces++;
}

void IDBG_LINUXAPP_DbgOut(int level, const char *format, ...) {
    va_list args;
    va_start(args, format);
    record_trace(0, level, format, args);
    va_end(args);
}

void IDBG_LINUXAPP_Runtime_DbgOut(int level, const char *format, ...) {
    va_list args;
    va_start(args, format);
    record_trace(1, level, format, args);
    va_end(args);
}
