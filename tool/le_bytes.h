// Little-endian field access, byte by byte, for the wire records of both
// units of orvix-app: right on any host, never a cast of a struct.
#pragma once

#include <cstdint>

// The byte a one-byte field keeps of a 32-bit value.
inline uint8_t low_byte(int32_t value) { return static_cast<uint8_t>(value & 0xFF); }

inline void put_u16(uint8_t *at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

inline void put_u32(uint8_t *at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

inline void put_u64(uint8_t *at, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

inline uint16_t get_u16(const uint8_t *at) {
    return static_cast<uint16_t>(at[0] | (static_cast<uint16_t>(at[1]) << 8));
}

inline uint32_t get_u32(const uint8_t *at) {
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
           (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

inline uint64_t get_u64(const uint8_t *at) {
    return static_cast<uint64_t>(get_u32(at)) | (static_cast<uint64_t>(get_u32(at + 4)) << 32);
}

inline int32_t get_i32(const uint8_t *at) { return static_cast<int32_t>(get_u32(at)); }
