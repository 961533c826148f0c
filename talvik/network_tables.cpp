/*
 * Answers questions about gateways, addresses, interfaces and ports from line-based kernel tables.
 * Each lookup makes its own LineReader, skips header lines where it expects them, passes the rest
 * one by one to the network_parse.h parsers and writes matches to the caller's storage. Because
 * next() returns false both at the end of the file and on a read error, a lookup whose loop runs
 * out must ask failed() before it reports success.
 */
#include "network_tables.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log_line.h"

namespace talvik::net {

namespace {

constexpr const char *kUnit = "network";

// ---- log catalogue ----
constexpr LogRow<> kReallocLog{223, TROVA_LEVEL_TRACE, "[%s:%d]REALLOC failed\n"};
constexpr LogRow<const char *> kPtonLog{238, TROVA_LEVEL_TRACE,
                                        "[%s:%d]inet_pton AF_INET6 error. %s.\n"};
constexpr LogRow<const char *> kNtopLog{244, TROVA_LEVEL_TRACE,
                                        "[%s:%d]inet_pton AF_INET6 error. %s.\n"};

// Cuts text to N - 1 bytes and always terminates it, so a nine-byte scope field holds at most
// eight characters.
template <size_t N>
void copyText(char (&out)[N], std::string_view text) {
    size_t n = text.size() < N - 1 ? text.size() : N - 1;
    // An empty string_view may carry a null data pointer, which memcpy must not be given even for
    // zero bytes.
    if (n > 0) {
        std::memcpy(out, text.data(), n);
    }
    out[n] = '\0';
}

}  // namespace

LineReader::LineReader(const char *path, size_t buffer_size) : size_(buffer_size) {
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        // Saved at once, since later calls may overwrite errno; scanPortTable needs it to tell a
        // missing table from an unreadable one.
        open_error_ = errno;
        return;
    }
    // If this fails, opened() is false while openError() stays 0, so the lookups report
    // kOpenFailed rather than kNoMemory.
    buffer_ = static_cast<char *>(std::malloc(size_));
}

LineReader::~LineReader() {
    // Tests the descriptor and not opened(), because the file may be open although the buffer
    // allocation failed.
    if (fd_ >= 0) {
        ::close(fd_);
    }
    std::free(buffer_);
}

// Unread bytes lie in [start_, end_) of the buffer. Each pass looks for a line end there and reads
// more only when none is found. With a 64-byte buffer, a 100-byte line comes out as its first 64
// bytes, and the next call discards the other 36 before it returns the following line.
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
            // This line end closes an overlong line whose head was already handed out, so the
            // piece before it is no record.
            if (dropping_) {
                dropping_ = false;
                continue;
            }
            return true;
        }
        if (eof_) {
            // A last line without a line end still counts, unless it is the tail of an overlong
            // one.
            if (start_ < end_ && !dropping_) {
                line = std::string_view(buffer_ + start_, end_ - start_);
                start_ = end_;
                return true;
            }
            start_ = end_;
            return false;
        }
        // Moves the partial line to the front to make room for the read. This overwrites the bytes
        // behind the view returned earlier.
        if (start_ > 0) {
            std::memmove(buffer_, buffer_ + start_, end_ - start_);
            end_ -= start_;
            start_ = 0;
        }
        if (end_ == size_) {
            // A line longer than the buffer: its head is the record.
            start_ = end_ = 0;
            // Only the first full buffer of an overlong line is returned. Later ones fall through
            // to the read, which reuses the emptied buffer.
            if (!dropping_) {
                dropping_ = true;
                line = std::string_view(buffer_, size_);
                return true;
            }
        }
        // There is always room here, so a result of 0 means end of file and not a zero-length
        // request.
        ssize_t n = ::read(fd_, buffer_ + end_, size_ - end_);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // The flag is permanent: later calls return false at once, and a partial line still in
            // the buffer is never delivered.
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

// Stops early when the lines run out. An overlong line counts once, as its tail is dropped by the
// following next().
void LineReader::skip(int count) {
    std::string_view ignored;
    for (int i = 0; i < count && next(ignored); ++i) {
    }
}

TableStatus findIpv4Gateway(const char *path, std::string_view device,
                            char (&text)[kIpv4TextSize]) {
    text[0] = '\0';
    LineReader reader(path);
    if (!reader.opened()) {
        return TableStatus::kOpenFailed;
    }
    reader.skip(1);
    std::string_view line;
    while (reader.next(line)) {
        std::optional<Ipv4Route> route = parseIpv4Route(line);
        // Destination 0 marks the default route. The first match ends the search, so a read error
        // further on cannot affect the result.
        if (route && route->destination == 0 && route->device == device) {
            formatIpv4Word(route->gateway, text);
            return TableStatus::kOk;
        }
    }
    return reader.failed() ? TableStatus::kReadFailed : TableStatus::kOk;
}

TableStatus findIpv6Gateway(const char *path, std::string_view device,
                            char (&text)[kIpv6TextSize]) {
    text[0] = '\0';
    LineReader reader(path);
    if (!reader.opened()) {
        return TableStatus::kOpenFailed;
    }
    std::string_view line;
    while (reader.next(line)) {
        std::optional<Ipv6Route> route = parseIpv6Route(line);
        if (!route || !isLinkLocalDefault(*route, device)) {
            continue;
        }
        // A next hop that is not a whole address is not a gateway.
        char grouped[kIpv6TextSize];
        char canonical[kIpv6TextSize];
        if (!isHexAddress(route->next_hop) || !groupAddress(route->next_hop, grouped) ||
            canonical_ipv6(grouped, canonical) != CanonicalResult::kOk) {
            continue;
        }
        // The last one in the file wins.
        std::memcpy(text, canonical, sizeof text);
    }
    // An earlier match may already be in text, but a later line could have replaced it, so an
    // incomplete scan gives no gateway.
    if (reader.failed()) {
        text[0] = '\0';
        return TableStatus::kReadFailed;
    }
    return TableStatus::kOk;
}

TableStatus listIpv6Addresses(const char *path, std::string_view device,
                              RecordArray<Ipv6AddressRecord> &out) {
    LineReader reader(path);
    if (!reader.opened()) {
        return TableStatus::kOpenFailed;
    }
    std::string_view line;
    while (reader.next(line)) {
        std::optional<Inet6Address> entry = parseIfInet6(line);
        if (!entry || entry->device != device) {
            continue;
        }
        // The record joins the list before its address is converted, so after kBadAddress the
        // caller's list still includes the unfinished entry.
        Ipv6AddressRecord *record = out.grow();
        if (record == nullptr) {
            emit_log(kUnit, kReallocLog);
            return TableStatus::kNoMemory;
        }
        char grouped[kIpv6TextSize];
        groupAddress(entry->address, grouped);
        switch (canonical_ipv6(grouped, record->address)) {
            case CanonicalResult::kOk:
                break;
            case CanonicalResult::kPtonFailed:
                emit_log(kUnit, kPtonLog, std::strerror(errno));
                return TableStatus::kBadAddress;
            case CanonicalResult::kNtopFailed:
                emit_log(kUnit, kNtopLog, std::strerror(errno));
                return TableStatus::kBadAddress;
        }
        record->prefix_length = static_cast<int32_t>(entry->prefix_length);
        copyText(record->scope, scopeName(entry->scope));
    }
    return reader.failed() ? TableStatus::kReadFailed : TableStatus::kOk;
}

// Stops at the first match and leaves found false on failure. It passes its own name limit to
// parseIfInet6, where listIpv6Addresses relies on the default.
TableStatus hasIpv6Address(const char *path, std::string_view device, bool &found) {
    found = false;
    LineReader reader(path);
    if (!reader.opened()) {
        return TableStatus::kOpenFailed;
    }
    std::string_view line;
    while (reader.next(line)) {
        std::optional<Inet6Address> entry = parseIfInet6(line, kIfInet6AvailNameMax);
        if (entry && entry->device == device) {
            found = true;
            return TableStatus::kOk;
        }
    }
    return reader.failed() ? TableStatus::kReadFailed : TableStatus::kOk;
}

TableStatus listInterfaces(const char *path, RecordArray<InterfaceName> &out) {
    LineReader reader(path);
    if (!reader.opened()) {
        return TableStatus::kOpenFailed;
    }
    // /proc/net/dev begins with two heading lines, which would otherwise be listed as interfaces.
    reader.skip(2);
    std::string_view line;
    while (reader.next(line)) {
        InterfaceName *entry = out.grow();
        if (entry == nullptr) {
            return TableStatus::kNoMemory;
        }
        copyText(entry->name, devLineName(line));
    }
    return reader.failed() ? TableStatus::kReadFailed : TableStatus::kOk;
}

// A match wins at once; kFree needs a scan that reached the end, so a read error is never taken
// for a free port.
PortState scanPortTable(const char *path, uint16_t port) {
    LineReader reader(path);
    if (!reader.opened()) {
        // A kernel without IPv6 has no tcp6/udp6 table: no socket there.
        return reader.openError() == ENOENT ? PortState::kFree : PortState::kUnreadable;
    }
    reader.skip(1);
    std::string_view line;
    while (reader.next(line)) {
        std::optional<uint16_t> local = localPort(line);
        if (local && *local == port) {
            return PortState::kInUse;
        }
    }
    return reader.failed() ? PortState::kUnreadable : PortState::kFree;
}

}  // namespace talvik::net
