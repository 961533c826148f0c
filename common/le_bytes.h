/* Little-endian fields of the wire records, byte by byte: right on any host
 * and never a cast of a struct. One set for the C and the C++ code alike. */
#ifndef ORVIX_LE_BYTES_H
#define ORVIX_LE_BYTES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ORVIX_LE_CAST(type, value) static_cast<type>(value)
#else
#define ORVIX_LE_CAST(type, value) ((type)(value))
#endif

/* `width` bytes (at most 8) of `value`, lowest first. */
static inline void le_put(uint8_t *at, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        at[i] = ORVIX_LE_CAST(uint8_t, value >> (8 * i));
    }
}

/* The unsigned value of `width` bytes (at most 8). */
static inline uint64_t le_get(const uint8_t *at, size_t width) {
    uint64_t v = 0;
    for (size_t i = width; i-- > 0;) {
        v = (v << 8) | at[i];
    }
    return v;
}

static inline void le_put_u16(uint8_t *at, uint16_t value) { le_put(at, value, 2); }
static inline void le_put_u32(uint8_t *at, uint32_t value) { le_put(at, value, 4); }
static inline void le_put_u64(uint8_t *at, uint64_t value) { le_put(at, value, 8); }
static inline void le_put_i32(uint8_t *at, int32_t value) {
    le_put(at, ORVIX_LE_CAST(uint32_t, value), 4);
}

static inline uint16_t le_get_u16(const uint8_t *at) {
    return ORVIX_LE_CAST(uint16_t, le_get(at, 2));
}
static inline uint32_t le_get_u32(const uint8_t *at) {
    return ORVIX_LE_CAST(uint32_t, le_get(at, 4));
}
static inline uint64_t le_get_u64(const uint8_t *at) { return le_get(at, 8); }
static inline int32_t le_get_i32(const uint8_t *at) {
    return ORVIX_LE_CAST(int32_t, le_get_u32(at));
}

#endif
