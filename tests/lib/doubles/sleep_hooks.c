/* The hooks of the sleep() double alone, for LD_PRELOAD into runs against
 * the simulated service (every other call goes to the real libraries).
 *
 * ORVIX_RECORD_LOG         gets "sleep <seconds>" per call
 * ORVIX_RECORD_MAX_SLEEPS  (default 1000) one more ends the program with 97
 * ORVIX_SLEEP_KILL         "PID:N": on the N-th sleep, SIGKILL process PID
 *                          first (a service dying while the tool waits)
 * ORVIX_SLEEP_HWM          file that gets the program's peak resident size
 *                          ("<kB>\n", VmHWM) when it exits (benchmarks) */
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform_doubles.h"
#include "record_log.h"

static unsigned count;

static void note(const char *text) { record_log_append(text, strlen(text)); }

static void record(const DoubleCall *call) {
    char line[64];
    snprintf(line, sizeof line, "sleep %u\n", call->seconds);
    note(line);
}

static void after(const DoubleCall *call) {
    (void)call;
    ++count;
    const char *kill_spec = getenv("ORVIX_SLEEP_KILL");
    if (kill_spec != NULL && *kill_spec != '\0') {
        const char *colon = strchr(kill_spec, ':');
        if (colon != NULL && (unsigned)strtoul(colon + 1, NULL, 10) == count) {
            kill((pid_t)strtol(kill_spec, NULL, 10), SIGKILL);
            note("killed\n");
        }
    }
    if (record_sleep_past_limit()) {
        note("runaway\n");
        _exit(97);
    }
}

static const DoubleHooks hooks = {record, NULL, after};

const DoubleHooks *doubles_hooks(void) { return &hooks; }

__attribute__((destructor)) static void report_peak_rss(void) {
    const char *out = getenv("ORVIX_SLEEP_HWM");
    if (out == NULL || *out == '\0') return;
    FILE *status = fopen("/proc/self/status", "r");
    if (status == NULL) return;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, status) != NULL) {
        if (strncmp(line, "VmHWM:", 6) == 0) kb = strtol(line + 6, NULL, 10);
    }
    fclose(status);
    FILE *f = fopen(out, "w");
    if (f != NULL) {
        fprintf(f, "%ld\n", kb);
        fclose(f);
    }
}
