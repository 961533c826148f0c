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

#include <le_bytes.h>
#include <platform/records.h>

#define ORVIX_FRAME_HEADER_SIZE 8
#define ORVIX_FRAME_RECORD_SIZE COMPONENT_MESSAGE_SIZE
#define ORVIX_FRAME_RECORD_HEADER COMPONENT_MESSAGE_HEADER_SIZE
#define ORVIX_FRAME_MAX (ORVIX_FRAME_HEADER_SIZE + ORVIX_FRAME_RECORD_SIZE)

static const uint8_t orvix_frame_magic[4] = {'O', 'V', 'X', '1'};

/* Sixteen bytes from anywhere, without an alignment assumption; the
 * compiler's vector type makes it one load where the target has vectors. */
typedef uint64_t orvix_frame_lanes __attribute__((vector_size(16)));

static inline orvix_frame_lanes orvix_frame_load16(const uint8_t *bytes) {
    orvix_frame_lanes lanes;
    memcpy(&lanes, bytes, sizeof lanes);
    return lanes;
}

#if defined(__x86_64__)
#include <immintrin.h>

/* Where the processor has AVX2, 256 zero bytes per test; returns the size
 * left to look at. */
__attribute__((target("avx2"))) static inline size_t orvix_frame_skip_zeros_avx2(
    const uint8_t *record, size_t size) {
    while (size >= ORVIX_FRAME_RECORD_HEADER + 256) {
        const __m256i *p = (const __m256i *)(record + size - 256);
        __m256i any = _mm256_or_si256(
            _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(p), _mm256_loadu_si256(p + 1)),
                            _mm256_or_si256(_mm256_loadu_si256(p + 2), _mm256_loadu_si256(p + 3))),
            _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(p + 4), _mm256_loadu_si256(p + 5)),
                            _mm256_or_si256(_mm256_loadu_si256(p + 6), _mm256_loadu_si256(p + 7))));
        if (!_mm256_testz_si256(any, any)) {
            break;
        }
        size -= 256;
    }
    return size;
}
#endif

/* Bytes of `record` worth sending, where its first `size` bytes may hold
 * non-zero ones and the rest is known to be zero: the header and the payload
 * up to its last non-zero byte. */
static inline size_t orvix_frame_body_size_within(const uint8_t *record, size_t size) {
    if (size > ORVIX_FRAME_RECORD_SIZE) {
        size = ORVIX_FRAME_RECORD_SIZE;
    }
    if (size < ORVIX_FRAME_RECORD_HEADER) {
        size = ORVIX_FRAME_RECORD_HEADER;
    }
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        size = orvix_frame_skip_zeros_avx2(record, size);
    }
#endif
    /* Most records are mostly zero: skip them 128 bytes at a time, loading
     * straight from the record (a copy to the stack first costs three times
     * as much) and testing once per two cache lines. */
    while (size >= ORVIX_FRAME_RECORD_HEADER + 128) {
        const uint8_t *p = record + size - 128;
        orvix_frame_lanes any = ((orvix_frame_load16(p) | orvix_frame_load16(p + 16)) |
                                 (orvix_frame_load16(p + 32) | orvix_frame_load16(p + 48))) |
                                ((orvix_frame_load16(p + 64) | orvix_frame_load16(p + 80)) |
                                 (orvix_frame_load16(p + 96) | orvix_frame_load16(p + 112)));
        if ((any[0] | any[1]) != 0) {
            break;
        }
        size -= 128;
    }
    while (size > ORVIX_FRAME_RECORD_HEADER && record[size - 1] == 0) {
        --size;
    }
    return size;
}

/* The same for a record nothing is known about. */
static inline size_t orvix_frame_body_size(const uint8_t *record) {
    return orvix_frame_body_size_within(record, ORVIX_FRAME_RECORD_SIZE);
}

/* Makes the bytes of `record` past `body` zero. A kept record's tail mostly
 * is already: looking costs less than writing 64 KiB, and leaves its cache
 * lines clean. */
static inline void orvix_frame_clear_tail(uint8_t *record, size_t body) {
    size_t dirty = orvix_frame_body_size(record);
    if (dirty > body) {
        memset(record + body, 0, dirty - body);
    }
}

static inline void orvix_frame_put_header(uint8_t *out, size_t body_size) {
    memcpy(out, orvix_frame_magic, 4);
    le_put_u32(out + 4, (uint32_t)body_size);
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
    uint32_t size = le_get_u32(header + 4);
    if (size < ORVIX_FRAME_RECORD_HEADER || size > ORVIX_FRAME_RECORD_SIZE) {
        return 0;
    }
    return size;
}

#endif
