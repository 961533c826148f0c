/* Simulated BMC flash engine.
 *
 * State lives in "$GRINDEL_STATE_DIR/state" (default directory
 * /var/lib/orvix-sim/grindel, created on first use), so that several
 * processes see one flash. Outcomes come from "key=value" lines in the file
 * named by GRINDEL_CONFIG (default "$GRINDEL_STATE_DIR/config"), read on
 * every call; a missing file means every step succeeds. Keys:
 *   prepare_result, start_result, set_selector_result, verify_image_result
 *                      result codes of PrepareFlashArea, StartImageFlash,
 *                      SetFwUploadSelector, VerifyFirmwareImage (default 0)
 *   selector           GetFwUploadSelector returns this instead of the
 *                      stored selector (e.g. -1: unreadable)
 *   flash_step, verify_step
 *                      percent gained per progress poll (default 25)
 *   flash_outcome, verify_outcome
 *                      "complete" (state 2, default) or "fail" (state 4)
 *   fail_at            percent at which a failing phase reports state 4
 *                      (default 50)
 * Progress record: text at byte 63 ("45% done", "45% verified", "50%
 * failed"), state at byte 93 as a little-endian 32-bit integer: 0 idle,
 * 1 running, 2 complete, 4 ended without completing.
 * Flow: PrepareFlashArea puts the card in flash mode; StartImageFlash (flash
 * types 1, 2 and 8 only) needs it and starts the flash phase;
 * VerifyImageFlash after a completed flash phase starts the verification;
 * a completed verification leaves flash mode. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform/grindel.h>
#include <platform/records.h>

/* Models flashing as a small state machine kept in a text file, so calls reload what they need and
   write changes back through save_state. Time does not pass by itself: a running phase advances
   only when GetFlashProgress is polled, and the poll that reaches the end also moves the machine
   to its next phase. Result codes forced by the configuration are returned before the state is
   loaded, so a forced refusal leaves the flash as it was. */
enum {
    /* Idle must stay zero because load_state zeroes the record when there is no usable file. The
       numbers are stored in that file, so reordering them changes what an existing file means. */
    PHASE_IDLE,
    PHASE_PREPARED,
    PHASE_FLASHING,
    PHASE_FLASHED,
    PHASE_VERIFYING,
    PHASE_DONE,
    PHASE_FAILED
};

/* Result codes of the simulator's own refusals. */
enum { ERR_NOT_PREPARED = 5, ERR_BAD_TYPE = 3, ERR_BAD_SELECTOR = -1, ERR_NOT_FLASHED = 6 };

/* Saved as one line of text; load_state and save_state must list the five fields in the same
   order. */
struct sim_state {
    int flash_mode;
    int selector;
    int phase;
    /* Progress of the current phase only: it restarts at 0 when the verification begins. */
    int percent;
    /* Kept from StartImageFlash so that VerifyImageFlash can refuse a different type. */
    int flash_type;
};

struct sim_config {
    int prepare_result, start_result, set_selector_result, verify_image_result;
    /* The flag tells a configured selector of 0 or -1 from a missing key. */
    int selector_set, selector;
    int flash_step, verify_step;
    int flash_fails, verify_fails;
    int fail_at;
};

static const char *state_dir(void) {
    const char *dir = getenv("GRINDEL_STATE_DIR");
    return dir != NULL && *dir != '\0' ? dir : "/var/lib/orvix-sim/grindel";
}

/* Creates parents first: "/a/b/c" makes "/a", "/a/b" and then "/a/b/c". Errors from mkdir are
   ignored because an existing directory is the normal case; a directory that is really missing
   shows up when save_state cannot create its file. */
static void make_dirs(const char *path) {
    char buf[4096];
    if (snprintf(buf, sizeof buf, "%s", path) >= (int)sizeof buf) {
        return;
    }
    /* Starts after the first character, so a leading slash does not yield an empty path. */
    for (char *p = buf + 1; *p != '\0'; ++p) {
        if (*p == '/') {
            *p = '\0';
            mkdir(buf, 0755);
            *p = '/';
        }
    }
    mkdir(buf, 0755);
}

static void load_config(struct sim_config *c) {
    memset(c, 0, sizeof *c);
    /* With 25 a phase takes four polls: 25, 50, 75, 100. */
    c->flash_step = c->verify_step = 25;
    c->fail_at = 50;
    char path[4096];
    const char *named = getenv("GRINDEL_CONFIG");
    if (named != NULL && *named != '\0') {
        snprintf(path, sizeof path, "%s", named);
    } else {
        snprintf(path, sizeof path, "%s/config", state_dir());
    }
    FILE *file = fopen(path, "re");
    if (file == NULL) {
        return;
    }
    char line[256];
    while (fgets(line, sizeof line, file) != NULL) {
        char key[64], value[64];
        /* The key ends at a blank or '=', so "flash_step = 10" and "flash_step=10" read alike.
           Lines that do not give both parts are skipped. */
        if (line[0] == '#' || sscanf(line, " %63[^= ] = %63s", key, value) != 2) {
            continue;
        }
        /* Base 0 also accepts hexadecimal, so "0x10" is 16. A word such as "fail" becomes 0 here
           and is compared as text below. */
        int number = (int)strtol(value, NULL, 0);
        if (strcmp(key, "prepare_result") == 0) {
            c->prepare_result = number;
        } else if (strcmp(key, "start_result") == 0) {
            c->start_result = number;
        } else if (strcmp(key, "set_selector_result") == 0) {
            c->set_selector_result = number;
        } else if (strcmp(key, "verify_image_result") == 0) {
            c->verify_image_result = number;
        } else if (strcmp(key, "selector") == 0) {
            c->selector_set = 1;
            c->selector = number;
        } else if (strcmp(key, "flash_step") == 0) {
            /* A step of zero or less would keep the phase from ever reaching 100. */
            c->flash_step = number > 0 ? number : 1;
        } else if (strcmp(key, "verify_step") == 0) {
            c->verify_step = number > 0 ? number : 1;
        } else if (strcmp(key, "flash_outcome") == 0) {
            c->flash_fails = strcmp(value, "fail") == 0;
        } else if (strcmp(key, "verify_outcome") == 0) {
            c->verify_fails = strcmp(value, "fail") == 0;
        } else if (strcmp(key, "fail_at") == 0) {
            c->fail_at = number;
        }
    }
    fclose(file);
}

static void state_path(char *path, size_t size) { snprintf(path, size, "%s/state", state_dir()); }

static void load_state(struct sim_state *s) {
    memset(s, 0, sizeof *s);
    char path[4096];
    state_path(path, sizeof path);
    FILE *file = fopen(path, "re");
    if (file == NULL) {
        return;
    }
    /* Unless all five fields parse, the partly filled record is dropped and the flash reads as
       idle. */
    if (fscanf(file, "flash_mode=%d selector=%d phase=%d percent=%d flash_type=%d", &s->flash_mode,
               &s->selector, &s->phase, &s->percent, &s->flash_type) != 5) {
        memset(s, 0, sizeof *s);
    }
    fclose(file);
}

/* Written through a rename so that concurrent readers never see half. */
static int save_state(const struct sim_state *s) {
    make_dirs(state_dir());
    char path[4096], temp[4200];
    state_path(path, sizeof path);
    /* The temporary file sits beside the final one because rename replaces a file atomically only
       within one file system; the unique suffix keeps two writers out of the same file. */
    snprintf(temp, sizeof temp, "%s.XXXXXX", path);
    int fd = mkostemp(temp, O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    char text[160];
    int n =
        snprintf(text, sizeof text, "flash_mode=%d selector=%d phase=%d percent=%d flash_type=%d\n",
                 s->flash_mode, s->selector, s->phase, s->percent, s->flash_type);
    int ok = write(fd, text, (size_t)n) == n;
    /* close stands first in the condition so that it runs even after a short write. */
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp, path) != 0) {
        unlink(temp);
        return -1;
    }
    return 0;
}

/* Set by PrepareFlashArea and cleared when a verification completes; a failed phase leaves it set. */
int IsCardInFlashMode(void) {
    struct sim_state s;
    load_state(&s);
    return s.flash_mode;
}

int GetFwUploadSelector(void) {
    struct sim_config c;
    load_config(&c);
    /* The configured value hides the stored selector without changing it. */
    if (c.selector_set) {
        return c.selector;
    }
    struct sim_state s;
    load_state(&s);
    return s.selector;
}

int SetFwUploadSelector(int selector) {
    struct sim_config c;
    load_config(&c);
    if (c.set_selector_result != 0) {
        return c.set_selector_result;
    }
    if (selector < 0 || selector > 3) {
        return ERR_BAD_SELECTOR;
    }
    struct sim_state s;
    load_state(&s);
    s.selector = selector;
    return save_state(&s);
}

/* Accepted in any phase, so it also restarts the sequence after a failure. The selector and the
   last flash type are kept. */
int PrepareFlashArea(int area, int dual_image) {
    (void)area;
    (void)dual_image;
    struct sim_config c;
    load_config(&c);
    if (c.prepare_result != 0) {
        return c.prepare_result;
    }
    struct sim_state s;
    load_state(&s);
    s.flash_mode = 1;
    s.phase = PHASE_PREPARED;
    s.percent = 0;
    return save_state(&s);
}

int StartImageFlash(int a, int b, uint8_t flash_type, int d, int e) {
    (void)a;
    (void)b;
    (void)d;
    (void)e;
    struct sim_config c;
    load_config(&c);
    if (c.start_result != 0) {
        return c.start_result;
    }
    if (flash_type != 1 && flash_type != 2 && flash_type != 8) {
        return ERR_BAD_TYPE;
    }
    struct sim_state s;
    load_state(&s);
    /* Tests the mode and not the phase, so a failed flash can be started again without another
       prepare. */
    if (!s.flash_mode) {
        return ERR_NOT_PREPARED;
    }
    s.phase = PHASE_FLASHING;
    s.percent = 0;
    s.flash_type = flash_type;
    return save_state(&s);
}

static void fill_record(unsigned char *record, const char *text, int32_t state) {
    memset(record, 0, FLASH_PROGRESS_RECORD_SIZE);
    size_t n = strlen(text);
    if (n >= FLASH_PROGRESS_TEXT_SIZE) {
        /* Cutting the text to 29 bytes leaves the last byte of its field zero from the memset, so
           it stays terminated. */
        n = FLASH_PROGRESS_TEXT_SIZE - 1;
    }
    memcpy(record + FLASH_PROGRESS_TEXT_OFFSET, text, n);
    uint32_t v = (uint32_t)state;
    for (int i = 0; i < 4; ++i) {
        /* Lowest byte first on any host: state 4 is stored as 4, 0, 0, 0. */
        record[FLASH_PROGRESS_STATE_OFFSET + i] = (unsigned char)(v >> (8 * i));
    }
}

/* One poll: advances a running phase by its step. */
int GetFlashProgress(void *progress_record) {
    if (progress_record == NULL) {
        return -1;
    }
    unsigned char *record = progress_record;
    struct sim_config c;
    load_config(&c);
    struct sim_state s;
    load_state(&s);
    char text[32];
    /* The finished phase counts as verifying too, so later polls still say "100% verified". */
    int verifying = s.phase == PHASE_VERIFYING || s.phase == PHASE_DONE;
    const char *word = verifying ? "verified" : "done";
    switch (s.phase) {
        case PHASE_FLASHING:
        case PHASE_VERIFYING: {
            int step = verifying ? c.verify_step : c.flash_step;
            int fails = verifying ? c.verify_fails : c.flash_fails;
            /* Capped at 100: a step of 30 gives 30, 60, 90, 100. */
            s.percent = s.percent + step > 100 ? 100 : s.percent + step;
            /* Tested before completion, so a fail_at of 100 still fails. The percentage reported
               is the one reached: step 30 with fail_at 50 gives "60% failed". Above 100 the test
               never holds and the phase completes. */
            if (fails && s.percent >= c.fail_at) {
                s.phase = PHASE_FAILED;
                snprintf(text, sizeof text, "%d%% failed", s.percent);
                fill_record(record, text, 4);
            } else if (s.percent >= 100) {
                s.phase = verifying ? PHASE_DONE : PHASE_FLASHED;
                if (verifying) {
                    /* Completing the flash phase alone keeps the card in flash mode, since the
                       verification has yet to run. */
                    s.flash_mode = 0;
                }
                snprintf(text, sizeof text, "100%% %s", word);
                fill_record(record, text, 2);
            } else {
                snprintf(text, sizeof text, "%d%% %s", s.percent, word);
                fill_record(record, text, 1);
            }
            save_state(&s);
            return 0;
        }
        /* Ended phases are answered without saving anything, so further polls repeat the same
           record. */
        case PHASE_FLASHED:
        case PHASE_DONE:
            snprintf(text, sizeof text, "100%% %s", word);
            fill_record(record, text, 2);
            return 0;
        case PHASE_FAILED:
            snprintf(text, sizeof text, "%d%% failed", s.percent);
            fill_record(record, text, 4);
            return 0;
        /* Idle and prepared both land here: nothing is running until StartImageFlash. */
        default:
            fill_record(record, "0% idle", 0);
            return 0;
    }
}

int VerifyImageFlash(int a, uint8_t flash_type) {
    (void)a;
    struct sim_state s;
    load_state(&s);
    /* A second call during the verification is refused as well, because the phase has already
       moved on. */
    if (s.phase != PHASE_FLASHED || flash_type != s.flash_type) {
        return ERR_NOT_FLASHED;
    }
    s.phase = PHASE_VERIFYING;
    s.percent = 0;
    return save_state(&s);
}

/* The block is checked for null but its contents are not read; the configuration alone decides the
   result. */
int VerifyFirmwareImage(void *block, int a, int b) {
    (void)a;
    (void)b;
    if (block == NULL) {
        return -1;
    }
    struct sim_config c;
    load_config(&c);
    return c.verify_image_result;
}
