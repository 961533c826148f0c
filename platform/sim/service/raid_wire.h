// Little-endian field access for the RAID payloads, byte by byte. Readers
// work on the request payload only (the first `length` bytes), so a short
// request can never make the service read what the client did not send.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace simd::raid {

class Payload {
  public:
    explicit Payload(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }
    bool has(std::size_t offset, std::size_t width) const {
        return offset <= bytes_.size() && width <= bytes_.size() - offset;
    }

    std::optional<uint8_t> u8(std::size_t offset) const {
        if (!has(offset, 1)) return std::nullopt;
        return bytes_[offset];
    }
    std::optional<uint16_t> u16(std::size_t offset) const {
        if (!has(offset, 2)) return std::nullopt;
        return static_cast<uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
    }
    std::optional<uint32_t> u32(std::size_t offset) const {
        if (!has(offset, 4)) return std::nullopt;
        uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(bytes_[offset + i]) << (8 * i);
        return v;
    }
    std::optional<uint64_t> u64(std::size_t offset) const {
        if (!has(offset, 8)) return std::nullopt;
        uint64_t v = 0;
        for (std::size_t i = 0; i < 8; ++i)
            v |= static_cast<uint64_t>(bytes_[offset + i]) << (8 * i);
        return v;
    }
    // Text that ends at its first zero byte or at the end of its field.
    std::optional<std::string> text(std::size_t offset, std::size_t width) const {
        if (!has(offset, width)) return std::nullopt;
        auto field = bytes_.subspan(offset, width);
        auto end = std::find(field.begin(), field.end(), uint8_t{0});
        return std::string(field.begin(), end);
    }

  private:
    std::span<const uint8_t> bytes_;
};

// Writer over the response payload; the offsets used by the handler are
// fixed and far inside the 65538 bytes.
class Out {
  public:
    explicit Out(std::span<uint8_t> bytes) : bytes_(bytes) {}

    void u8(std::size_t offset, uint8_t v) { bytes_[offset] = v; }
    void u16(std::size_t offset, uint16_t v) {
        bytes_[offset] = static_cast<uint8_t>(v);
        bytes_[offset + 1] = static_cast<uint8_t>(v >> 8);
    }
    void u32(std::size_t offset, uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    void u64(std::size_t offset, uint64_t v) {
        for (std::size_t i = 0; i < 8; ++i) bytes_[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // Copies at most `width` bytes; the rest of the field stays zero.
    void text(std::size_t offset, std::size_t width, const std::string &s) {
        std::copy_n(s.begin(), std::min(width, s.size()), bytes_.begin() + offset);
    }

  private:
    std::span<uint8_t> bytes_;
};

}  // namespace simd::raid
