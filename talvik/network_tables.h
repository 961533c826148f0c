// Reading the kernel tables under /proc/net. Each function opens, reads and
// closes its file; the path is a parameter so fixtures can stand in.
#ifndef TALVIK_NETWORK_TABLES_H
#define TALVIK_NETWORK_TABLES_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <type_traits>

#include "network_parse.h"

namespace talvik::net {

constexpr const char *kRoutePath = "/proc/net/route";
constexpr const char *kIpv6RoutePath = "/proc/net/ipv6_route";
constexpr const char *kIfInet6Path = "/proc/net/if_inet6";
constexpr const char *kDevPath = "/proc/net/dev";

// Whole lines of a file through one large buffer. The tables are consistent
// per line only, so a line is never split: one longer than the buffer comes
// out as its head and the rest of it is dropped.
class LineReader {
  public:
    static constexpr size_t kDefaultBuffer = 64 * 1024;

    explicit LineReader(const char *path, size_t buffer_size = kDefaultBuffer);
    ~LineReader();
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    bool opened() const { return fd_ >= 0 && buffer_ != nullptr; }
    // errno of a failed open (0 when the failure was the buffer).
    int openError() const { return open_error_; }
    // The next line without its line end; false at the end of the file or
    // on a read error. The view lives until the next call.
    bool next(std::string_view &line);
    bool failed() const { return failed_; }
    // Reads and drops `count` lines.
    void skip(int count);

  private:
    int fd_ = -1;
    int open_error_ = 0;
    char *buffer_ = nullptr;
    size_t size_ = 0;
    size_t start_ = 0;
    size_t end_ = 0;
    bool eof_ = false;
    bool failed_ = false;
    bool dropping_ = false;
};

// An array of plain records that grows by one record at a time, with the
// failure to grow reported rather than thrown.
template <typename T>
class RecordArray {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    RecordArray() = default;
    ~RecordArray() { std::free(items_); }
    RecordArray(const RecordArray &) = delete;
    RecordArray &operator=(const RecordArray &) = delete;

    // A new zeroed record at the end, or nullptr when memory ran out.
    T *grow() {
        void *bigger = std::realloc(static_cast<void *>(items_), (count_ + 1) * sizeof(T));
        if (bigger == nullptr) {
            return nullptr;
        }
        items_ = static_cast<T *>(bigger);
        items_[count_] = T{};
        return &items_[count_++];
    }
    size_t size() const { return count_; }
    const T &operator[](size_t i) const { return items_[i]; }

  private:
    T *items_ = nullptr;
    size_t count_ = 0;
};

enum class TableStatus { kOk, kOpenFailed, kReadFailed, kNoMemory, kBadAddress };

// The gateway of the first IPv4 default route of `device`; `text` is empty
// when the table has none.
TableStatus findIpv4Gateway(const char *path, std::string_view device, char (&text)[kIpv4TextSize]);

// The next hop of the last link-local IPv6 default route of `device`, in
// canonical form; `text` is empty when the table has none.
TableStatus findIpv6Gateway(const char *path, std::string_view device, char (&text)[kIpv6TextSize]);

struct Ipv6AddressRecord {
    char address[kIpv6TextSize];
    char scope[9];
    int32_t prefix_length;
};

// The IPv6 addresses of `device` in file order. Logs its failures.
TableStatus listIpv6Addresses(const char *path, std::string_view device,
                              RecordArray<Ipv6AddressRecord> &out);

TableStatus hasIpv6Address(const char *path, std::string_view device, bool &found);

struct InterfaceName {
    char name[kIfNameMax + 1];
};

// One entry for every interface line of /proc/net/dev, in file order.
TableStatus listInterfaces(const char *path, RecordArray<InterfaceName> &out);

enum class PortState { kFree, kInUse, kUnreadable };

// Whether any socket of one table has `port` as its local port. A table
// that does not exist holds no socket.
PortState scanPortTable(const char *path, uint16_t port);

}  // namespace talvik::net

#endif
