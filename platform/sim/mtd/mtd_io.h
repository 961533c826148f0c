/* Flash I/O of the simulated platform: an MTD device of the kernel
 * (/dev/mtdN, sized by MEMGETINFO, erased by MEMERASE) or a regular file
 * standing in for one (erase size given, erase fills with 0xFF).
 *
 * Every call returns 0 or a negative errno value; on failure the device's
 * reason (or the caller's buffer for mtd_find) holds a short text for the
 * log, e.g. "erase of 0x10000+0x10000 on /dev/mtd2: Input/output error".
 * Offsets and lengths are in bytes. Erases take whole erase blocks. */
#ifndef ORVIX_SIM_MTD_IO_H
#define ORVIX_SIM_MTD_IO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { MTD_IO_REASON_SIZE = 192, MTD_IO_PATH_SIZE = 256 };

struct mtd_io {
    int fd;
    int is_file;         /* a regular file standing in for a device */
    uint64_t size;       /* bytes */
    uint32_t erase_size; /* bytes of one erase block */
    char path[MTD_IO_PATH_SIZE];
    char reason[MTD_IO_REASON_SIZE];
};

/* The index N of the MTD device named NAME, read from
 * SYSFS_ROOT/class/mtd/mtdN/name (SYSFS_ROOT NULL or "" means "/sys").
 * -ENOENT when no device has that name. */
int mtd_io_find(const char *sysfs_root, const char *name, char *reason, size_t reason_size);

/* "/dev/mtdN" for index N. */
void mtd_io_device_path(int index, char *path, size_t size);

/* Opens PATH for reading, and writing when WRITABLE. A device that answers
 * MEMGETINFO gives its size and erase size; a regular file is taken as a
 * device of its length with FILE_ERASE_SIZE (which must divide it). */
int mtd_io_open(struct mtd_io *dev, const char *path, uint32_t file_erase_size, int writable);

/* Erases [OFFSET, OFFSET + LENGTH): both multiples of the erase size. */
int mtd_io_erase(struct mtd_io *dev, uint64_t offset, uint64_t length);

/* Writes or reads all LENGTH bytes at OFFSET, or fails. */
int mtd_io_write(struct mtd_io *dev, uint64_t offset, const void *data, size_t length);
int mtd_io_read(struct mtd_io *dev, uint64_t offset, void *data, size_t length);

/* Reads [OFFSET, OFFSET + LENGTH) back and compares it with EXPECT, or with
 * erased flash (every byte 0xFF) when EXPECT is NULL. -EBADMSG on the first
 * differing byte, whose offset goes to *MISMATCH when that is not NULL. */
int mtd_io_compare(struct mtd_io *dev, uint64_t offset, const void *expect, uint64_t length,
                   uint64_t *mismatch);

/* The one-shot update of a region: erases the blocks that [OFFSET, OFFSET +
 * LENGTH) touches (OFFSET a multiple of the erase size), writes DATA and
 * reads it back. The rest of the last block stays erased. */
int mtd_io_program(struct mtd_io *dev, uint64_t offset, const void *data, size_t length);

/* All LENGTH bytes of FD at OFFSET, retrying after a signal: 0, or an
 * errno value (EIO for a file that ends early) with the bytes moved before
 * it in *DONE when that is not NULL. For the image files beside a device. */
int mtd_io_pread_all(int fd, void *data, size_t length, uint64_t offset, size_t *done);
int mtd_io_pwrite_all(int fd, const void *data, size_t length, uint64_t offset, size_t *done);

/* Bytes rounded up to whole erase blocks. */
uint64_t mtd_io_round_up(const struct mtd_io *dev, uint64_t length);

void mtd_io_close(struct mtd_io *dev);

#ifdef __cplusplus
}
#endif

#endif
