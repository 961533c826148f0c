/*
 * Appends to a log named by the environment, opening and closing it per call so nothing stays
 * buffered at _exit, and counts sleeps against a limit.
 */
#include "record_log.h"

#include <stdio.h>
#include <stdlib.h>

void record_log_append(const char *text, size_t size) {
    const char *path = getenv("ORVIX_RECORD_LOG");
    if (path == NULL || *path == '\0') return;
    FILE *f = fopen(path, "a");
    if (f != NULL) {
        fwrite(text, 1, size, f);
        fclose(f);
    }
}

int record_sleep_past_limit(void) {
    static unsigned sleeps;
    const char *max = getenv("ORVIX_RECORD_MAX_SLEEPS");
    unsigned limit = max != NULL && *max != '\0' ? (unsigned)strtoul(max, NULL, 10) : 1000;
    return ++sleeps > limit;
}
