// Pure decoding of the kernel's /proc/net tables and of the interface and
// ethtool request records. No I/O here: every function takes plain bytes.
#ifndef TALVIK_NETWORK_PARSE_H
#define TALVIK_NETWORK_PARSE_H

#include <net/if.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace talvik::net {

// Text sizes with their terminating zero.
constexpr size_t kIpv4TextSize = 16;
constexpr size_t kIpv6TextSize = 46;
constexpr size_t kHwAddrTextSize = 18;
constexpr size_t kIfNameMax = IFNAMSIZ - 1;
// Longest address field of ipv6_route that is looked at.
constexpr size_t kIpv6RouteFieldMax = kIpv6TextSize - 1;

// The next field separated by blanks (the separators of scanf's %s);
// empty at the end of the text.
std::string_view nextField(std::string_view &rest);

// 1 to max_digits hexadecimal digits and nothing else.
std::optional<uint32_t> parseHex(std::string_view text, size_t max_digits = 8);

// One line of /proc/net/route (after the header).
struct Ipv4Route {
    std::string_view device;
    uint32_t destination;
    uint32_t gateway;  // as the kernel holds it: network order in memory
};
std::optional<Ipv4Route> parseIpv4Route(std::string_view line);

// One line of /proc/net/ipv6_route.
struct Ipv6Route {
    std::string_view destination;
    uint32_t destination_prefix;
    std::string_view source;
    uint32_t source_prefix;
    std::string_view next_hop;
    uint32_t metric;
    uint32_t refcount;
    uint32_t use;
    uint32_t flags;
    std::string_view device;
};
std::optional<Ipv6Route> parseIpv6Route(std::string_view line);

// 32 hexadecimal digits: an address as the tables print it.
bool isHexAddress(std::string_view text);

// A default route of `device` through a link-local next hop.
bool isLinkLocalDefault(const Ipv6Route &route, std::string_view device);

// One line of /proc/net/if_inet6.
struct Inet6Address {
    std::string_view address;  // 32 characters, eight groups of four
    uint32_t ifindex;
    uint32_t prefix_length;
    uint32_t scope;
    uint32_t flags;
    std::string_view device;
};
// `max_device`: the longest device name read (get_if_ipv6_avail reads 20).
constexpr size_t kIfInet6AvailNameMax = 20;
std::optional<Inet6Address> parseIfInet6(std::string_view line, size_t max_device = kIfNameMax);

// Scope class name of an if_inet6 scope field.
const char *scopeName(uint32_t scope);

// Interface name of a /proc/net/dev line; empty when the line has none.
std::string_view devLineName(std::string_view line);

// Local port of a /proc/net/{tcp,tcp6,udp,udp6} line.
std::optional<uint16_t> localPort(std::string_view line);

// 32 characters written as eight colon-separated groups of four. False
// when the text is not 32 characters long.
bool groupAddress(std::string_view hex32, char (&out)[kIpv6TextSize]);

// The canonical text of an IPv6 address text.
enum class CanonicalResult { kOk, kPtonFailed, kNtopFailed };
CanonicalResult canonical_ipv6(const char *text, char (&out)[kIpv6TextSize]);

// Dotted-decimal text of an IPv4 address held in network order.
void formatIpv4(const unsigned char (&bytes)[4], char (&out)[kIpv4TextSize]);
// Same, for the number the kernel tables print (its memory bytes in order).
void formatIpv4Word(uint32_t kernel_word, char (&out)[kIpv4TextSize]);

void formatHwAddr(const unsigned char (&bytes)[6], char (&out)[kHwAddrTextSize]);

// Interface request record: all zero, the name cut to kIfNameMax bytes
// (stopping at an embedded zero), the address family word set.
void buildIfreq(struct ifreq &request, std::string_view name, uint16_t family);

// Fields of an answered interface request, read at their byte offsets.
void ifreqHwAddr(const struct ifreq &request, unsigned char (&bytes)[6]);
void ifreqIpv4(const struct ifreq &request, unsigned char (&bytes)[4]);
int32_t ifreqMtu(const struct ifreq &request);

// Ethtool records, byte-exact with the kernel's.
constexpr size_t kEthtoolCmdSize = 44;
constexpr size_t kEthtoolValueSize = 8;
constexpr uint32_t kEthtoolGset = 1;
constexpr uint32_t kEthtoolGlink = 10;

struct alignas(8) EthtoolCmd {
    unsigned char bytes[kEthtoolCmdSize];
};
struct alignas(8) EthtoolValue {
    unsigned char bytes[kEthtoolValueSize];
};

EthtoolCmd makeEthtoolCmd(uint32_t command);
EthtoolValue makeEthtoolValue(uint32_t command);

struct LinkSettings {
    int32_t speed;  // Mb/s; -1 when the kernel does not know it
    uint8_t duplex;
    uint8_t autoneg;
};
LinkSettings decodeEthtoolCmd(const EthtoolCmd &record);
uint32_t decodeEthtoolValue(const EthtoolValue &record);

}  // namespace talvik::net

#endif
