/* The MTD engine of the simulated flash library: which partitions a flash
 * type writes, and the flash or read-back of an image there in steps.
 *
 * Layout: a BMC image is the evb's partitions "u-boot", "u-boot-env",
 * "kernel", "rofs", "rwfs" (image 1) or the same names with "alt-" in front
 * (image 2). An image file is laid out as its flash region: a byte at
 * offset X of the file goes to the partition holding (first partition's
 * chip offset + X), by the partitions' offsets in sysfs.
 *   type 1 (full):    u-boot, kernel, rofs, rwfs; the boot loader's
 *                     environment is kept (the file's bytes there are not
 *                     written). The file reaches at least into the kernel.
 *   type 2 (section): kernel, rofs, the file starting at the kernel; the
 *                     boot loader, its environment and rwfs are kept.
 *   type 8 (both):    type 1 on image 1 and image 2.
 * Every partition written is erased whole: past the end of the file it
 * reads 0xFF. The read-back compares the file's bytes and the rest of the
 * erase block where they end. */
#ifndef ORVIX_SIM_GRINDEL_MTD_H
#define ORVIX_SIM_GRINDEL_MTD_H

#include <stddef.h>
#include <stdint.h>

#include "mtd_io.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { GMTD_MAX_SEGMENTS = 8, GMTD_NAME_SIZE = 64, GMTD_REASON_SIZE = 320 };

/* Images chosen: bit 0 image 1, bit 1 image 2. */
enum { GMTD_IMAGE1 = 1, GMTD_IMAGE2 = 2 };

struct gmtd_part {
    uint64_t offset; /* on the chip */
    uint64_t size;
    uint32_t erase_size;
    int index; /* N of /dev/mtdN */
    char name[GMTD_NAME_SIZE];
};

struct gmtd_segment {
    struct gmtd_part part;
    uint64_t image_offset; /* where the partition starts in the file */
};

struct gmtd_plan {
    int count;
    struct gmtd_segment segment[GMTD_MAX_SEGMENTS];
    uint64_t image_size;
};

/* Where the engine looks: sysfs root ("/sys"), the folder of the mtdN
 * devices ("/dev") and the erase size of a regular file standing in. */
struct gmtd_world {
    const char *sysfs;
    const char *dev_dir;
    uint32_t file_erase_size;
};

/* The images that a flash type writes: type 8 both; types 1 and 2 image 1
 * unless the BMC has two images, where the upload selector chooses (1, 2,
 * 3 both, 0 the one the BMC does not run, RUNNING being 1 or 2). 0 for a
 * selector out of range. */
int gmtd_images(int flash_type, int dual_image, int selector, int running);

/* The partitions of flash type TYPE in IMAGES, as names into NAMES (the
 * skipped environment is not named). The count, or -1 for an unknown type. */
int gmtd_part_names(int flash_type, int images, char names[][GMTD_NAME_SIZE], int max);

/* Finds one partition by name through sysfs and checks it: the device
 * opens, answers its size and erase size, and the sizes agree. */
int gmtd_find_part(const struct gmtd_world *world, const char *name, struct gmtd_part *part,
                   char *reason, size_t reason_size);

/* The segments for an image of IMAGE_SIZE bytes: PARTS as gmtd_part_names
 * gave them (found, in that order). 0, or -1 with the reason (an empty or
 * short image, one larger than its partitions, partitions out of order). */
int gmtd_make_plan(int flash_type, int images, const struct gmtd_part *parts, int count,
                   uint64_t image_size, struct gmtd_plan *plan, char *reason, size_t reason_size);

/* A flash (erase and write) or a read-back of a plan, one step at a time:
 * a step erases, writes or compares at most one chunk of one partition, so
 * that the share done is blocks done over blocks to do. */
struct gmtd_job {
    struct gmtd_plan plan;
    int verify;
    int image_fd;
    const struct gmtd_world *world;
    struct mtd_io dev;
    int segment;
    uint64_t pos; /* in the current partition */
    int erased;   /* the current chunk is erased, not yet written */
    uint64_t done, total;
    unsigned char *buffer;
    char reason[GMTD_REASON_SIZE];
};

/* 0, or -1 with the reason in job->reason. */
int gmtd_job_open(struct gmtd_job *job, const struct gmtd_plan *plan, const char *image_path,
                  int verify, const struct gmtd_world *world);
/* 1: more to do; 0: finished; -1: failed, the reason in job->reason. */
int gmtd_job_step(struct gmtd_job *job);
void gmtd_job_close(struct gmtd_job *job);

/* Bytes of one step in a partition of erase size ERASE_SIZE. */
uint64_t gmtd_chunk(uint32_t erase_size);

/* Percent of a job's work done: 100 only when all is, 0 when nothing is
 * known yet. */
int gmtd_percent(uint64_t done, uint64_t total);

#ifdef __cplusplus
}
#endif

#endif
