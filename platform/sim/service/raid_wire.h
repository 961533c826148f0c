// Little-endian field access for the RAID payloads, byte by byte. Readers
// work on the request payload only (the first `length` bytes), so a short
// request can never make the service read what the client did not send.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <le_bytes.h>
#include <raid_layout.h>

namespace simd::raid {

using raid_layout::Block;
using raid_layout::Field;
using raid_layout::List;

class Payload {
  public:
    explicit Payload(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }
    bool has(std::size_t offset, std::size_t width) const {
        return offset <= bytes_.size() && width <= bytes_.size() - offset;
    }

    bool has(const Field &f) const { return has(f.offset, f.width); }
    // The bytes of a block, as far as the payload reaches.
    Payload block(const Block &b) const {
        return Payload(b.at < bytes_.size() ? bytes_.subspan(b.at) : std::span<const uint8_t>());
    }

    std::optional<uint64_t> number(std::size_t offset, std::size_t width) const {
        if (!has(offset, width)) return std::nullopt;
        return le_get(bytes_.data() + offset, width);
    }
    std::optional<uint64_t> number(const Field &f) const { return number(f.offset, f.width); }
    template <typename T>
    std::optional<T> as(const Field &f) const {
        auto v = number(f);
        if (!v) return std::nullopt;
        return static_cast<T>(*v);
    }
    std::optional<uint8_t> u8(std::size_t offset) const {
        auto v = number(offset, 1);
        if (!v) return std::nullopt;
        return static_cast<uint8_t>(*v);
    }
    std::optional<uint16_t> u16(std::size_t offset) const {
        auto v = number(offset, 2);
        if (!v) return std::nullopt;
        return static_cast<uint16_t>(*v);
    }
    // Text that ends at its first zero byte or at the end of its field.
    std::optional<std::string> text(const Field &f) const {
        if (!has(f)) return std::nullopt;
        auto field = bytes_.subspan(f.offset, f.width);
        auto end = std::find(field.begin(), field.end(), uint8_t{0});
        return std::string(field.begin(), end);
    }

  private:
    std::span<const uint8_t> bytes_;
};

// Writer over the response payload, field by field of raid_layout.h; every
// place it writes is far inside the 65538 bytes.
class RecordWriter {
  public:
    explicit RecordWriter(std::span<uint8_t> bytes) : bytes_(bytes) {}

    // The writer of a block, from its first byte.
    RecordWriter block(const Block &b) const { return RecordWriter(bytes_.subspan(b.at)); }

    void put(const Field &f, uint64_t v) { le_put(&bytes_[f.offset], v, f.width); }
    // Copies at most the field's width; the rest of the field stays zero.
    void put(const Field &f, const std::string &s) {
        std::copy_n(s.begin(), std::min<std::size_t>(f.width, s.size()), bytes_.begin() + f.offset);
    }
    // The count byte and the first `n` ids of a list (n may pass its places).
    template <typename Id>
    void put(const List &l, const std::vector<Id> &ids, std::size_t n) {
        bytes_[l.count] = static_cast<uint8_t>(n);
        for (std::size_t i = 0; i < n; ++i) {
            le_put(&bytes_[l.entry(i)], static_cast<uint64_t>(ids[i]), l.width);
        }
    }

  private:
    std::span<uint8_t> bytes_;
};

}  // namespace simd::raid
