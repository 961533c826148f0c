/* Recording double for the platform calls of the firmware update group,
 * put in front of the real libraries with LD_PRELOAD.
 *
 * Every call appends one line to the file named by FWD_LOG ("StartImageFlash
 * 0 2 255 0 0", "sleep 2", ...). Answers come from "Name=value" lines in the
 * file named by FWD_SCRIPT, read at every call; a call without a line there
 * goes on to the real library. sleep() always returns at once.
 * GetFlashProgress answers from "progress=<state> <text>" lines, one per
 * poll in file order, the last one repeated; the order starts again when the
 * file's contents change. The record around the 30-byte text field is
 * filled with 'Z' before it and 'Y' after the state, and a text of 30 bytes
 * or more fills the field with no zero byte, so reads outside the field
 * show up. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <platform/grindel.h>
#include <platform/moskel.h>
#include <platform/pelva.h>
#include <platform/records.h>
#include <platform/zunt.h>

#define SCRIPT_MAX 16384

static char script[SCRIPT_MAX];
static char seen_script[SCRIPT_MAX];
static int progress_index;

static void record(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void record(const char *format, ...) {
    const char *path = getenv("FWD_LOG");
    if (path == NULL || *path == '\0') {
        return;
    }
    int saved = errno;
    char line[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n < 0) {
        errno = saved;
        return;
    }
    if ((size_t)n > sizeof line - 2) {
        n = (int)sizeof line - 2;
    }
    line[n++] = '\n';
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t ignored = write(fd, line, (size_t)n);
        (void)ignored;
        close(fd);
    }
    errno = saved;
}

static void load_script(void) {
    script[0] = '\0';
    const char *path = getenv("FWD_SCRIPT");
    if (path == NULL || *path == '\0') {
        return;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    ssize_t n = read(fd, script, sizeof script - 1);
    close(fd);
    script[n > 0 ? n : 0] = '\0';
    if (strcmp(script, seen_script) != 0) {
        memcpy(seen_script, script, sizeof seen_script);
        progress_index = 0;
    }
}

/* The value text of "key=" at the start of a line, or NULL. */
static const char *find_key(const char *key, int nth) {
    size_t len = strlen(key);
    for (const char *line = script; *line != '\0';) {
        if (strncmp(line, key, len) == 0 && line[len] == '=' && nth-- == 0) {
            return line + len + 1;
        }
        const char *next = strchr(line, '\n');
        if (next == NULL) {
            break;
        }
        line = next + 1;
    }
    return NULL;
}

static int scripted(const char *key, int *value) {
    load_script();
    const char *text = find_key(key, 0);
    if (text == NULL) {
        return 0;
    }
    *value = (int)strtol(text, NULL, 0);
    return 1;
}

/* The real definition: the next one in the global scope, or the one in the
 * library itself when the module pulled it in with a local dlopen. */
static void *next_symbol(const char *name, const char *library) {
    void *symbol = dlsym(RTLD_NEXT, name);
    if (symbol == NULL) {
        void *handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
        if (handle != NULL) {
            symbol = dlsym(handle, name);
            dlclose(handle);
        }
    }
    return symbol;
}

int IsCardInFlashMode(void) {
    record("IsCardInFlashMode");
    int v;
    if (scripted("IsCardInFlashMode", &v)) {
        return v;
    }
    int (*real)(void) = (int (*)(void))next_symbol("IsCardInFlashMode", "libgrindel.so");
    return real != NULL ? real() : -1;
}

int GetFwUploadSelector(void) {
    record("GetFwUploadSelector");
    int v;
    if (scripted("GetFwUploadSelector", &v)) {
        return v;
    }
    int (*real)(void) = (int (*)(void))next_symbol("GetFwUploadSelector", "libgrindel.so");
    return real != NULL ? real() : -1;
}

int SetFwUploadSelector(int selector) {
    record("SetFwUploadSelector %d", selector);
    int v;
    if (scripted("SetFwUploadSelector", &v)) {
        return v;
    }
    int (*real)(int) = (int (*)(int))next_symbol("SetFwUploadSelector", "libgrindel.so");
    return real != NULL ? real(selector) : -1;
}

int PrepareFlashArea(int area, int dual_image) {
    record("PrepareFlashArea %d %d", area, dual_image);
    int v;
    if (scripted("PrepareFlashArea", &v)) {
        return v;
    }
    int (*real)(int, int) = (int (*)(int, int))next_symbol("PrepareFlashArea", "libgrindel.so");
    return real != NULL ? real(area, dual_image) : -1;
}

int StartImageFlash(int a, int b, uint8_t flash_type, int d, int e) {
    record("StartImageFlash %d %d %u %d %d", a, b, (unsigned)flash_type, d, e);
    int v;
    if (scripted("StartImageFlash", &v)) {
        return v;
    }
    int (*real)(int, int, uint8_t, int, int) =
        (int (*)(int, int, uint8_t, int, int))next_symbol("StartImageFlash", "libgrindel.so");
    return real != NULL ? real(a, b, flash_type, d, e) : -1;
}

int GetFlashProgress(void *progress_record) {
    record("GetFlashProgress");
    load_script();
    const char *entry = find_key("progress", progress_index);
    if (entry == NULL && progress_index > 0) {
        entry = find_key("progress", progress_index - 1);
    } else if (entry != NULL) {
        ++progress_index;
    }
    if (entry == NULL) {
        int (*real)(void *) = (int (*)(void *))next_symbol("GetFlashProgress", "libgrindel.so");
        return real != NULL ? real(progress_record) : -1;
    }
    unsigned char *r = progress_record;
    char *end = NULL;
    long state = strtol(entry, &end, 0);
    const char *text = (*end == ' ') ? end + 1 : end;
    size_t len = strcspn(text, "\n");
    memset(r, 'Z', FLASH_PROGRESS_TEXT_OFFSET);
    memset(r + FLASH_PROGRESS_TEXT_OFFSET, 0, FLASH_PROGRESS_TEXT_SIZE);
    memcpy(r + FLASH_PROGRESS_TEXT_OFFSET, text,
           len < FLASH_PROGRESS_TEXT_SIZE ? len : FLASH_PROGRESS_TEXT_SIZE);
    for (int i = 0; i < 4; ++i) {
        r[FLASH_PROGRESS_STATE_OFFSET + i] = (unsigned char)((uint32_t)state >> (8 * i));
    }
    memset(r + FLASH_PROGRESS_STATE_OFFSET + 4, 'Y',
           FLASH_PROGRESS_RECORD_SIZE - FLASH_PROGRESS_STATE_OFFSET - 4);
    return 0;
}

int VerifyImageFlash(int a, uint8_t flash_type) {
    record("VerifyImageFlash %d %u", a, (unsigned)flash_type);
    int v;
    if (scripted("VerifyImageFlash", &v)) {
        return v;
    }
    int (*real)(int, uint8_t) =
        (int (*)(int, uint8_t))next_symbol("VerifyImageFlash", "libgrindel.so");
    return real != NULL ? real(a, flash_type) : -1;
}

int VerifyFirmwareImage(void *block, int a, int b) {
    int zero = 1;
    for (size_t i = 0; i < 1680; ++i) {
        zero = zero && ((unsigned char *)block)[i] == 0;
    }
    record("VerifyFirmwareImage zero=%d %d %d", zero, a, b);
    int v;
    if (scripted("VerifyFirmwareImage", &v)) {
        return v;
    }
    int (*real)(void *, int, int) =
        (int (*)(void *, int, int))next_symbol("VerifyFirmwareImage", "libgrindel.so");
    return real != NULL ? real(block, a, b) : -1;
}

int ScanforFMH(unsigned char *buffer, unsigned long length) {
    record("ScanforFMH %lu", length);
    int v;
    if (scripted("ScanforFMH", &v)) {
        return v;
    }
    int (*real)(unsigned char *, unsigned long) =
        (int (*)(unsigned char *, unsigned long))next_symbol("ScanforFMH", "libzunt.so");
    return real != NULL ? real(buffer, length) : 0;
}

int safe_system(const char *command) {
    record("safe_system %s", command);
    int v;
    if (scripted("safe_system", &v)) {
        errno = v != 0 ? ENOENT : errno;
        return v;
    }
    int (*real)(const char *) = (int (*)(const char *))next_symbol("safe_system", "libpelva.so");
    return real != NULL ? real(command) : -1;
}

int IsFeatureEnabled(const char *macro_name) {
    record("IsFeatureEnabled %s", macro_name);
    int v;
    if (scripted("IsFeatureEnabled", &v)) {
        return v;
    }
    int (*real)(const char *) =
        (int (*)(const char *))next_symbol("IsFeatureEnabled", "libmoskel.so");
    return real != NULL ? real(macro_name) : 0;
}

unsigned int sleep(unsigned int seconds) {
    record("sleep %u", seconds);
    return 0;
}
