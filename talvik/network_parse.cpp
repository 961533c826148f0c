/*
 * Turns lines of the /proc/net tables into records and packs and unpacks the byte layouts of the
 * ioctl requests. The line parsers share one cursor, a string_view called `rest` or `line`, which
 * nextField shortens with every field, so fields must be read in the order of the table's columns.
 * The text fields of a parsed record point into the caller's line and are valid only as long as it
 * is. Malformed input gives an empty optional, an empty view or false. The request helpers work in
 * pairs: a build or make function before the ioctl, a reading function after it succeeded.
 */
#include "network_parse.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

namespace talvik::net {

namespace {

// A fixed set, so the result does not depend on the locale, and a byte above 0x7F is never a
// blank.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// -1 marks a character that is no digit; callers test for a negative value before they use the
// result.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

void skipBlanks(std::string_view &rest) {
    size_t i = 0;
    while (i < rest.size() && isBlank(rest[i])) {
        ++i;
    }
    rest.remove_prefix(i);
}

// A device name as the tables print it: 1 to `max` characters (15 unless
// a reader asks for more).
bool deviceField(std::string_view &rest, std::string_view &out, size_t max = kIfNameMax) {
    out = nextField(rest);
    // A name that is too long is refused, not cut, so it can never match another interface by its
    // first characters. The field has been consumed either way.
    return !out.empty() && out.size() <= max;
}

// Moves the cursor past the field even when it is not a number; `out` changes only on success.
bool hexField(std::string_view &rest, uint32_t &out) {
    std::optional<uint32_t> value = parseHex(nextField(rest));
    if (!value) {
        return false;
    }
    out = *value;
    return true;
}

}  // namespace

// Leaves the cursor on the blank after the field: "  eth0 0001" yields "eth0" and keeps " 0001".
// The result is a view into the same text, not a copy.
std::string_view nextField(std::string_view &rest) {
    skipBlanks(rest);
    size_t end = 0;
    while (end < rest.size() && !isBlank(rest[end])) {
        ++end;
    }
    std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end);
    return field;
}

std::optional<uint32_t> parseHex(std::string_view text, size_t max_digits) {
    // Eight digits fill 32 bits, so a larger max_digits is refused outright and the shift below
    // can never push a digit out.
    if (text.empty() || text.size() > max_digits || max_digits > 8) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (char c : text) {
        int digit = hexValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        // Each digit moves the earlier ones up four bits: "1F" gives 1, then 1 * 16 + 15 = 31. A
        // "0x" prefix is refused, as x is no digit.
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return value;
}

std::optional<Ipv4Route> parseIpv4Route(std::string_view line) {
    Ipv4Route route{};
    // || evaluates from left to right and stops at the first failure, which keeps the reads in
    // column order. Whatever follows the gateway is ignored.
    if (!deviceField(line, route.device) || !hexField(line, route.destination) ||
        !hexField(line, route.gateway)) {
        return std::nullopt;
    }
    return route;
}

std::optional<Ipv6Route> parseIpv6Route(std::string_view line) {
    Ipv6Route route{};
    route.destination = nextField(line);
    // The three address fields are checked for length only, 1 to 45 characters. Whether they
    // consist of hexadecimal digits is the separate question isHexAddress answers.
    if (route.destination.empty() || route.destination.size() > kIpv6RouteFieldMax ||
        !hexField(line, route.destination_prefix)) {
        return std::nullopt;
    }
    route.source = nextField(line);
    if (route.source.empty() || route.source.size() > kIpv6RouteFieldMax ||
        !hexField(line, route.source_prefix)) {
        return std::nullopt;
    }
    route.next_hop = nextField(line);
    if (route.next_hop.empty() || route.next_hop.size() > kIpv6RouteFieldMax) {
        return std::nullopt;
    }
    if (!hexField(line, route.metric) || !hexField(line, route.refcount) ||
        !hexField(line, route.use) || !hexField(line, route.flags) ||
        !deviceField(line, route.device)) {
        return std::nullopt;
    }
    return route;
}

bool isHexAddress(std::string_view text) {
    if (text.size() != 32) {
        return false;
    }
    for (char c : text) {
        if (hexValue(c) < 0) {
            return false;
        }
    }
    return true;
}

// Compares text, not address values: the next hop must begin with lowercase "fe80", as the kernel
// prints it, and the destination must be 32 zeros with prefix length 0.
bool isLinkLocalDefault(const Ipv6Route &route, std::string_view device) {
    return route.next_hop.substr(0, 4) == "fe80" &&
           route.destination == "00000000000000000000000000000000" &&
           route.destination_prefix == 0 && route.device == device;
}

std::optional<Inet6Address> parseIfInet6(std::string_view line, size_t max_device) {
    Inet6Address entry{};
    entry.address = nextField(line);
    if (entry.address.size() != 32) {
        return std::nullopt;
    }
    // These columns are hexadecimal too: a prefix length printed as "40" is 64, and a scope of
    // "20" is what scopeName calls "Link".
    if (!hexField(line, entry.ifindex) || !hexField(line, entry.prefix_length) ||
        !hexField(line, entry.scope) || !hexField(line, entry.flags) ||
        !deviceField(line, entry.device, max_device)) {
        return std::nullopt;
    }
    return entry;
}

const char *scopeName(uint32_t scope) {
    // Only the upper four bits of the low byte choose the name, so 0x20 and 0x25 are both "Link",
    // while a mix such as 0x30 is "Unknown".
    switch (scope & 0xF0) {
        case 0x00:
            return "Global";
        case 0x10:
            return "Host";
        case 0x20:
            return "Link";
        case 0x40:
            return "Site";
        case 0x80:
            return "Compat";
        default:
            return "Unknown";
    }
}

std::string_view devLineName(std::string_view line) {
    size_t start = 0;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) {
        ++start;
    }
    line.remove_prefix(start);
    // The limit includes index 15, where the colon of a 15-character name stands; a longer name
    // yields nothing. "  eth0: 10" gives "eth0", and the heading "Inter-|   Receive" gives nothing
    // because a blank comes before any colon.
    for (size_t i = 0; i < line.size() && i <= kIfNameMax; ++i) {
        if (line[i] == ':') {
            return line.substr(0, i);
        }
        if (static_cast<unsigned char>(line[i]) <= 0x20) {
            return {};
        }
    }
    return {};
}

// Steps over the decimal slot number and the address to reach the port: "0: 0100007F:0016" gives
// 0x0016, which is 22. The address may have any number of digits, so the IPv4 and IPv6 tables
// share this code. The heading line has no leading number and is refused.
std::optional<uint16_t> localPort(std::string_view line) {
    skipBlanks(line);
    size_t i = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
        ++i;
    }
    if (i == 0 || i >= line.size() || line[i] != ':') {
        return std::nullopt;
    }
    line.remove_prefix(i + 1);
    skipBlanks(line);
    i = 0;
    while (i < line.size() && hexValue(line[i]) >= 0) {
        ++i;
    }
    if (i == 0 || i >= line.size() || line[i] != ':') {
        return std::nullopt;
    }
    line.remove_prefix(i + 1);
    i = 0;
    while (i < line.size() && hexValue(line[i]) >= 0) {
        ++i;
    }
    // An empty port or one of more than four digits is refused here, so the cast to 16 bits loses
    // nothing.
    std::optional<uint32_t> port = parseHex(line.substr(0, i), 4);
    if (!port) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(*port);
}

bool groupAddress(std::string_view hex32, char (&out)[kIpv6TextSize]) {
    if (hex32.size() != 32) {
        out[0] = '\0';
        return false;
    }
    // Writes 32 characters, 7 colons and the zero, 40 bytes in all, which fits the 46 of `out`.
    // The characters themselves are not checked.
    size_t pos = 0;
    for (size_t group = 0; group < 8; ++group) {
        if (group > 0) {
            out[pos++] = ':';
        }
        for (size_t k = 0; k < 4; ++k) {
            out[pos++] = hex32[group * 4 + k];
        }
    }
    out[pos] = '\0';
    return true;
}

CanonicalResult canonical_ipv6(const char *text, char (&out)[kIpv6TextSize]) {
    // Cleared first, so `out` holds an empty string after either failure.
    out[0] = '\0';
    struct in6_addr address;
    // Parsing and printing again gives the short form: "fe80:0000:0000:0000:0000:0000:0000:0001"
    // becomes "fe80::1".
    if (inet_pton(AF_INET6, text, &address) <= 0) {
        return CanonicalResult::kPtonFailed;
    }
    if (inet_ntop(AF_INET6, &address, out, sizeof out) == nullptr) {
        out[0] = '\0';
        return CanonicalResult::kNtopFailed;
    }
    return CanonicalResult::kOk;
}

void formatIpv4(const unsigned char (&bytes)[4], char (&out)[kIpv4TextSize]) {
    std::snprintf(out, sizeof out, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
}

void formatIpv4Word(uint32_t kernel_word, char (&out)[kIpv4TextSize]) {
    unsigned char bytes[4];
    // Takes the bytes as they lie in memory; shifting the number instead would depend on the byte
    // order. On a little-endian machine 0x0101A8C0 lies as C0 A8 01 01 and prints as 192.168.1.1.
    std::memcpy(bytes, &kernel_word, sizeof bytes);
    formatIpv4(bytes, out);
}

void formatHwAddr(const unsigned char (&bytes)[6], char (&out)[kHwAddrTextSize]) {
    std::snprintf(out, sizeof out, "%.2X:%.2X:%.2X:%.2X:%.2X:%.2X", bytes[0], bytes[1], bytes[2],
                  bytes[3], bytes[4], bytes[5]);
}

namespace {

// Byte offsets in struct ifreq. The 16-byte name comes first, then a union: a socket address has
// its family at 16 and its data at 18, where an IPv4 one holds a port of two bytes before the
// address at 20. The MTU is a plain integer at the union's start.
constexpr size_t kIfreqFamily = 16;
constexpr size_t kIfreqHwAddr = 18;
constexpr size_t kIfreqIpv4 = 20;
constexpr size_t kIfreqMtu = 16;

static_assert(sizeof(struct ifreq) >= 32, "interface request record");
// All offsets above count from here, so a platform with another layout fails to compile instead of
// reading wrong bytes.
static_assert(offsetof(struct ifreq, ifr_ifru) == 16, "union after the name");

const unsigned char *bytesOf(const struct ifreq &request) {
    return reinterpret_cast<const unsigned char *>(&request);
}

void putU32(unsigned char *at, uint32_t value) { std::memcpy(at, &value, sizeof value); }

uint16_t getU16(const unsigned char *at) {
    uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// memcpy reads the word in host byte order and works at any alignment, which a cast pointer would
// not guarantee.
uint32_t getU32(const unsigned char *at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

}  // namespace

void buildIfreq(struct ifreq &request, std::string_view name, uint16_t family) {
    std::memset(&request, 0, sizeof request);
    size_t length = 0;
    // At most 15 of the name's 16 bytes are filled, so the zero from memset always ends it.
    while (length < name.size() && length < kIfNameMax && name[length] != '\0') {
        ++length;
    }
    auto *bytes = reinterpret_cast<unsigned char *>(&request);
    // An empty view may have a null data pointer, which memcpy must not be given even for length
    // 0.
    if (length > 0) {
        std::memcpy(bytes, name.data(), length);
    }
    std::memcpy(bytes + kIfreqFamily, &family, sizeof family);
}

void ifreqHwAddr(const struct ifreq &request, unsigned char (&bytes)[6]) {
    std::memcpy(bytes, bytesOf(request) + kIfreqHwAddr, sizeof bytes);
}

void ifreqIpv4(const struct ifreq &request, unsigned char (&bytes)[4]) {
    std::memcpy(bytes, bytesOf(request) + kIfreqIpv4, sizeof bytes);
}

// The MTU occupies the bytes where buildIfreq put the family, so it is meaningful only after the
// kernel has answered.
int32_t ifreqMtu(const struct ifreq &request) {
    int32_t mtu;
    std::memcpy(&mtu, bytesOf(request) + kIfreqMtu, sizeof mtu);
    return mtu;
}

// The kernel reads the command from the first word; the remaining bytes start as zero and receive
// the answer.
EthtoolCmd makeEthtoolCmd(uint32_t command) {
    EthtoolCmd record{};
    putU32(record.bytes, command);
    return record;
}

EthtoolValue makeEthtoolValue(uint32_t command) {
    EthtoolValue record{};
    putU32(record.bytes, command);
    return record;
}

LinkSettings decodeEthtoolCmd(const EthtoolCmd &record) {
    const uint32_t low = getU16(record.bytes + 12);
    const uint32_t high = getU16(record.bytes + 28);
    LinkSettings settings{};
    // All 32 bits set is the kernel's unknown speed; as signed it is -1.
    settings.speed = static_cast<int32_t>((high << 16) | low);
    settings.duplex = record.bytes[14];
    settings.autoneg = record.bytes[18];
    return settings;
}

// The answer follows the four-byte command word in the same record.
uint32_t decodeEthtoolValue(const EthtoolValue &record) { return getU32(record.bytes + 4); }

}  // namespace talvik::net
