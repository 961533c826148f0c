/* LD_PRELOAD shim that fails one allocation: the FAILALLOC_NTH-th call of
 * malloc, calloc, realloc or an aligned allocation after the program's
 * libraries are loaded returns NULL with ENOMEM (operator new then throws).
 * When it fires it writes "fired\n" to the file FAILALLOC_REPORT, so a test
 * can walk N = 1, 2, ... until a run completes without a failure. Without
 * FAILALLOC_NTH it only passes calls on.
 * A program (a Lua host through luahost_util) may instead walk in process:
 * failalloc_arm(N) counts from that call, failalloc_stop() ends the count
 * and tells whether the failure happened. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdlib.h>
#include <unistd.h>

extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *old, size_t size);
extern void *__libc_memalign(size_t alignment, size_t size);

static long fail_at;
static long seen;
static int armed;
static int fired;

static long parse_count(const char *text) {
    long value = 0;
    if (text == NULL) {
        return 0;
    }
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
    }
    return value;
}

__attribute__((constructor)) static void failalloc_start(void) {
    fail_at = parse_count(getenv("FAILALLOC_NTH"));
    armed = fail_at > 0;
}

static int should_fail(void) {
    if (!armed || __atomic_add_fetch(&seen, 1, __ATOMIC_RELAXED) != fail_at) {
        return 0;
    }
    fired = 1;
    const char *report = getenv("FAILALLOC_REPORT");
    if (report != NULL && *report != '\0') {
        int fd = open(report, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ssize_t ignored = write(fd, "fired\n", 6);
            (void)ignored;
            close(fd);
        }
    }
    errno = ENOMEM;
    return 1;
}

__attribute__((visibility("default"))) void failalloc_arm(long n) {
    armed = 0;
    seen = 0;
    fired = 0;
    fail_at = n;
    armed = n > 0;
}

__attribute__((visibility("default"))) int failalloc_stop(void) {
    armed = 0;
    return fired;
}

void *malloc(size_t size) { return should_fail() ? NULL : __libc_malloc(size); }

void *calloc(size_t count, size_t size) {
    return should_fail() ? NULL : __libc_calloc(count, size);
}

void *realloc(void *old, size_t size) { return should_fail() ? NULL : __libc_realloc(old, size); }

void *memalign(size_t alignment, size_t size) {
    return should_fail() ? NULL : __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size) {
    return should_fail() ? NULL : __libc_memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size) {
    if (should_fail()) {
        return ENOMEM;
    }
    void *p = __libc_memalign(alignment, size);
    if (p == NULL) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}
