#define _GNU_SOURCE
#define _FILE_OFFSET_BITS 64
#include "mtd_io.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

/* Reads and compares go through a buffer of this size. */
enum { CHUNK = 64 * 1024 };

__attribute__((format(printf, 4, 5))) static int fail(char *reason, size_t size, int error,
                                                      const char *format, ...) {
    if (reason != NULL && size > 0) {
        va_list args;
        va_start(args, format);
        int n = vsnprintf(reason, size, format, args);
        va_end(args);
        if (n >= 0 && (size_t)n < size) {
            snprintf(reason + n, size - (size_t)n, ": %s", strerror(error));
        }
    }
    return -error;
}

#define DEV_FAIL(dev, error, ...) fail((dev)->reason, sizeof(dev)->reason, (error), __VA_ARGS__)

/* "mtdN" exactly (not "mtdNro"): N, else -1. */
static int device_index(const char *entry) {
    if (strncmp(entry, "mtd", 3) != 0 || entry[3] < '0' || entry[3] > '9') {
        return -1;
    }
    char *end;
    long n = strtol(entry + 3, &end, 10);
    return *end == '\0' && n <= 65535 ? (int)n : -1;
}

int mtd_io_find(const char *sysfs_root, const char *name, char *reason, size_t reason_size) {
    const char *root = sysfs_root != NULL && *sysfs_root != '\0' ? sysfs_root : "/sys";
    char dir_path[4096];
    snprintf(dir_path, sizeof dir_path, "%s/class/mtd", root);
    DIR *dir = opendir(dir_path);
    if (dir == NULL) {
        return fail(reason, reason_size, errno, "no MTD devices (%s)", dir_path);
    }
    int found = -ENOENT;
    struct dirent *entry;
    while ((entry = readdir(dir)) != NULL) {
        int index = device_index(entry->d_name);
        if (index < 0) {
            continue;
        }
        char path[4400];
        snprintf(path, sizeof path, "%s/%s/name", dir_path, entry->d_name);
        FILE *file = fopen(path, "re");
        if (file == NULL) {
            continue;
        }
        char text[128];
        int got = fgets(text, sizeof text, file) != NULL;
        fclose(file);
        if (!got) {
            continue;
        }
        text[strcspn(text, "\n")] = '\0';
        /* The lowest index wins should two carry one name. */
        if (strcmp(text, name) == 0 && (found < 0 || index < found)) {
            found = index;
        }
    }
    closedir(dir);
    if (found < 0) {
        return fail(reason, reason_size, ENOENT, "no MTD device named \"%s\" in %s", name,
                    dir_path);
    }
    return found;
}

void mtd_io_device_path(int index, char *path, size_t size) {
    snprintf(path, size, "/dev/mtd%d", index);
}

int mtd_io_open(struct mtd_io *dev, const char *path, uint32_t file_erase_size, int writable) {
    memset(dev, 0, sizeof *dev);
    dev->fd = -1;
    snprintf(dev->path, sizeof dev->path, "%s", path);
    int fd = open(path, (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        return DEV_FAIL(dev, errno, "open of %s", path);
    }
    struct mtd_info_user info;
    if (ioctl(fd, MEMGETINFO, &info) == 0) {
        if (info.erasesize == 0 || info.size % info.erasesize != 0) {
            close(fd);
            return DEV_FAIL(dev, EINVAL, "%s: size %u, erase size %u", path, info.size,
                            info.erasesize);
        }
        dev->size = info.size;
        dev->erase_size = info.erasesize;
    } else {
        int error = errno;
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            return DEV_FAIL(dev, error, "MEMGETINFO on %s", path);
        }
        if (file_erase_size == 0 || (uint64_t)st.st_size % file_erase_size != 0) {
            close(fd);
            return DEV_FAIL(dev, EINVAL, "%s: %lld bytes, not whole blocks of %u", path,
                            (long long)st.st_size, file_erase_size);
        }
        dev->is_file = 1;
        dev->size = (uint64_t)st.st_size;
        dev->erase_size = file_erase_size;
    }
    dev->fd = fd;
    return 0;
}

static int check_range(struct mtd_io *dev, const char *what, uint64_t offset, uint64_t length) {
    if (offset > dev->size || length > dev->size - offset) {
        return DEV_FAIL(dev, EINVAL, "%s of 0x%llx+0x%llx beyond %s (0x%llx bytes)", what,
                        (unsigned long long)offset, (unsigned long long)length, dev->path,
                        (unsigned long long)dev->size);
    }
    return 0;
}

static ssize_t write_at(int fd, void *data, size_t length, off_t offset) {
    return pwrite(fd, data, length, offset);
}

/* The one loop of pread and pwrite: short transfers go on, a signal retries. */
static int transfer(ssize_t (*io)(int, void *, size_t, off_t), int fd, unsigned char *p,
                    size_t length, uint64_t offset, size_t *done) {
    size_t moved = 0;
    int error = 0;
    while (moved < length) {
        ssize_t n = io(fd, p + moved, length - moved, (off_t)(offset + moved));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        moved += (size_t)n;
    }
    if (done != NULL) {
        *done = moved;
    }
    return error;
}

int mtd_io_pread_all(int fd, void *data, size_t length, uint64_t offset, size_t *done) {
    return transfer(pread, fd, data, length, offset, done);
}

int mtd_io_pwrite_all(int fd, const void *data, size_t length, uint64_t offset, size_t *done) {
    /* pwrite only reads the bytes; the cast lets both share the loop. */
    return transfer(write_at, fd, (unsigned char *)(uintptr_t)data, length, offset, done);
}

static int fill_erased(struct mtd_io *dev, uint64_t offset, uint64_t length) {
    unsigned char *erased = malloc(CHUNK);
    if (erased == NULL) {
        return ENOMEM;
    }
    memset(erased, 0xFF, CHUNK);
    int error = 0;
    while (length > 0 && error == 0) {
        size_t n = length < CHUNK ? (size_t)length : CHUNK;
        error = mtd_io_pwrite_all(dev->fd, erased, n, offset, NULL);
        offset += n;
        length -= n;
    }
    free(erased);
    return error;
}

int mtd_io_erase(struct mtd_io *dev, uint64_t offset, uint64_t length) {
    int rc = check_range(dev, "erase", offset, length);
    if (rc != 0) {
        return rc;
    }
    if (offset % dev->erase_size != 0 || length % dev->erase_size != 0) {
        return DEV_FAIL(dev, EINVAL, "erase of 0x%llx+0x%llx on %s: not whole blocks of 0x%x",
                        (unsigned long long)offset, (unsigned long long)length, dev->path,
                        dev->erase_size);
    }
    int error = 0;
    if (dev->is_file) {
        error = fill_erased(dev, offset, length);
    } else {
        /* MEMERASE takes 32-bit offsets; the chips here are far smaller. */
        struct erase_info_user erase = {.start = (uint32_t)offset, .length = (uint32_t)length};
        if (offset + length > UINT32_MAX) {
            error = EFBIG;
        } else if (ioctl(dev->fd, MEMERASE, &erase) != 0) {
            error = errno;
        }
    }
    if (error != 0) {
        return DEV_FAIL(dev, error, "erase of 0x%llx+0x%llx on %s", (unsigned long long)offset,
                        (unsigned long long)length, dev->path);
    }
    return 0;
}

int mtd_io_write(struct mtd_io *dev, uint64_t offset, const void *data, size_t length) {
    int rc = check_range(dev, "write", offset, length);
    if (rc != 0) {
        return rc;
    }
    size_t done = 0;
    int error = mtd_io_pwrite_all(dev->fd, data, length, offset, &done);
    if (error != 0) {
        return DEV_FAIL(dev, error, "write of 0x%llx+0x%zx on %s",
                        (unsigned long long)(offset + done), length - done, dev->path);
    }
    return 0;
}

int mtd_io_read(struct mtd_io *dev, uint64_t offset, void *data, size_t length) {
    int rc = check_range(dev, "read", offset, length);
    if (rc != 0) {
        return rc;
    }
    size_t done = 0;
    int error = mtd_io_pread_all(dev->fd, data, length, offset, &done);
    if (error != 0) {
        return DEV_FAIL(dev, error, "read of 0x%llx+0x%zx on %s",
                        (unsigned long long)(offset + done), length - done, dev->path);
    }
    return 0;
}

int mtd_io_compare(struct mtd_io *dev, uint64_t offset, const void *expect, uint64_t length,
                   uint64_t *mismatch) {
    int rc = check_range(dev, "compare", offset, length);
    if (rc != 0) {
        return rc;
    }
    unsigned char *buffer = malloc(CHUNK);
    if (buffer == NULL) {
        return DEV_FAIL(dev, ENOMEM, "compare on %s", dev->path);
    }
    const unsigned char *want = expect;
    for (uint64_t done = 0; done < length;) {
        size_t n = length - done < CHUNK ? (size_t)(length - done) : CHUNK;
        rc = mtd_io_read(dev, offset + done, buffer, n);
        if (rc != 0) {
            break;
        }
        for (size_t i = 0; i < n; ++i) {
            unsigned char w = want != NULL ? want[done + i] : 0xFF;
            if (buffer[i] != w) {
                uint64_t at = offset + done + i;
                if (mismatch != NULL) {
                    *mismatch = at;
                }
                rc = fail(dev->reason, sizeof dev->reason, EBADMSG,
                          "%s differs at 0x%llx (0x%02x, not 0x%02x)", dev->path,
                          (unsigned long long)at, buffer[i], w);
                break;
            }
        }
        if (rc != 0) {
            break;
        }
        done += n;
    }
    free(buffer);
    return rc;
}

uint64_t mtd_io_round_up(const struct mtd_io *dev, uint64_t length) {
    return (length + dev->erase_size - 1) / dev->erase_size * dev->erase_size;
}

int mtd_io_program(struct mtd_io *dev, uint64_t offset, const void *data, size_t length) {
    int rc = check_range(dev, "program", offset, mtd_io_round_up(dev, length));
    if (rc == 0) {
        rc = mtd_io_erase(dev, offset, mtd_io_round_up(dev, length));
    }
    if (rc == 0) {
        rc = mtd_io_write(dev, offset, data, length);
    }
    if (rc == 0) {
        rc = mtd_io_compare(dev, offset, data, length, NULL);
    }
    return rc;
}

void mtd_io_close(struct mtd_io *dev) {
    if (dev->fd >= 0) {
        close(dev->fd);
    }
    dev->fd = -1;
}
