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
 * a completed verification leaves flash mode.
 *
 * Two engines: the counting one above (the default), and with "engine=mtd"
 * in the configuration (or GRINDEL_ENGINE=mtd) one that writes the image
 * to the MTD partitions of the flash type (grindel_mtd.h) in a child
 * process, the progress being its blocks done; a failure goes to the debug
 * output. Its keys:
 *   image            the file flashed (default /mnt/fwupdate/rom.ima)
 *   mtd_sysfs        sysfs root (default /sys), mtd_dev the folder of the
 *                    mtdN devices (default /dev), file_erase_size the erase
 *                    size of a regular file standing in for one (4096)
 *   running_image    the BMC image that runs, 1 or 2 (default 1): the
 *                    selector 0 ("AutoInactive") writes the other one */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>
#include <sys/wait.h>

#include <platform/grindel.h>
#include <platform/records.h>
#include <platform/trova.h>

#include "grindel_mtd.h"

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
enum {
    ERR_NOT_PREPARED = 5,
    ERR_BAD_TYPE = 3,
    ERR_BAD_SELECTOR = -1,
    ERR_NOT_FLASHED = 6,
    ERR_NO_FLASH = 7,
    ERR_BUSY = 8
};

struct sim_state {
    int flash_mode;
    int selector;
    int phase;
    int percent;
    int flash_type;
    int dual_image; /* as PrepareFlashArea was told */
    int images;     /* what the MTD engine's flash wrote (GMTD_IMAGE1 ...) */
};

struct sim_config {
    int prepare_result, start_result, set_selector_result, verify_image_result;
    int selector_set, selector;
    int flash_step, verify_step;
    int flash_fails, verify_fails;
    int fail_at;
    int mtd;
    int running_image;
    uint32_t file_erase_size;
    char image[1024], mtd_sysfs[1024], mtd_dev[1024];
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
    c->flash_step = c->verify_step = 25;
    c->fail_at = 50;
    c->running_image = 1;
    c->file_erase_size = 4096;
    snprintf(c->image, sizeof c->image, "/mnt/fwupdate/rom.ima");
    const char *engine = getenv("GRINDEL_ENGINE");
    c->mtd = engine != NULL && strcmp(engine, "mtd") == 0;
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
    char line[1200];
    while (fgets(line, sizeof line, file) != NULL) {
        char key[64], value[64];
        if (line[0] == '#' || sscanf(line, " %63[^= ] = %63s", key, value) != 2) {
            continue;
        }
        int number = (int)strtol(value, NULL, 0);
        /* Paths are the rest of the line, spaces included. */
        char *rest = strchr(line, '=') + 1;
        rest += strspn(rest, " \t");
        rest[strcspn(rest, "\r\n")] = '\0';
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
            c->flash_step = number > 0 ? number : 1;
        } else if (strcmp(key, "verify_step") == 0) {
            c->verify_step = number > 0 ? number : 1;
        } else if (strcmp(key, "flash_outcome") == 0) {
            c->flash_fails = strcmp(value, "fail") == 0;
        } else if (strcmp(key, "verify_outcome") == 0) {
            c->verify_fails = strcmp(value, "fail") == 0;
        } else if (strcmp(key, "fail_at") == 0) {
            c->fail_at = number;
        } else if (strcmp(key, "engine") == 0) {
            c->mtd = strcmp(value, "mtd") == 0;
        } else if (strcmp(key, "image") == 0) {
            snprintf(c->image, sizeof c->image, "%s", rest);
        } else if (strcmp(key, "mtd_sysfs") == 0) {
            snprintf(c->mtd_sysfs, sizeof c->mtd_sysfs, "%s", rest);
        } else if (strcmp(key, "mtd_dev") == 0) {
            snprintf(c->mtd_dev, sizeof c->mtd_dev, "%s", rest);
        } else if (strcmp(key, "file_erase_size") == 0) {
            c->file_erase_size = number > 0 ? (uint32_t)number : 0;
        } else if (strcmp(key, "running_image") == 0) {
            c->running_image = number == 2 ? 2 : 1;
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
    /* The last two fields came later: a state without them has neither. */
    int n = fscanf(file,
                   "flash_mode=%d selector=%d phase=%d percent=%d flash_type=%d dual_image=%d "
                   "images=%d",
                   &s->flash_mode, &s->selector, &s->phase, &s->percent, &s->flash_type,
                   &s->dual_image, &s->images);
    if (n < 5) {
        memset(s, 0, sizeof *s);
    }
    fclose(file);
}

/* Written through a rename so that concurrent readers never see half. */
static int write_atomic(const char *path, const char *text, size_t length) {
    make_dirs(state_dir());
    char temp[4200];
    snprintf(temp, sizeof temp, "%s.XXXXXX", path);
    int fd = mkostemp(temp, O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    int ok = write(fd, text, length) == (ssize_t)length;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp, path) != 0) {
        unlink(temp);
        return -1;
    }
    return 0;
}

static int save_state(const struct sim_state *s) {
    char path[4096];
    state_path(path, sizeof path);
    char text[200];
    int n = snprintf(text, sizeof text,
                     "flash_mode=%d selector=%d phase=%d percent=%d flash_type=%d dual_image=%d "
                     "images=%d\n",
                     s->flash_mode, s->selector, s->phase, s->percent, s->flash_type, s->dual_image,
                     s->images);
    return write_atomic(path, text, (size_t)n);
}

static void mtd_start(const struct sim_config *c, int type, int images, int verify);
static int mtd_prepare(const struct sim_config *c, int dual_image);
static int mtd_busy(const struct sim_config *c, const struct sim_state *s);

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

int PrepareFlashArea(int area, int dual_image) {
    (void)area;
    struct sim_config c;
    load_config(&c);
    if (c.prepare_result != 0) {
        return c.prepare_result;
    }
    struct sim_state s;
    load_state(&s);
    if (mtd_busy(&c, &s)) {
        return ERR_BUSY;
    }
    if (c.mtd) {
        int found = mtd_prepare(&c, dual_image);
        if (found != 0) {
            return found;
        }
    }
    s.dual_image = dual_image != 0;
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
    if (!s.flash_mode) {
        return ERR_NOT_PREPARED;
    }
    if (mtd_busy(&c, &s)) {
        return ERR_BUSY;
    }
    s.phase = PHASE_FLASHING;
    s.percent = 0;
    s.flash_type = flash_type;
    if (c.mtd) {
        int selector = c.selector_set ? c.selector : s.selector;
        s.images = gmtd_images(flash_type, s.dual_image, selector, c.running_image);
        if (save_state(&s) != 0) {
            return -1;
        }
        mtd_start(&c, flash_type, s.images, 0);
        return 0;
    }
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

/* ---- The MTD engine ---- */

/* The worker's report, "$GRINDEL_STATE_DIR/progress": its state (1 running,
 * 2 complete, 4 failed), blocks done and to do, its process, and the
 * reason of a failure on the second line. */
struct mtd_report {
    int state;
    unsigned long long done, total;
    int pid;
    char reason[GMTD_REASON_SIZE];
};

static void report_path(char *path, size_t size) {
    snprintf(path, size, "%s/progress", state_dir());
}

static int save_report(const struct mtd_report *r) {
    char path[4096], text[GMTD_REASON_SIZE + 128];
    report_path(path, sizeof path);
    int n = snprintf(text, sizeof text, "state=%d done=%llu total=%llu pid=%d\n%s\n", r->state,
                     r->done, r->total, r->pid, r->reason);
    if (n >= (int)sizeof text) {
        n = (int)sizeof text - 1;
    }
    return write_atomic(path, text, (size_t)n);
}

static int load_report(struct mtd_report *r) {
    memset(r, 0, sizeof *r);
    char path[4096];
    report_path(path, sizeof path);
    FILE *file = fopen(path, "re");
    if (file == NULL) {
        return -1;
    }
    int ok = fscanf(file, "state=%d done=%llu total=%llu pid=%d\n", &r->state, &r->done, &r->total,
                    &r->pid) == 4;
    if (ok && fgets(r->reason, sizeof r->reason, file) != NULL) {
        r->reason[strcspn(r->reason, "\n")] = '\0';
    }
    fclose(file);
    return ok ? 0 : -1;
}

static struct gmtd_world mtd_world(const struct sim_config *c) {
    struct gmtd_world w = {c->mtd_sysfs, c->mtd_dev, c->file_erase_size};
    return w;
}

/* The partitions of TYPE in IMAGES, found and planned for the image. */
static int mtd_prepare_plan(const struct sim_config *c, int type, int images,
                            struct gmtd_plan *plan, char *reason, size_t reason_size) {
    char names[GMTD_MAX_SEGMENTS][GMTD_NAME_SIZE];
    struct gmtd_part parts[GMTD_MAX_SEGMENTS];
    int count = gmtd_part_names(type, images, names, GMTD_MAX_SEGMENTS);
    struct gmtd_world world = mtd_world(c);
    for (int i = 0; i < count; ++i) {
        if (gmtd_find_part(&world, names[i], &parts[i], reason, reason_size) != 0) {
            return -1;
        }
    }
    struct stat st;
    if (stat(c->image, &st) != 0 || !S_ISREG(st.st_mode)) {
        snprintf(reason, reason_size, "no image %.256s", c->image);
        return -1;
    }
    return gmtd_make_plan(type, images, parts, count, (uint64_t)st.st_size, plan, reason,
                          reason_size);
}

/* The child's work: a first report (then a byte on READY, so that the
 * caller returns only once it is there), every step, and a report whenever
 * the percentage moves. */
static void mtd_work(const struct sim_config *c, const struct gmtd_plan *plan, int verify,
                     int ready) {
    struct gmtd_world world = mtd_world(c);
    struct gmtd_job job;
    struct mtd_report r = {.state = 1, .pid = (int)getpid()};
    int rc = gmtd_job_open(&job, plan, c->image, verify, &world);
    r.total = job.total;
    save_report(&r);
    char byte = 1;
    ssize_t sent = write(ready, &byte, 1);
    (void)sent;
    close(ready);
    int shown = 0;
    while (rc == 0) {
        int step = gmtd_job_step(&job);
        r.done = job.done;
        if (step < 0) {
            rc = -1;
            break;
        }
        if (step == 0) {
            break;
        }
        int percent = gmtd_percent(job.done, job.total);
        if (percent != shown) {
            shown = percent;
            save_report(&r);
        }
    }
    if (rc != 0) {
        r.state = 4;
        snprintf(r.reason, sizeof r.reason, "%s", job.reason);
    } else {
        r.state = 2;
        r.done = r.total;
    }
    gmtd_job_close(&job);
    save_report(&r);
}

/* Starts the flash (or, with VERIFY, the read-back) of IMAGES in a child.
 * A plan that cannot be made ends the phase at once, as a failure. */
static void mtd_start(const struct sim_config *c, int type, int images, int verify) {
    struct mtd_report r = {.state = 1};
    struct gmtd_plan plan;
    if (images == 0) {
        snprintf(r.reason, sizeof r.reason, "the upload selector names no image");
        r.state = 4;
    } else if (mtd_prepare_plan(c, type, images, &plan, r.reason, sizeof r.reason) != 0) {
        r.state = 4;
    }
    int ready[2];
    if (r.state == 1 && pipe2(ready, O_CLOEXEC) != 0) {
        snprintf(r.reason, sizeof r.reason, "cannot start the flash worker: %s", strerror(errno));
        r.state = 4;
    }
    if (r.state == 1) {
        fflush(NULL);
        pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            mtd_work(c, &plan, verify, ready[1]);
            _exit(0);
        }
        int error = errno;
        close(ready[1]);
        if (pid > 0) {
            /* The child's first report is there once it sends its byte (or
             * ends): the first poll finds it. */
            char byte;
            while (read(ready[0], &byte, 1) < 0 && errno == EINTR) {
            }
            close(ready[0]);
            return;
        }
        close(ready[0]);
        snprintf(r.reason, sizeof r.reason, "cannot start the flash worker: %s", strerror(error));
        r.state = 4;
    }
    save_report(&r);
}

/* The worker's report; one whose process is gone without a final state is
 * a failure. */
static void mtd_poll(struct mtd_report *r) {
    if (load_report(r) != 0) {
        memset(r, 0, sizeof *r);
        r->state = 4;
        snprintf(r->reason, sizeof r->reason, "the flash worker left no report");
        return;
    }
    if (r->pid <= 0) {
        return;
    }
    int gone = waitpid(r->pid, NULL, WNOHANG) == r->pid || (kill(r->pid, 0) != 0 && errno == ESRCH);
    if (gone && r->state == 1 && load_report(r) == 0 && r->state == 1) {
        r->state = 4;
        snprintf(r->reason, sizeof r->reason, "the flash worker (process %d) ended early", r->pid);
    }
}

/* A worker still at work: a second one would write the same flash. */
static int mtd_busy(const struct sim_config *c, const struct sim_state *s) {
    if (!c->mtd || (s->phase != PHASE_FLASHING && s->phase != PHASE_VERIFYING)) {
        return 0;
    }
    struct mtd_report r;
    mtd_poll(&r);
    return r.state == 1;
}

static int mtd_prepare(const struct sim_config *c, int dual_image) {
    char names[GMTD_MAX_SEGMENTS][GMTD_NAME_SIZE];
    int images = dual_image ? GMTD_IMAGE1 | GMTD_IMAGE2 : GMTD_IMAGE1;
    int count = gmtd_part_names(1, images, names, GMTD_MAX_SEGMENTS);
    struct gmtd_world world = mtd_world(c);
    for (int i = 0; i < count; ++i) {
        struct gmtd_part part;
        char reason[GMTD_REASON_SIZE];
        if (gmtd_find_part(&world, names[i], &part, reason, sizeof reason) != 0) {
            IDBG_LINUXAPP_DbgOut(TROVA_LEVEL_ERROR, "[grindel]flash area: %s", reason);
            return ERR_NO_FLASH;
        }
    }
    return 0;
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
    int verifying = s.phase == PHASE_VERIFYING || s.phase == PHASE_DONE;
    const char *word = verifying ? "verified" : "done";
    if (c.mtd && (s.phase == PHASE_FLASHING || s.phase == PHASE_VERIFYING)) {
        struct mtd_report r;
        mtd_poll(&r);
        s.percent = gmtd_percent(r.done, r.total);
        if (r.state == 4) {
            s.phase = PHASE_FAILED;
            IDBG_LINUXAPP_DbgOut(TROVA_LEVEL_ERROR, "[grindel]%s failed: %s",
                                 verifying ? "verify" : "flash", r.reason);
        } else if (r.state == 2) {
            s.percent = 100;
            s.phase = verifying ? PHASE_DONE : PHASE_FLASHED;
            if (verifying) {
                s.flash_mode = 0;
            }
        }
        save_state(&s);
    }
    switch (c.mtd ? -1 : s.phase) {
        case PHASE_FLASHING:
        case PHASE_VERIFYING: {
            int step = verifying ? c.verify_step : c.flash_step;
            int fails = verifying ? c.verify_fails : c.flash_fails;
            s.percent = s.percent + step > 100 ? 100 : s.percent + step;
            if (fails && s.percent >= c.fail_at) {
                s.phase = PHASE_FAILED;
                snprintf(text, sizeof text, "%d%% failed", s.percent);
                fill_record(record, text, 4);
            } else if (s.percent >= 100) {
                s.phase = verifying ? PHASE_DONE : PHASE_FLASHED;
                if (verifying) {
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
        default:
            break;
    }
    switch (s.phase) {
        case PHASE_FLASHING:
        case PHASE_VERIFYING:
            snprintf(text, sizeof text, "%d%% %s", s.percent, word);
            fill_record(record, text, 1);
            return 0;
        case PHASE_FLASHED:
        case PHASE_DONE:
            snprintf(text, sizeof text, "100%% %s", word);
            fill_record(record, text, 2);
            return 0;
        case PHASE_FAILED:
            snprintf(text, sizeof text, "%d%% failed", s.percent);
            fill_record(record, text, 4);
            return 0;
        default:
            fill_record(record, "0% idle", 0);
            return 0;
    }
}

int VerifyImageFlash(int a, uint8_t flash_type) {
    (void)a;
    struct sim_config c;
    load_config(&c);
    struct sim_state s;
    load_state(&s);
    if (mtd_busy(&c, &s)) {
        return ERR_BUSY;
    }
    /* The MTD engine also reads back what a flash left before (after a
     * restart, say), in flash mode, against the image. */
    int fresh = c.mtd && s.flash_mode && s.phase != PHASE_FLASHING && s.phase != PHASE_VERIFYING &&
                (flash_type == 1 || flash_type == 2 || flash_type == 8);
    if (fresh && s.phase != PHASE_FLASHED) {
        int selector = c.selector_set ? c.selector : s.selector;
        s.flash_type = flash_type;
        s.images = gmtd_images(flash_type, s.dual_image, selector, c.running_image);
    } else if (s.phase != PHASE_FLASHED || flash_type != s.flash_type) {
        return ERR_NOT_FLASHED;
    }
    s.phase = PHASE_VERIFYING;
    s.percent = 0;
    if (c.mtd) {
        if (save_state(&s) != 0) {
            return -1;
        }
        mtd_start(&c, flash_type, s.images, 1);
        return 0;
    }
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
