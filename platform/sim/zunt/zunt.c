/* Simulated firmware module header scanning.
 *
 * A firmware module header (FMH) is 32 bytes, little-endian, anywhere in
 * the buffer:
 *   0   8  signature "$ZNTFMH$"
 *   8   1  version major, must be 1
 *   9   1  version minor, any
 *  10   2  header length, must be 32
 *  12   4  module size in bytes (not checked against the buffer)
 *  16  12  module name, zero padded
 *  28   3  reserved
 *  31   1  checksum: the 8-bit sum of all 32 bytes is 0
 * ScanforFMH returns 1 when a whole valid header lies inside the buffer. */
#define _GNU_SOURCE
#include <string.h>

#include <platform/zunt.h>

#define FMH_SIZE 32
static const unsigned char fmh_signature[8] = {'$', 'Z', 'N', 'T', 'F', 'M', 'H', '$'};

static int header_valid(const unsigned char *h) {
    if (h[8] != 1 || (h[10] | h[11] << 8) != FMH_SIZE) {
        return 0;
    }
    unsigned sum = 0;
    for (int i = 0; i < FMH_SIZE; ++i) {
        sum += h[i];
    }
    return (sum & 0xFF) == 0;
}

int ScanforFMH(unsigned char *buffer, unsigned long length) {
    if (buffer == NULL || length < FMH_SIZE) {
        return 0;
    }
    const unsigned char *at = buffer;
    const unsigned char *end = buffer + length;
    while ((size_t)(end - at) >= FMH_SIZE) {
        const unsigned char *hit =
            memmem(at, (size_t)(end - at) - (FMH_SIZE - sizeof fmh_signature), fmh_signature,
                   sizeof fmh_signature);
        if (hit == NULL) {
            return 0;
        }
        if (header_valid(hit)) {
            return 1;
        }
        at = hit + 1;
    }
    return 0;
}
