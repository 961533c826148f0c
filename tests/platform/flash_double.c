/* Defines pwrite and pwrite64 for the whole test program (unistd.h, which
 * declares them, is kept out of this file); every call but the armed one
 * goes to the real function. */
#define _GNU_SOURCE
#include "flash_double.h"

#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

static struct {
    enum flash_fault fault;
    dev_t dev;
    ino_t ino;
    unsigned long long offset;
} armed;

void flash_double_arm(const char *path, enum flash_fault fault, unsigned long long offset) {
    struct stat st;
    armed.fault = FLASH_FAULT_NONE;
    if (fault != FLASH_FAULT_NONE && stat(path, &st) == 0) {
        armed.dev = st.st_dev;
        armed.ino = st.st_ino;
        armed.offset = offset;
        armed.fault = fault;
    }
}

static int all_erased(const unsigned char *p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != 0xFF) {
            return 0;
        }
    }
    return 1;
}

/* The bytes to write in place of BUF: BUF itself, a copy with one bit
 * flipped (*COPY, freed by the caller), or NULL with errno EIO. */
static const void *apply(int fd, const void *buf, size_t n, long long at, unsigned char **copy) {
    struct stat st;
    unsigned long long start = (unsigned long long)at;
    if (armed.fault == FLASH_FAULT_NONE || at < 0 || armed.offset < start ||
        armed.offset - start >= n || fstat(fd, &st) != 0 || st.st_dev != armed.dev ||
        st.st_ino != armed.ino) {
        return buf;
    }
    int erase = all_erased(buf, n);
    if ((armed.fault == FLASH_FAULT_ERASE && erase) ||
        (armed.fault == FLASH_FAULT_WRITE && !erase)) {
        errno = EIO;
        return NULL;
    }
    if (armed.fault == FLASH_FAULT_STUCK && !erase && (*copy = malloc(n)) != NULL) {
        memcpy(*copy, buf, n);
        (*copy)[armed.offset - start] ^= 0x10;
        return *copy;
    }
    return buf;
}

ssize_t pwrite(int fd, const void *buf, size_t n, long at);
ssize_t pwrite64(int fd, const void *buf, size_t n, long long at);

ssize_t pwrite(int fd, const void *buf, size_t n, long at) {
    static ssize_t (*next)(int, const void *, size_t, long);
    if (next == NULL) {
        next = (ssize_t(*)(int, const void *, size_t, long))dlsym(RTLD_NEXT, "pwrite");
    }
    unsigned char *copy = NULL;
    const void *bytes = apply(fd, buf, n, at, &copy);
    ssize_t done = bytes != NULL ? next(fd, bytes, n, at) : -1;
    free(copy);
    return done;
}

ssize_t pwrite64(int fd, const void *buf, size_t n, long long at) {
    static ssize_t (*next)(int, const void *, size_t, long long);
    if (next == NULL) {
        next = (ssize_t(*)(int, const void *, size_t, long long))dlsym(RTLD_NEXT, "pwrite64");
    }
    unsigned char *copy = NULL;
    const void *bytes = apply(fd, buf, n, at, &copy);
    ssize_t done = bytes != NULL ? next(fd, bytes, n, at) : -1;
    free(copy);
    return done;
}
