#include "network_tables.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <platform/trova.h>

namespace talvik::net {

namespace {

constexpr const char *kUnit = "network";
constexpr int kLineRealloc = 223;
constexpr int kLinePton = 238;
constexpr int kLineNtop = 244;

template <size_t N>
void copy_text(char (&out)[N], std::string_view text) {
    size_t n = text.size() < N - 1 ? text.size() : N - 1;
    if (n > 0) {
        std::memcpy(out, text.data(), n);
    }
    out[n] = '\0';
}

}  // namespace

LineReader::LineReader(const char *path, size_t buffer_size) : size_(buffer_size) {
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        open_error_ = errno;
        return;
    }
    buffer_ = static_cast<char *>(std::malloc(size_));
}

LineReader::~LineReader() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    std::free(buffer_);
}

bool LineReader::next(std::string_view &line) {
    if (!opened() || failed_) {
        return false;
    }
    for (;;) {
        const void *found = std::memchr(buffer_ + start_, '\n', end_ - start_);
        if (found != nullptr) {
            size_t length =
                static_cast<size_t>(static_cast<const char *>(found) - buffer_) - start_;
            line = std::string_view(buffer_ + start_, length);
            start_ += length + 1;
            if (dropping_) {
                dropping_ = false;
                continue;
            }
            return true;
        }
        if (eof_) {
            if (start_ < end_ && !dropping_) {
                line = std::string_view(buffer_ + start_, end_ - start_);
                start_ = end_;
                return true;
            }
            start_ = end_;
            return false;
        }
        if (start_ > 0) {
            std::memmove(buffer_, buffer_ + start_, end_ - start_);
            end_ -= start_;
            start_ = 0;
        }
        if (end_ == size_) {
            // A line longer than the buffer: its head is the record.
            start_ = end_ = 0;
            if (!dropping_) {
                dropping_ = true;
                line = std::string_view(buffer_, size_);
                return true;
            }
        }
        ssize_t n = ::read(fd_, buffer_ + end_, size_ - end_);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            failed_ = true;
            return false;
        }
        if (n == 0) {
            eof_ = true;
        } else {
            end_ += static_cast<size_t>(n);
        }
    }
}

void LineReader::skip(int count) {
    std::string_view ignored;
    for (int i = 0; i < count && next(ignored); ++i) {
    }
}

TableStatus find_ipv4_gateway(const char *path, std::string_view device,
                              char (&text)[kIpv4TextSize]) {
    text[0] = '\0';
    LineReader reader(path);
    if (!reader.opened()) {
        return TableStatus::kOpenFailed;
    }
    reader.skip(1);
    std::string_view line;
    while (reader.next(line)) {
        std::optional<Ipv4Route> route = parse_ipv4_route(line);
        if (route && route->destination == 0 && route->device == device) {
            format_ipv4_word(route->gateway, text);
            return TableStatus::kOk;
        }
    }
    return reader.failed() ? TableStatus::kReadFailed : TableStatus::kOk;
}

TableStatus find_ipv6_gateway(const char *path, std::string_view device,
                              char (&text)[kIpv6TextSize]) {
    text[0] = '\0';
    LineReader reader(path);
    if (!reader.opened()) {
        return TableStatus::kOpenFailed;
    }
    std::string_view line;
    while (reader.next(line)) {
        std::optional<Ipv6Route> route = parse_ipv6_route(line);
        if (!route || !is_link_local_default(*route, device)) {
            continue;
        }
        // A next hop that is not a whole address is not a gateway.
        char grouped[kIpv6TextSize];
        char canonical[kIpv6TextSize];
        if (!is_hex_address(route->next_hop) || !group_address(route->next_hop, grouped) ||
            canonical_ipv6(grouped, canonical) != CanonicalResult::kOk) {
            continue;
        }
        // The last one in the file wins.
        std::memcpy(text, canonical, sizeof text);
    }
    if (reader.failed()) {
        text[0] = '\0';
        return TableStatus::kReadFailed;
    }
    return TableStatus::kOk;
}

TableStatus list_ipv6_addresses(const char *path, std::string_view device,
                                RecordArray<Ipv6AddressRecord> &out) {
    LineReader reader(path);
    if (!reader.opened()) {
        return TableStatus::kOpenFailed;
    }
    std::string_view line;
    while (reader.next(line)) {
        std::optional<Inet6Address> entry = parse_if_inet6(line);
        if (!entry || entry->device != device) {
            continue;
        }
        Ipv6AddressRecord *record = out.grow();
        if (record == nullptr) {
            IDBG_LINUXAPP_Runtime_DbgOut(TROVA_LEVEL_TRACE, "[%s:%d]REALLOC failed\n", kUnit,
                                         kLineRealloc);
            return TableStatus::kNoMemory;
        }
        char grouped[kIpv6TextSize];
        group_address(entry->address, grouped);
        switch (canonical_ipv6(grouped, record->address)) {
            case CanonicalResult::kOk:
                break;
            case CanonicalResult::kPtonFailed:
                IDBG_LINUXAPP_Runtime_DbgOut(TROVA_LEVEL_TRACE,
                                             "[%s:%d]inet_pton AF_INET6 error. %s.\n", kUnit,
                                             kLinePton, std::strerror(errno));
                return TableStatus::kBadAddress;
            case CanonicalResult::kNtopFailed:
                IDBG_LINUXAPP_Runtime_DbgOut(TROVA_LEVEL_TRACE,
                                             "[%s:%d]inet_pton AF_INET6 error. %s.\n", kUnit,
                                             kLineNtop, std::strerror(errno));
                return TableStatus::kBadAddress;
        }
        record->prefix_length = static_cast<int32_t>(entry->prefix_length);
        copy_text(record->scope, scope_name(entry->scope));
    }
    return reader.failed() ? TableStatus::kReadFailed : TableStatus::kOk;
}

TableStatus has_ipv6_address(const char *path, std::string_view device, bool &found) {
    found = false;
    LineReader reader(path);
    if (!reader.opened()) {
        return TableStatus::kOpenFailed;
    }
    std::string_view line;
    while (reader.next(line)) {
        std::optional<Inet6Address> entry = parse_if_inet6(line);
        if (entry && entry->device == device) {
            found = true;
            return TableStatus::kOk;
        }
    }
    return reader.failed() ? TableStatus::kReadFailed : TableStatus::kOk;
}

TableStatus list_interfaces(const char *path, RecordArray<InterfaceName> &out) {
    LineReader reader(path);
    if (!reader.opened()) {
        return TableStatus::kOpenFailed;
    }
    reader.skip(2);
    std::string_view line;
    while (reader.next(line)) {
        InterfaceName *entry = out.grow();
        if (entry == nullptr) {
            return TableStatus::kNoMemory;
        }
        copy_text(entry->name, dev_line_name(line));
    }
    return reader.failed() ? TableStatus::kReadFailed : TableStatus::kOk;
}

PortState scan_port_table(const char *path, uint16_t port) {
    LineReader reader(path);
    if (!reader.opened()) {
        // A kernel without IPv6 has no tcp6/udp6 table: no socket there.
        return reader.open_error() == ENOENT ? PortState::kFree : PortState::kUnreadable;
    }
    reader.skip(1);
    std::string_view line;
    while (reader.next(line)) {
        std::optional<uint16_t> local = local_port(line);
        if (local && *local == port) {
            return PortState::kInUse;
        }
    }
    return reader.failed() ? PortState::kUnreadable : PortState::kFree;
}

}  // namespace talvik::net
