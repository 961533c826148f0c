/* Recording double of the calls orvix-app makes, for LD_PRELOAD.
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

#include <platform/nmoem.h>
#include <platform/orvix.h>
#include <platform/orvix_helper.h>

enum { K_SEND, K_PREPARE, K_UPLOAD, K_START, K_PROGRESS, K_NM, K_COUNT };
static const char *const kind_names[K_COUNT] = {"send",  "prepare",  "upload",
                                                "start", "progress", "nm"};

typedef struct Answer {
    int rc;
    int32_t status;
    int32_t value;
    int has_length;
    uint16_t length;
    uint8_t *data;
    size_t data_size;
    char *truncate_path;
    long truncate_size;
    struct Answer *next;
} Answer;

/* Answers stay linked from their queue's head (the cursor moves), so
 * nothing the double allocated is ever unreachable. */
static Answer *queues[K_COUNT];
static Answer *cursors[K_COUNT];
static Answer **tails[K_COUNT];
static int loaded;
static unsigned sleeps;

static int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static void parse_hex(Answer *a, const char *text) {
    size_t n = strlen(text) / 2;
    a->data = calloc(n ? n : 1, 1);
    a->data_size = 0;
    for (size_t i = 0; i < n; ++i) {
        int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) break;
        a->data[a->data_size++] = (uint8_t)(hi * 16 + lo);
    }
}

static void load_script(void) {
    loaded = 1;
    for (int k = 0; k < K_COUNT; ++k) tails[k] = &queues[k];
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
        for (int k = 0; k < K_COUNT; ++k)
            if (strcmp(word, kind_names[k]) == 0) kind = k;
        if (kind < 0) {
            fprintf(stderr, "record double: unknown kind %s\n", word);
            _exit(96);
        }
        Answer *a = calloc(1, sizeof *a);
        a->value = 100;
        while ((word = strtok_r(NULL, " \t\r\n", &save)) != NULL) {
            char *eq = strchr(word, '=');
            if (eq == NULL) continue;
            *eq = '\0';
            const char *v = eq + 1;
            if (strcmp(word, "rc") == 0)
                a->rc = atoi(v);
            else if (strcmp(word, "status") == 0)
                a->status = (int32_t)strtol(v, NULL, 0);
            else if (strcmp(word, "value") == 0)
                a->value = (int32_t)strtol(v, NULL, 0);
            else if (strcmp(word, "length") == 0) {
                a->has_length = 1;
                a->length = (uint16_t)strtoul(v, NULL, 0);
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
    for (int k = 0; k < K_COUNT; ++k) cursors[k] = queues[k];
}

static Answer *next_answer(int kind) {
    static Answer fallback;
    if (!loaded) load_script();
    Answer *a = cursors[kind];
    if (a == NULL) {
        memset(&fallback, 0, sizeof fallback);
        fallback.value = 100;
        return &fallback;
    }
    cursors[kind] = a->next;
    return a;
}

static void after(const Answer *a) {
    if (a->truncate_path != NULL && truncate(a->truncate_path, a->truncate_size) != 0) {
        fprintf(stderr, "record double: truncate %s: %s\n", a->truncate_path, strerror(errno));
    }
}

/* One line per call, written with a single append. */
static void record_line(const char *head, const uint8_t *bytes, size_t size) {
    const char *path = getenv("ORVIX_RECORD_LOG");
    if (path == NULL || *path == '\0') return;
    size_t cap = strlen(head) + 2 * size + 32;
    char *line = malloc(cap);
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
    FILE *f = fopen(path, "a");
    if (f != NULL) {
        fwrite(line, 1, n, f);
        fclose(f);
    }
    free(line);
}

static void put_status(ComponentMessage *record, int32_t status) {
    uint8_t *b = (uint8_t *)record;
    memset(record, 0, sizeof *record);
    for (int i = 0; i < 4; ++i) b[4 + i] = (uint8_t)(((uint32_t)status >> (8 * i)) & 0xFF);
}

int send_orvix_command(ComponentMessage *request, ComponentMessage *response, int timeout) {
    const uint8_t *bytes = (const uint8_t *)request;
    size_t used = sizeof *request;
    while (used > 0 && bytes[used - 1] == 0) --used;
    char head[64];
    snprintf(head, sizeof head, "send %d", timeout);
    record_line(head, bytes, used);
    Answer *a = next_answer(K_SEND);
    if (a->rc != 0) {
        after(a);
        return a->rc;
    }
    put_status(response, a->status);
    size_t n = a->data_size < sizeof response->data ? a->data_size : sizeof response->data;
    if (n) memcpy(response->data, a->data, n);
    after(a);
    return 0;
}

int Speci_Comp_Prepare_FW_Update(ComponentMessage *result, int32_t firmware_id, uint8_t type,
                                 int32_t controller_id, int32_t alloc_size, int32_t group) {
    char head[128];
    snprintf(head, sizeof head, "prepare %d %u %d %d %d", firmware_id, type, controller_id,
             alloc_size, group);
    record_line(head, NULL, 0);
    Answer *a = next_answer(K_PREPARE);
    put_status(result, a->status);
    after(a);
    return a->status != 0;
}

int Speci_Comp_Upload_FW_Image(ComponentMessage *result, int32_t firmware_id, uint8_t type,
                               int32_t length, uint8_t *piece, int32_t group) {
    char head[128];
    snprintf(head, sizeof head, "upload %d %u %d %d", firmware_id, type, length, group);
    record_line(head, piece, length > 0 && length <= 16384 ? (size_t)length : 0);
    Answer *a = next_answer(K_UPLOAD);
    put_status(result, a->status);
    after(a);
    return a->status != 0;
}

int Speci_Comp_Start_FW_Update(ComponentMessage *result, int32_t firmware_id, uint8_t type,
                               int32_t controller_id, int32_t group) {
    char head[128];
    snprintf(head, sizeof head, "start %d %u %d %d", firmware_id, type, controller_id, group);
    record_line(head, NULL, 0);
    Answer *a = next_answer(K_START);
    put_status(result, a->status);
    after(a);
    return a->status != 0;
}

int Speci_Comp_Get_Update_Progress(ComponentMessage *result, int32_t firmware_id, uint8_t type,
                                   int32_t query, int32_t *progress, int32_t group) {
    char head[128];
    snprintf(head, sizeof head, "progress %d %u %d %d", firmware_id, type, query, group);
    record_line(head, NULL, 0);
    Answer *a = next_answer(K_PROGRESS);
    put_status(result, a->status);
    *progress = a->value;
    after(a);
    return a->status != 0;
}

int SendNMOEMCommand(uint8_t command, uint8_t *request, uint16_t request_length, uint8_t *response,
                     uint16_t *response_length) {
    char head[64];
    snprintf(head, sizeof head, "nm %02x %u", command, request_length);
    record_line(head, request, request_length);
    Answer *a = next_answer(K_NM);
    if (a->rc != 0) return a->rc;
    if (a->data == NULL) {
        response[0] = 0;
        *response_length = a->has_length ? a->length : 1;
        return 0;
    }
    /* Never more than the tool's 2048-byte buffer; the reported length may
     * say more to test the tool's clamp. */
    size_t n = a->data_size < 2048 ? a->data_size : 2048;
    memcpy(response, a->data, n);
    *response_length = a->has_length ? a->length : (uint16_t)a->data_size;
    return 0;
}

unsigned int sleep(unsigned int seconds) {
    char head[64];
    snprintf(head, sizeof head, "sleep %u", seconds);
    record_line(head, NULL, 0);
    const char *max = getenv("ORVIX_RECORD_MAX_SLEEPS");
    unsigned limit = max != NULL && *max != '\0' ? (unsigned)strtoul(max, NULL, 10) : 1000;
    if (++sleeps > limit) {
        record_line("runaway", NULL, 0);
        _exit(97);
    }
    return 0;
}
