/* The hooks of the platform doubles for LD_PRELOAD into the staged
 * orvix-app (the debug output stays the simulated library's).
 *
 * ORVIX_RECORD_LOG    file that gets one line per call, in call order:
 *   send <timeout> <hex of the request, trailing zero bytes dropped>
 *   prepare <id> <type> <controller> <size> <group>
 *   upload <id> <type> <length> <group> <hex of the piece>
 *   start <id> <type> <controller> <group>
 *   progress <id> <type> <query> <group>
 *   nm <command> <length> <hex of the request data>
 *   sleep <seconds>
 * and, when ORVIX_RECORD_WATCH names a file, " image=yes" or " image=no"
 * after each line (whether that file exists at the time of the call).
 *
 * ORVIX_RECORD_SCRIPT file of answers, one per line, taken in order per
 * kind of call: "<kind> key=value ...", kinds send, prepare, upload, start,
 * progress, nm; keys rc, status, value, data (hex), length, truncate
 * (PATH:SIZE, done after the call). '#' starts a comment line. When a kind
 * runs out: success, an all-zero payload, progress 100, ME answer "00".
 *
 * ORVIX_RECORD_MAX_SLEEPS (default 1000): one more sleep ends the program
 * with status 97, so a poll loop that never ends cannot hang a test. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform_doubles.h"
#include "record_log.h"

enum { K_SCRIPTED = DOUBLE_SLEEP };
static const char *const kind_names[K_SCRIPTED] = {"send",  "prepare",  "upload",
                                                   "start", "progress", "nm"};

typedef struct Answer {
    DoubleAnswer answer;
    uint8_t *data;
    char *truncate_path;
    long truncate_size;
    struct Answer *next;
} Answer;

/* Answers stay linked from their queue's head (the cursor moves), so
 * nothing the double allocated is ever unreachable. */
static Answer *queues[K_SCRIPTED];
static Answer *cursors[K_SCRIPTED];
static Answer **tails[K_SCRIPTED];
static const Answer *taken[K_SCRIPTED];
static int loaded;

static int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static void parse_hex(Answer *a, const char *text) {
    size_t n = strlen(text) / 2;
    a->data = calloc(n ? n : 1, 1);
    size_t size = 0;
    for (size_t i = 0; i < n; ++i) {
        int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) break;
        a->data[size++] = (uint8_t)(hi * 16 + lo);
    }
    a->answer.data = a->data;
    a->answer.data_size = size;
}

static void load_script(void) {
    loaded = 1;
    for (int k = 0; k < K_SCRIPTED; ++k) tails[k] = &queues[k];
    const char *path = getenv("ORVIX_RECORD_SCRIPT");
    if (path == NULL || *path == '\0') return;
    FILE *f = fopen(path, "r");
    if (f == NULL) {
        fprintf(stderr, "record double: cannot open script %s\n", path);
        _exit(96);
    }
    char *line = NULL;
    size_t cap = 0;
    while (getline(&line, &cap, f) >= 0) {
        char *save = NULL;
        char *word = strtok_r(line, " \t\r\n", &save);
        if (word == NULL || word[0] == '#') continue;
        int kind = -1;
        for (int k = 0; k < K_SCRIPTED; ++k)
            if (strcmp(word, kind_names[k]) == 0) kind = k;
        if (kind < 0) {
            fprintf(stderr, "record double: unknown kind %s\n", word);
            _exit(96);
        }
        Answer *a = calloc(1, sizeof *a);
        a->answer.value = 100;
        while ((word = strtok_r(NULL, " \t\r\n", &save)) != NULL) {
            char *eq = strchr(word, '=');
            if (eq == NULL) continue;
            *eq = '\0';
            const char *v = eq + 1;
            if (strcmp(word, "rc") == 0)
                a->answer.rc = atoi(v);
            else if (strcmp(word, "status") == 0)
                a->answer.status = (int32_t)strtol(v, NULL, 0);
            else if (strcmp(word, "value") == 0)
                a->answer.value = (int32_t)strtol(v, NULL, 0);
            else if (strcmp(word, "length") == 0) {
                a->answer.has_length = 1;
                a->answer.length = (uint16_t)strtoul(v, NULL, 0);
            } else if (strcmp(word, "data") == 0)
                parse_hex(a, v);
            else if (strcmp(word, "truncate") == 0) {
                const char *colon = strrchr(v, ':');
                if (colon != NULL) {
                    a->truncate_path = strndup(v, (size_t)(colon - v));
                    a->truncate_size = atol(colon + 1);
                }
            } else {
                fprintf(stderr, "record double: unknown key %s\n", word);
                _exit(96);
            }
        }
        *tails[kind] = a;
        tails[kind] = &a->next;
    }
    free(line);
    fclose(f);
    for (int k = 0; k < K_SCRIPTED; ++k) cursors[k] = queues[k];
}

/* One line per call, written with a single append. */
static void record_line(const char *head, const uint8_t *bytes, size_t size) {
    const char *path = getenv("ORVIX_RECORD_LOG");
    if (path == NULL || *path == '\0') return;
    size_t cap = strlen(head) + 2 * size + 32;
    char *line = malloc(cap);
    if (line == NULL) return;
    size_t n = (size_t)snprintf(line, cap, "%s", head);
    if (bytes != NULL) {
        line[n++] = ' ';
        for (size_t i = 0; i < size; ++i)
            n += (size_t)snprintf(line + n, cap - n, "%02x", bytes[i]);
    }
    const char *watch = getenv("ORVIX_RECORD_WATCH");
    if (watch != NULL && *watch != '\0') {
        struct stat st;
        n += (size_t)snprintf(line + n, cap - n, " image=%s", stat(watch, &st) == 0 ? "yes" : "no");
    }
    line[n++] = '\n';
    record_log_append(line, n);
    free(line);
}

static void record(const DoubleCall *call) {
    char head[128];
    const int32_t *a = call->args;
    const uint8_t *bytes = NULL;
    size_t size = 0;
    switch (call->kind) {
        case DOUBLE_SEND:
            snprintf(head, sizeof head, "send %d", call->timeout);
            bytes = call->bytes;
            size = call->size;
            while (size > 0 && bytes[size - 1] == 0) --size;
            break;
        case DOUBLE_PREPARE:
            snprintf(head, sizeof head, "prepare %d %u %d %d %d", a[0], (unsigned)a[1], a[2], a[3],
                     a[4]);
            break;
        case DOUBLE_UPLOAD:
            snprintf(head, sizeof head, "upload %d %u %d %d", a[0], (unsigned)a[1], a[2], a[3]);
            bytes = call->bytes;
            size = call->size;
            break;
        case DOUBLE_START:
            snprintf(head, sizeof head, "start %d %u %d %d", a[0], (unsigned)a[1], a[2], a[3]);
            break;
        case DOUBLE_PROGRESS:
            snprintf(head, sizeof head, "progress %d %u %d %d", a[0], (unsigned)a[1], a[2], a[3]);
            break;
        case DOUBLE_NM:
            snprintf(head, sizeof head, "nm %02x %u", (unsigned)a[0], (unsigned)a[1]);
            bytes = call->bytes;
            size = call->size;
            break;
        case DOUBLE_SLEEP:
            snprintf(head, sizeof head, "sleep %u", call->seconds);
            break;
        default:
            return;
    }
    record_line(head, bytes, size);
}

static int answer(const DoubleCall *call, DoubleAnswer *out) {
    if (!loaded) load_script();
    const int kind = (int)call->kind;
    if (kind >= K_SCRIPTED) return 0;
    Answer *a = cursors[kind];
    taken[kind] = a;
    if (a == NULL) return 0;
    cursors[kind] = a->next;
    *out = a->answer;
    return 1;
}

static void after(const DoubleCall *call) {
    if (call->kind == DOUBLE_SLEEP) {
        if (record_sleep_past_limit()) {
            record_line("runaway", NULL, 0);
            _exit(97);
        }
        return;
    }
    const Answer *a = (int)call->kind < K_SCRIPTED ? taken[call->kind] : NULL;
    if (a != NULL && a->truncate_path != NULL &&
        truncate(a->truncate_path, a->truncate_size) != 0) {
        fprintf(stderr, "record double: truncate %s: %s\n", a->truncate_path, strerror(errno));
    }
}

static const DoubleHooks hooks = {record, answer, after};

const DoubleHooks *doubles_hooks(void) { return &hooks; }
