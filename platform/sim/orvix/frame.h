/* Framing between liborvix and the simulated component service.
 *
 * A frame carries one 65548-byte ComponentMessage: an 8-byte frame header
 * ("OVX1", then the body size as a little-endian 32-bit number) and the body,
 * the first `size` bytes of the record, 10 <= size <= 65548. The sender drops
 * trailing zero payload bytes; the receiver fills what was left out with
 * zeros, so both ends hold the same 65548 bytes. Requests and answers use
 * the same framing; a connection may carry any number of exchanges. */
#ifndef ORVIX_SIM_FRAME_H
#define ORVIX_SIM_FRAME_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <platform/records.h>

#define ORVIX_FRAME_HEADER_SIZE 8
#define ORVIX_FRAME_RECORD_SIZE COMPONENT_MESSAGE_SIZE
#define ORVIX_FRAME_RECORD_HEADER COMPONENT_MESSAGE_HEADER_SIZE
#define ORVIX_FRAME_MAX (ORVIX_FRAME_HEADER_SIZE + ORVIX_FRAME_RECORD_SIZE)

static const uint8_t orvix_frame_magic[4] = {'O', 'V', 'X', '1'};

/* Eight bytes from anywhere, without an alignment assumption. */
static inline uint64_t orvix_frame_load64(const uint8_t *bytes) {
    uint64_t word;
    memcpy(&word, bytes, sizeof word);
    return word;
}

/* Bytes of `record` worth sending: the header and the payload up to its last
 * non-zero byte. */
static inline size_t orvix_frame_body_size(const uint8_t *record) {
    size_t size = ORVIX_FRAME_RECORD_SIZE;
    /* Most records are mostly zero: skip them 64 bytes at a time, loading
     * straight from the record (a copy to the stack first costs three times
     * as much). */
    while (size >= ORVIX_FRAME_RECORD_HEADER + 64) {
        const uint8_t *p = record + size - 64;
        uint64_t any = (orvix_frame_load64(p) | orvix_frame_load64(p + 8)) |
                       (orvix_frame_load64(p + 16) | orvix_frame_load64(p + 24)) |
                       (orvix_frame_load64(p + 32) | orvix_frame_load64(p + 40)) |
                       (orvix_frame_load64(p + 48) | orvix_frame_load64(p + 56));
        if (any != 0) {
            break;
        }
        size -= 64;
    }
    while (size > ORVIX_FRAME_RECORD_HEADER && record[size - 1] == 0) {
        --size;
    }
    return size;
}

static inline void orvix_frame_put_header(uint8_t *out, size_t body_size) {
    memcpy(out, orvix_frame_magic, 4);
    out[4] = (uint8_t)(body_size & 0xff);
    out[5] = (uint8_t)((body_size >> 8) & 0xff);
    out[6] = (uint8_t)((body_size >> 16) & 0xff);
    out[7] = (uint8_t)((body_size >> 24) & 0xff);
}

/* Writes the frame of `record` into `out` (ORVIX_FRAME_MAX bytes); returns
 * its total size. */
static inline size_t orvix_frame_encode(const uint8_t *record, uint8_t *out) {
    size_t body = orvix_frame_body_size(record);
    orvix_frame_put_header(out, body);
    memcpy(out + ORVIX_FRAME_HEADER_SIZE, record, body);
    return ORVIX_FRAME_HEADER_SIZE + body;
}

/* Checks a frame header; returns the body size, or 0 when the header is not
 * one of ours or announces an impossible size. */
static inline size_t orvix_frame_check_header(const uint8_t *header) {
    if (memcmp(header, orvix_frame_magic, 4) != 0) {
        return 0;
    }
    uint32_t size = (uint32_t)header[4] | ((uint32_t)header[5] << 8) | ((uint32_t)header[6] << 16) |
                    ((uint32_t)header[7] << 24);
    if (size < ORVIX_FRAME_RECORD_HEADER || size > ORVIX_FRAME_RECORD_SIZE) {
        return 0;
    }
    return size;
}

#endif
