/* POST code snoop access: each call opens the snoop device of one channel,
 * issues one ioctl and closes the device again. No state is kept. */
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>

#include <platform/quarn.h>
#include "log_line.h"

#include "kiwal.h"

#define KIWAL_EXPORT __attribute__((visibility("default")))

/* The driver's ioctls: direction read, argument size 4, type 's'. */
#define SNOOP_READ_PREVIOUS 0x80047300UL
#define SNOOP_READ_CURRENT 0x80047301UL
#define SNOOP_ENABLE_IRQ 0x80047302UL
#define SNOOP_DISABLE_IRQ 0x80047303UL

#define SNOOP_CODES_MAX 1024
#define SNOOP_OPEN_FLAGS 2 /* read and write */

static const char kUnit[] = "kiwal";

/* The unit's log lines (kept byte for byte): the line number each reports,
 * its level and text. */
#define KIWAL_OPEN_CODES_LOG \
    LOG_LINE_ROW(65, TROVA_LEVEL_TRACE, "[%s:%d]opening gpio device failed tooohhoo \n")
#define KIWAL_OPEN_IRQ_LOG \
    LOG_LINE_ROW(189, TROVA_LEVEL_TRACE, "[%s:%d]opening snoop device failed \n")

static int OpenSnoop(int channel) {
    char path[32];
    snprintf(path, sizeof path, "/dev/snoop%d", channel);
    return sigwrap_open(path, SNOOP_OPEN_FLAGS);
}

static int ReadBiosCodes(unsigned long request, unsigned char *buffer, int capacity, int channel) {
    /* A negative capacity would start the copy past the end of the
     * driver's buffer; refuse it before the device is touched. */
    if (capacity < 0) {
        return -1;
    }
    int fd = OpenSnoop(channel);
    if (fd < 0) {
        LOG_LINE_EMIT(kUnit, KIWAL_OPEN_CODES_LOG);
        return -1;
    }
    unsigned char codes[SNOOP_CODES_MAX];
    /* The driver may fill fewer bytes than it counts; what it leaves must
     * read as zero, not as an earlier call's stack. */
    memset(codes, 0, sizeof codes);
    int n = ioctl(fd, request, codes);
    if (n < 0) {
        sigwrap_close(fd);
        return -1;
    }
    int m = n < SNOOP_CODES_MAX ? n : SNOOP_CODES_MAX;
    /* A short buffer gets the newest codes, the end of the list; a buffer
     * at least as large as the list gets all of it. */
    int take = m < capacity ? m : capacity;
    if (take > 0) {
        memcpy(buffer, codes + (m - take), (size_t)take);
    }
    sigwrap_close(fd);
    return take;
}

static int EnableDisableSnoopIRQ(unsigned long request, int channel) {
    int fd = OpenSnoop(channel);
    if (fd < 0) {
        LOG_LINE_EMIT(kUnit, KIWAL_OPEN_IRQ_LOG);
        return -1;
    }
    int result = ioctl(fd, request, channel);
    sigwrap_close(fd);
    return result;
}

KIWAL_EXPORT int ReadCurrentBiosCode(unsigned char *buffer, int capacity) {
    return ReadBiosCodes(SNOOP_READ_CURRENT, buffer, capacity, 0);
}

KIWAL_EXPORT int ReadCurrentBiosCodeByCh(unsigned char *buffer, int capacity, int channel) {
    return ReadBiosCodes(SNOOP_READ_CURRENT, buffer, capacity, channel);
}

KIWAL_EXPORT int ReadPreviousBiosCode(unsigned char *buffer, int capacity) {
    return ReadBiosCodes(SNOOP_READ_PREVIOUS, buffer, capacity, 0);
}

KIWAL_EXPORT int ReadPreviousBiosCodeByCh(unsigned char *buffer, int capacity, int channel) {
    return ReadBiosCodes(SNOOP_READ_PREVIOUS, buffer, capacity, channel);
}

KIWAL_EXPORT int EnableSnoopIRQ(int channel) {
    return EnableDisableSnoopIRQ(SNOOP_ENABLE_IRQ, channel);
}

KIWAL_EXPORT int DisableSnoopIRQ(int channel) {
    return EnableDisableSnoopIRQ(SNOOP_DISABLE_IRQ, channel);
}
