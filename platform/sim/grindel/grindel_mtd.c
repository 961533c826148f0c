#define _GNU_SOURCE
#define _FILE_OFFSET_BITS 64
#include "grindel_mtd.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { FLASH_FULL = 1, FLASH_SECTION = 2, FLASH_BOTH = 8 };

/* Steps of about this size: few enough calls, and progress in fine grains. */
enum { STEP_BYTES = 64 * 1024 };

static const char *const kFull[] = {"u-boot", "kernel", "rofs", "rwfs"};
static const char *const kSection[] = {"kernel", "rofs"};

__attribute__((format(printf, 3, 4))) static int say(char *reason, size_t size, const char *format,
                                                     ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(reason, size, format, args);
    va_end(args);
    return -1;
}

int gmtd_images(int flash_type, int dual_image, int selector, int running) {
    if (flash_type == FLASH_BOTH) {
        return GMTD_IMAGE1 | GMTD_IMAGE2;
    }
    if (!dual_image) {
        return GMTD_IMAGE1;
    }
    switch (selector) {
        case 0:
            return running == 2 ? GMTD_IMAGE1 : GMTD_IMAGE2;
        case 1:
            return GMTD_IMAGE1;
        case 2:
            return GMTD_IMAGE2;
        case 3:
            return GMTD_IMAGE1 | GMTD_IMAGE2;
        default:
            return 0;
    }
}

int gmtd_part_names(int flash_type, int images, char names[][GMTD_NAME_SIZE], int max) {
    const char *const *list;
    int per_image;
    if (flash_type == FLASH_FULL || flash_type == FLASH_BOTH) {
        list = kFull;
        per_image = (int)(sizeof kFull / sizeof kFull[0]);
    } else if (flash_type == FLASH_SECTION) {
        list = kSection;
        per_image = (int)(sizeof kSection / sizeof kSection[0]);
    } else {
        return -1;
    }
    int count = 0;
    for (int image = 1; image <= 2; ++image) {
        if ((images & image) == 0) {
            continue;
        }
        for (int i = 0; i < per_image && count < max; ++i) {
            snprintf(names[count++], GMTD_NAME_SIZE, "%s%s", image == 2 ? "alt-" : "", list[i]);
        }
    }
    return count;
}

/* A number from SYSFS/class/mtd/mtdN/FIELD. */
static int read_field(const char *sysfs, int index, const char *field, uint64_t *value) {
    char path[4096];
    snprintf(path, sizeof path, "%s/class/mtd/mtd%d/%s", sysfs, index, field);
    FILE *file = fopen(path, "re");
    if (file == NULL) {
        return -1;
    }
    unsigned long long v = 0;
    int ok = fscanf(file, "%llu", &v) == 1;
    fclose(file);
    *value = v;
    return ok ? 0 : -1;
}

static const char *sysfs_root(const struct gmtd_world *world) {
    return world->sysfs != NULL && *world->sysfs != '\0' ? world->sysfs : "/sys";
}

static void device_path(const struct gmtd_world *world, int index, char *path, size_t size) {
    const char *dir = world->dev_dir != NULL && *world->dev_dir != '\0' ? world->dev_dir : "/dev";
    snprintf(path, size, "%s/mtd%d", dir, index);
}

int gmtd_find_part(const struct gmtd_world *world, const char *name, struct gmtd_part *part,
                   char *reason, size_t reason_size) {
    memset(part, 0, sizeof *part);
    snprintf(part->name, sizeof part->name, "%s", name);
    int index = mtd_io_find(sysfs_root(world), name, reason, reason_size);
    if (index < 0) {
        return -1;
    }
    part->index = index;
    if (read_field(sysfs_root(world), index, "offset", &part->offset) != 0) {
        return say(reason, reason_size, "%s (mtd%d): no offset in sysfs", name, index);
    }
    char path[4096];
    device_path(world, index, path, sizeof path);
    struct mtd_io dev;
    if (mtd_io_open(&dev, path, world->file_erase_size, 0) != 0) {
        return say(reason, reason_size, "%s: %s", name, dev.reason);
    }
    part->size = dev.size;
    part->erase_size = dev.erase_size;
    mtd_io_close(&dev);
    uint64_t listed = 0;
    if (read_field(sysfs_root(world), index, "size", &listed) == 0 && listed != part->size) {
        return say(reason, reason_size, "%s (mtd%d): %llu bytes, sysfs says %llu", name, index,
                   (unsigned long long)part->size, (unsigned long long)listed);
    }
    return 0;
}

int gmtd_make_plan(int flash_type, int images, const struct gmtd_part *parts, int count,
                   uint64_t image_size, struct gmtd_plan *plan, char *reason, size_t reason_size) {
    memset(plan, 0, sizeof *plan);
    plan->image_size = image_size;
    if (count <= 0 || count > GMTD_MAX_SEGMENTS) {
        return say(reason, reason_size, "no partitions for flash type %d", flash_type);
    }
    if (image_size == 0) {
        return say(reason, reason_size, "the image is empty");
    }
    int per_image = images == (GMTD_IMAGE1 | GMTD_IMAGE2) ? count / 2 : count;
    for (int i = 0; i < count; ++i) {
        const struct gmtd_part *first = &parts[i / per_image * per_image];
        const struct gmtd_part *p = &parts[i];
        if (i % per_image != 0 && p->offset < parts[i - 1].offset + parts[i - 1].size) {
            return say(reason, reason_size, "%s does not follow %s on the chip", p->name,
                       parts[i - 1].name);
        }
        plan->segment[i].part = *p;
        plan->segment[i].image_offset = p->offset - first->offset;
    }
    for (int i = per_image - 1; i < count; i += per_image) {
        const struct gmtd_segment *last = &plan->segment[i];
        uint64_t room = last->image_offset + last->part.size;
        if (image_size > room) {
            return say(reason, reason_size,
                       "the image (%llu bytes) is larger than its partitions (%llu bytes up to "
                       "the end of %s)",
                       (unsigned long long)image_size, (unsigned long long)room, last->part.name);
        }
    }
    if (flash_type != FLASH_SECTION && per_image > 1 &&
        image_size <= plan->segment[1].image_offset) {
        return say(reason, reason_size,
                   "the image (%llu bytes) is short: a full image reaches into %s (offset %llu)",
                   (unsigned long long)image_size, plan->segment[1].part.name,
                   (unsigned long long)plan->segment[1].image_offset);
    }
    plan->count = count;
    return 0;
}

uint64_t gmtd_chunk(uint32_t erase_size) {
    if (erase_size >= STEP_BYTES) {
        return erase_size;
    }
    return (uint64_t)(STEP_BYTES / erase_size) * erase_size;
}

int gmtd_percent(uint64_t done, uint64_t total) {
    if (total == 0) {
        return 0;
    }
    if (done >= total) {
        return 100;
    }
    int p = (int)(done * 100 / total);
    return p > 99 ? 99 : p;
}

/* Bytes of the image that fall in [pos, pos + n) of a segment. */
static uint64_t image_bytes(const struct gmtd_plan *plan, const struct gmtd_segment *s,
                            uint64_t pos, uint64_t n) {
    uint64_t at = s->image_offset + pos;
    if (at >= plan->image_size) {
        return 0;
    }
    return plan->image_size - at < n ? plan->image_size - at : n;
}

int gmtd_job_open(struct gmtd_job *job, const struct gmtd_plan *plan, const char *image_path,
                  int verify, const struct gmtd_world *world) {
    memset(job, 0, sizeof *job);
    job->plan = *plan;
    job->verify = verify;
    job->world = world;
    job->dev.fd = -1;
    job->image_fd = open(image_path, O_RDONLY | O_CLOEXEC);
    if (job->image_fd < 0) {
        return say(job->reason, sizeof job->reason, "cannot open the image %s: %s", image_path,
                   strerror(errno));
    }
    uint64_t largest = 0;
    for (int i = 0; i < plan->count; ++i) {
        const struct gmtd_segment *s = &plan->segment[i];
        uint64_t chunk = gmtd_chunk(s->part.erase_size);
        largest = chunk > largest ? chunk : largest;
        for (uint64_t pos = 0; pos < s->part.size; pos += chunk) {
            uint64_t n = s->part.size - pos < chunk ? s->part.size - pos : chunk;
            int written = image_bytes(plan, s, pos, n) > 0;
            job->total += verify ? (uint64_t)written : 1 + (uint64_t)written;
        }
    }
    job->buffer = malloc(largest > 0 ? (size_t)largest : 1);
    if (job->buffer == NULL) {
        return say(job->reason, sizeof job->reason, "no memory for the flash buffer");
    }
    return 0;
}

static int fail_dev(struct gmtd_job *job, const struct gmtd_segment *s) {
    return say(job->reason, sizeof job->reason, "%s: %s", s->part.name, job->dev.reason);
}

/* Reads N bytes of the image at AT into the buffer. */
static int read_image(struct gmtd_job *job, uint64_t at, size_t n) {
    size_t got = 0;
    int error = mtd_io_pread_all(job->image_fd, job->buffer, n, at, &got);
    if (error != 0) {
        return say(job->reason, sizeof job->reason,
                   "the image is short: it ends at %llu of %llu bytes%s%s",
                   (unsigned long long)at + got, (unsigned long long)job->plan.image_size,
                   error != EIO ? ": " : "", error != EIO ? strerror(error) : "");
    }
    return 0;
}

int gmtd_job_step(struct gmtd_job *job) {
    if (job->segment >= job->plan.count) {
        return 0;
    }
    const struct gmtd_segment *s = &job->plan.segment[job->segment];
    if (job->dev.fd < 0) {
        char path[4096];
        device_path(job->world, s->part.index, path, sizeof path);
        if (mtd_io_open(&job->dev, path, job->world->file_erase_size, !job->verify) != 0) {
            return fail_dev(job, s);
        }
        if (job->dev.size != s->part.size || job->dev.erase_size != s->part.erase_size) {
            return say(job->reason, sizeof job->reason, "%s changed size since it was found",
                       s->part.name);
        }
    }
    uint64_t chunk = gmtd_chunk(s->part.erase_size);
    uint64_t n = s->part.size - job->pos < chunk ? s->part.size - job->pos : chunk;
    uint64_t have = image_bytes(&job->plan, s, job->pos, n);
    int chunk_done = 1;
    if (job->verify) {
        /* The image's bytes and the erased rest of the last block they
         * occupy; the blocks past it were erased by the kernel, which
         * reports a failed erase. */
        if (have == 0) {
            mtd_io_close(&job->dev);
            job->pos = 0;
            ++job->segment;
            return job->segment < job->plan.count ? 1 : 0;
        }
        if (read_image(job, s->image_offset + job->pos, (size_t)have) != 0) {
            return -1;
        }
        if (mtd_io_compare(&job->dev, job->pos, job->buffer, have, NULL) != 0) {
            return fail_dev(job, s);
        }
        uint64_t tail = mtd_io_round_up(&job->dev, have) - have;
        if (tail > 0 && mtd_io_compare(&job->dev, job->pos + have, NULL, tail, NULL) != 0) {
            return fail_dev(job, s);
        }
    } else if (!job->erased) {
        if (mtd_io_erase(&job->dev, job->pos, n) != 0) {
            return fail_dev(job, s);
        }
        job->erased = have > 0;
        chunk_done = !job->erased;
    } else {
        if (read_image(job, s->image_offset + job->pos, (size_t)have) != 0) {
            return -1;
        }
        if (mtd_io_write(&job->dev, job->pos, job->buffer, (size_t)have) != 0) {
            return fail_dev(job, s);
        }
        job->erased = 0;
    }
    ++job->done;
    if (chunk_done) {
        job->pos += n;
        if (job->pos >= s->part.size) {
            mtd_io_close(&job->dev);
            job->pos = 0;
            ++job->segment;
        }
    }
    return job->segment < job->plan.count ? 1 : 0;
}

void gmtd_job_close(struct gmtd_job *job) {
    mtd_io_close(&job->dev);
    if (job->image_fd >= 0) {
        close(job->image_fd);
    }
    job->image_fd = -1;
    free(job->buffer);
    job->buffer = NULL;
}
