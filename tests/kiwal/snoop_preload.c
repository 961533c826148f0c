/* LD_PRELOAD double for running a program that links the installed object:
 * opening KIWAL_FAKE_DEVICE opens KIWAL_FAKE_FILE instead, and a POST code
 * read on that descriptor answers KIWAL_FAKE_COUNT codes (code i is i modulo
 * 256, at most 1024 written). Without KIWAL_FAKE_COUNT the real ioctl runs. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>

static int snoop_fd = -1;

static const char *redirect(const char *path) {
    const char *device = getenv("KIWAL_FAKE_DEVICE");
    const char *file = getenv("KIWAL_FAKE_FILE");
    if (device != NULL && file != NULL && strcmp(path, device) == 0) {
        return file;
    }
    return NULL;
}

static int open_via(const char *name, const char *path, int flags, mode_t mode) {
    const char *file = redirect(path);
    int (*real)(const char *, int, ...) = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, name);
    if (real == NULL) {
        real = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open");
    }
    int fd = real(file != NULL ? file : path, flags, mode);
    if (file != NULL) {
        snoop_fd = fd;
    }
    return fd;
}

static mode_t mode_of(int flags, va_list args) {
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        return (mode_t)va_arg(args, int);
    }
    return 0;
}

int open(const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_of(flags, args);
    va_end(args);
    return open_via("open", path, flags, mode);
}

int open64(const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_of(flags, args);
    va_end(args);
    return open_via("open64", path, flags, mode);
}

/* The fortified forms, taken when the flags are not known at compile time. */
int __open_2(const char *path, int flags) { return open_via("open", path, flags, 0); }
int __open64_2(const char *path, int flags) { return open_via("open64", path, flags, 0); }

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    const char *count = getenv("KIWAL_FAKE_COUNT");
    const int is_read = request == 0x80047300UL || request == 0x80047301UL;
    if (fd == snoop_fd && fd >= 0 && count != NULL && is_read) {
        int n = atoi(count);
        unsigned char *codes = arg;
        for (int i = 0; i < n && i < 1024; i++) {
            codes[i] = (unsigned char)i;
        }
        return n;
    }
    int (*real)(int, unsigned long, ...) =
        (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    return real(fd, request, arg);
}
