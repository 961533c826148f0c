// The kernel table parsers and readers on fixture text, and the request
// records against the kernel's own record layouts.
#include <arpa/inet.h>
#include <linux/ethtool.h>
#include <netinet/in.h>
#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doubles/recorder.h"
#include "network_parse.h"
#include "network_tables.h"

using namespace talvik::net;

namespace {

// The result is a temporary. A test that uses the path more than once keeps the string in a local,
// because c_str() dies with it.
std::string fixture(const char *name) { return std::string(FIXTURE_DIR) + "/" + name; }

// A file that lives for one test.
class TempFile {
  public:
    // mkstemp writes the unique name over the X characters, so the template must be a writable
    // array. The descriptor is closed here, and readers open the file again by path().
    explicit TempFile(const std::string &contents) {
        char name[] = "/tmp/talvik-net-XXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        path_ = name;
        EXPECT_EQ(write(fd, contents.data(), contents.size()),
                  static_cast<ssize_t>(contents.size()));
        close(fd);
    }
    ~TempFile() { unlink(path_.c_str()); }
    const char *path() const { return path_.c_str(); }

  private:
    std::string path_;
};

// Reads the whole file with the given buffer size. Each view is copied into a string of its own
// before the next call to next(). The loop also ends on a read error, so failed() is checked
// afterwards to tell that from the end of the file.
std::vector<std::string> all_lines(const char *path, size_t buffer) {
    std::vector<std::string> out;
    LineReader reader(path, buffer);
    std::string_view line;
    while (reader.next(line)) {
        out.emplace_back(line);
    }
    EXPECT_FALSE(reader.failed());
    return out;
}

}  // namespace

TEST(ParseHex, AcceptsOnlyPlainHexDigitsWithinTheWidth) {
    // The width is an upper limit on the digits, not an exact count: "0" passes with width 8,
    // while nine digits fail there and five fail with width 4. Signs, a 0x prefix and empty text
    // are refused.
    struct Case {
        const char *text;
        size_t width;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"0", 8, true, 0},
        {"FFFFFFFF", 8, true, 0xFFFFFFFF},
        {"0101a8C0", 8, true, 0x0101A8C0},
        {"100000000", 8, false, 0},
        {"", 8, false, 0},
        {"0x1", 8, false, 0},
        {"12g", 8, false, 0},
        {"-1", 8, false, 0},
        {"12345", 4, false, 0},
        {"1F90", 4, true, 0x1F90},
    };
    for (const Case &c : cases) {
        std::optional<uint32_t> got = parseHex(c.text, c.width);
        EXPECT_EQ(got.has_value(), c.ok) << c.text;
        // A mismatch in has_value() is already reported above, and dereferencing an empty optional
        // would be undefined.
        if (got && c.ok) {
            EXPECT_EQ(*got, c.value) << c.text;
        }
    }
}

TEST(Ipv4RouteLine, KernelLinesAndMalformedOnes) {
    auto route = parseIpv4Route("eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0");
    // ASSERT leaves the test here on failure, since the lines below dereference the result.
    ASSERT_TRUE(route);
    EXPECT_EQ(route->device, "eth0");
    EXPECT_EQ(route->destination, 0u);
    // The word keeps the value of its printed digits. No byte order is applied until the address
    // is formatted.
    EXPECT_EQ(route->gateway, 0x0101A8C0u);

    // The header is refused like any malformed line. A 16-character name is one too many, because
    // IFNAMSIZ is 16 and includes the terminator.
    for (const char *bad : {
             "Iface\tDestination\tGateway \tFlags",   // the header
             "eth0\t00000000",                        // no gateway
             "eth0\tzzzzzzzz\t0101A8C0",              // not hexadecimal
             "abcdefghijklmnop\t00000000\t0101A8C0",  // 16-character name
             "eth0\t000000000\t0101A8C0",             // nine digits
             "",
         }) {
        EXPECT_FALSE(parseIpv4Route(bad)) << bad;
    }
}

TEST(Ipv6RouteLine, FieldsAndTheLinkLocalDefaultTest) {
    // Thirty-two zero digits are the unspecified address, which together with prefix length 0
    // makes a default route.
    const std::string zero(32, '0');
    const std::string line = zero + " 00 " + zero + " 00 fe800000000000000000000000000001 " +
                             "00000400 00000001 00000000 00000003     eth0";
    // Addresses stay as the 32 digits of the line, while metric and flags are read as hexadecimal:
    // 00000400 gives 0x400, which is 1024. The run of spaces before the name counts as one
    // separator.
    auto route = parseIpv6Route(line);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->next_hop, "fe800000000000000000000000000001");
    EXPECT_EQ(route->metric, 0x400u);
    EXPECT_EQ(route->flags, 3u);
    EXPECT_EQ(route->device, "eth0");

    struct Case {
        std::string destination;
        uint32_t prefix;
        std::string next_hop;
        std::string device;
        bool taken;
    } cases[] = {
        {zero, 0, "fe800000000000000000000000000001", "eth0", true},
        {zero, 0, "fe800000000000000000000000000001", "eth1", false},  // other device
        {zero, 0, "fe800000000000000000000000000001", "eth", false},   // whole name only
        {zero, 0, "20010db8000000000000000000000001", "eth0", false},  // global next hop
        {zero, 0, "FE800000000000000000000000000001", "eth0", false},  // case-sensitive
        {zero, 0x40, "fe800000000000000000000000000001", "eth0", false},
        {"20010db8000000000000000000000000", 0, "fe800000000000000000000000000001", "eth0", false},
    };
    // The route itself belongs to eth0 in every case and only the device asked for changes, so
    // "eth" shows that a mere prefix of the name does not match. Metric and flags are not set, and
    // the first case is still taken.
    for (const Case &c : cases) {
        Ipv6Route r{};
        r.destination = c.destination;
        r.destination_prefix = c.prefix;
        r.next_hop = c.next_hop;
        r.device = "eth0";
        EXPECT_EQ(isLinkLocalDefault(r, c.device), c.taken) << c.next_hop << " " << c.device;
    }

    // An address field of more than 45 characters makes the record unusable.
    const std::string long_hop = "fe80" + std::string(60, '0');
    // The next hop here has 4 + 60 = 64 characters.
    EXPECT_FALSE(parseIpv6Route(zero + " 00 " + zero + " 00 " + long_hop +
                                " 00000400 00000001 00000000 00000003 eth0"));
    // This line stops two fields after the next hop, so the flags and the device are absent.
    EXPECT_FALSE(parseIpv6Route(zero + " 00 " + zero + " 00 " +
                                "fe800000000000000000000000000001 00000400 00000001"));
}

TEST(IfInet6Line, FieldsIncludingWideNumbers) {
    // The numeric columns are hexadecimal without a prefix, so the 40 in this line is a prefix
    // length of 64.
    auto entry = parseIfInet6("fe800000000000000211223344556677 02 40 20 80     eth0");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->address, "fe800000000000000211223344556677");
    EXPECT_EQ(entry->prefix_length, 64u);  // hexadecimal 40
    EXPECT_EQ(entry->scope, 0x20u);
    EXPECT_EQ(entry->device, "eth0");

    // Interface indexes above 0xff take three digits; the fields stay aligned.
    entry = parseIfInet6("fec00000000000000000000000000001 100 40 40 200    eth10");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->ifindex, 0x100u);
    EXPECT_EQ(entry->flags, 0x200u);
    EXPECT_EQ(entry->device, "eth10");

    // The address must have exactly 32 characters, so one fewer and one more both fail. The name
    // in the last line has 20 characters, over the limit of 15 for this parser.
    for (const char *bad : {
             "20010db800000000000000000000001 02 40 00 80 eth0",    // 31 characters
             "20010db80000000000000000000000011 02 40 00 80 eth0",  // 33 characters
             "20010db8000000000000000000000001 02 40 00 80",        // no name
             "20010db8000000000000000000000001 02 4x 00 80 eth0",
             "20010db8000000000000000000000001 02 40 00 80 thisnameiswaytoolong",
         }) {
        EXPECT_FALSE(parseIfInet6(bad)) << bad;
    }
}

TEST(ScopeName, ByTheHighNibble) {
    // Only bits 4 to 7 decide. 0x2f is "Link" because the low nibble is dropped, 0x05 is "Global"
    // because that nibble is all it has, and 0x120 is "Link" because higher bits are ignored too.
    struct Case {
        uint32_t scope;
        const char *name;
    } cases[] = {{0x00, "Global"},  {0x10, "Host"},   {0x20, "Link"}, {0x40, "Site"},
                 {0x80, "Compat"},  {0x05, "Global"}, {0x2f, "Link"}, {0x30, "Unknown"},
                 {0xe0, "Unknown"}, {0x120, "Link"}};
    for (const Case &c : cases) {
        EXPECT_STREQ(scopeName(c.scope), c.name) << std::hex << c.scope;
    }
}

TEST(DevLine, NameBeforeTheColon) {
    // An empty name stands for every refused line: no colon, nothing before it, a blank inside the
    // name, or more than 15 characters. Leading spaces and tabs are skipped, and a control
    // character such as 0x7f is kept as part of the name.
    struct Case {
        const char *line;
        const char *name;
    } cases[] = {
        {"    lo: 1234 5 0", "lo"},
        {"eth0:1 2 3", "eth0"},
        {"\t \tbr-lan: 1", "br-lan"},
        {"abcdefghijklmno: 1", "abcdefghijklmno"},  // 15 characters
        {"abcdefghijklmnop: 1", ""},                // 16 characters
        {"a b: 1", ""},
        {"no separator at all", ""},
        {":1 2", ""},
        {"", ""},
        {"eth0\x7f:", "eth0\x7f"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(devLineName(c.line), c.name) << c.line;
    }
}

TEST(PortLine, LocalPortOfEveryTableKind) {
    // The port is the hexadecimal number after the local address, so 0016 is 22 and 0035 is 53.
    // Addresses of 8 and of 32 digits are both read. A fifth port digit makes the line invalid
    // instead of being cut off, and the slot number and the address must both be present.
    struct Case {
        const char *line;
        bool ok;
        uint16_t port;
    } cases[] = {
        {"   0: 00000000:0016 00000000:0000 0A 00000000:00000000 00:00000000", true, 22},
        {"  12: 0100007F:FFFF 00000000:0000 0A", true, 0xFFFF},
        {"   1: 00000000000000000000000000000000:1F90 00000000000000000000000000000000:0000 0A",
         true, 0x1F90},
        {"1: 0100007F:0035 00000000:0000 07", true, 53},
        {"  sl  local_address rem_address   st tx_queue", false, 0},
        {"   0: 0100007F:", false, 0},
        {"   0: 0100007F:12345 00000000:0000", false, 0},
        {"   x: 0100007F:0016 00000000:0000", false, 0},
        {"   0: :0016 00000000:0000", false, 0},
        {"", false, 0},
    };
    for (const Case &c : cases) {
        std::optional<uint16_t> got = localPort(c.line);
        EXPECT_EQ(got.has_value(), c.ok) << c.line;
        if (got && c.ok) {
            EXPECT_EQ(*got, c.port) << c.line;
        }
    }
}

TEST(AddressText, CanonicalFormsAndFailures) {
    char grouped[kIpv6TextSize];
    char canonical[kIpv6TextSize];
    // Grouping puts 7 colons between the 32 digits, which gives 39 characters. ASSERT is used
    // because the buffer has no defined content if grouping fails.
    ASSERT_TRUE(groupAddress("fe800000000000000000000000000001", grouped));
    EXPECT_STREQ(grouped, "fe80:0000:0000:0000:0000:0000:0000:0001");
    EXPECT_EQ(canonical_ipv6(grouped, canonical), CanonicalResult::kOk);
    EXPECT_STREQ(canonical, "fe80::1");

    ASSERT_TRUE(groupAddress("00000000000000000000000000000001", grouped));
    EXPECT_EQ(canonical_ipv6(grouped, canonical), CanonicalResult::kOk);
    EXPECT_STREQ(canonical, "::1");

    EXPECT_FALSE(groupAddress("fe80", grouped));
    // Grouping does not check that the characters are hexadecimal. The bad digits are found only
    // when canonical_ipv6 parses the grouped text.
    ASSERT_TRUE(groupAddress("zz800000000000000000000000000001", grouped));
    EXPECT_EQ(canonical_ipv6(grouped, canonical), CanonicalResult::kPtonFailed);
    // The buffer held "::1" from the step before, so this shows that a failure clears the output.
    EXPECT_STREQ(canonical, "");

    char ipv4[kIpv4TextSize];
    const unsigned char bytes[4] = {255, 255, 255, 0};
    // The bytes are printed in the order they lie in the array, first byte first.
    formatIpv4(bytes, ipv4);
    EXPECT_STREQ(ipv4, "255.255.255.0");
    // The tables print the word as it lies in memory: 0101A8C0 is 192.168.1.1
    // on the little-endian BMC.
    formatIpv4Word(0x0101A8C0, ipv4);
    // The lowest byte of the word, C0, comes first in memory and gives 192, then A8 gives 168,
    // then 01 and 01.
    EXPECT_STREQ(ipv4, "192.168.1.1");

    char hw[kHwAddrTextSize];
    const unsigned char mac[6] = {0x0a, 0x1b, 0x2c, 0xd3, 0xe4, 0xff};
    // Each byte takes two upper-case digits, so 0x0a keeps its leading zero.
    formatHwAddr(mac, hw);
    EXPECT_STREQ(hw, "0A:1B:2C:D3:E4:FF");
}

TEST(InterfaceRequest, NameCutAndFamilyWord) {
    // At most 15 characters are sent, and a longer name is cut rather than refused. The fourth
    // name is built with an explicit length so that it really contains a NUL; the name sent ends
    // there.
    struct Case {
        std::string name;
        std::string sent;
    } cases[] = {
        {"eth0", "eth0"},
        {"abcdefghijklmno", "abcdefghijklmno"},
        {"abcdefghijklmnopqrstu", "abcdefghijklmno"},
        {std::string("et\0h0", 5), "et"},
        {"", ""},
    };
    for (const Case &c : cases) {
        struct ifreq request;
        // The request is filled with a non-zero pattern first, so a byte that buildIfreq leaves
        // unwritten shows up in the checks below.
        std::memset(&request, 0x5a, sizeof request);
        buildIfreq(request, c.name, AF_INET);
        EXPECT_EQ(std::string(request.ifr_name), c.sent);
        EXPECT_EQ(request.ifr_name[IFNAMSIZ - 1], '\0');
        EXPECT_EQ(request.ifr_addr.sa_family, AF_INET);
        const auto *bytes = reinterpret_cast<const unsigned char *>(&request);
        // The name takes bytes 0 to 15 and the family word bytes 16 and 17, so everything from
        // byte 18 on must be zero.
        for (size_t i = 18; i < sizeof request; ++i) {
            EXPECT_EQ(bytes[i], 0) << "byte " << i;
        }
    }

    // Answers are read where the kernel writes them.
    struct ifreq answer;
    buildIfreq(answer, "eth0", 0);
    const unsigned char mac[6] = {1, 2, 3, 4, 5, 6};
    // The address, hardware address and MTU members share one union. Each answer below overwrites
    // the one before, so it has to be read back before the next is stored.
    std::memcpy(answer.ifr_hwaddr.sa_data, mac, sizeof mac);
    unsigned char got[6];
    ifreqHwAddr(answer, got);
    EXPECT_EQ(std::memcmp(got, mac, sizeof mac), 0);

    auto *in = reinterpret_cast<struct sockaddr_in *>(&answer.ifr_addr);
    // htonl puts C0 first in memory, so the first byte read back is 192 on either byte order.
    in->sin_addr.s_addr = htonl(0xC0A80101);
    unsigned char ipv4[4];
    ifreqIpv4(answer, ipv4);
    EXPECT_EQ(ipv4[0], 192);
    EXPECT_EQ(ipv4[3], 1);

    answer.ifr_mtu = 9000;
    EXPECT_EQ(ifreqMtu(answer), 9000);
}

TEST(EthtoolRecords, MatchTheKernelLayout) {
    // Sizes and command numbers are compared with the kernel header at compile time, so a mismatch
    // stops the build instead of failing a test.
    static_assert(sizeof(struct ethtool_cmd) == kEthtoolCmdSize);
    static_assert(sizeof(struct ethtool_value) == kEthtoolValueSize);
    static_assert(ETHTOOL_GSET == kEthtoolGset && ETHTOOL_GLINK == kEthtoolGlink);

    EthtoolCmd command = makeEthtoolCmd(kEthtoolGset);
    struct ethtool_cmd kernel;
    // The record is a plain byte array. Copying it into the kernel structure avoids the alignment
    // and aliasing trouble of a cast.
    std::memcpy(&kernel, command.bytes, sizeof kernel);
    EXPECT_EQ(kernel.cmd, static_cast<uint32_t>(ETHTOOL_GSET));
    EXPECT_EQ(kernel.speed, 0);
    EXPECT_EQ(kernel.speed_hi, 0);

    // The speed is speed_hi as the upper 16 bits and speed as the lower: 0x0001 and 0x86A0 give
    // 0x186A0, which is 100000. With both halves 0xFFFF the word is 0xFFFFFFFF, read as the signed
    // value -1.
    struct Case {
        uint16_t speed;
        uint16_t speed_hi;
        uint8_t duplex;
        uint8_t autoneg;
        int32_t want_speed;
    } cases[] = {
        {1000, 0, DUPLEX_FULL, AUTONEG_ENABLE, 1000},
        {10, 0, DUPLEX_HALF, AUTONEG_DISABLE, 10},
        {0x86A0, 0x0001, DUPLEX_FULL, 1, 100000},  // 100 Gb/s needs speed_hi
        {0xFFFF, 0xFFFF, DUPLEX_UNKNOWN, 1, -1},   // SPEED_UNKNOWN
    };
    for (const Case &c : cases) {
        std::memset(&kernel, 0, sizeof kernel);
        kernel.speed = c.speed;
        kernel.speed_hi = c.speed_hi;
        kernel.duplex = c.duplex;
        kernel.autoneg = c.autoneg;
        kernel.port = 0xEE;  // neighbours of the fields read stay out of them
        kernel.phy_address = 0xEE;
        // The whole record is replaced, so nothing from the previous case carries over.
        std::memcpy(command.bytes, &kernel, sizeof kernel);
        LinkSettings got = decodeEthtoolCmd(command);
        EXPECT_EQ(got.speed, c.want_speed);
        EXPECT_EQ(got.duplex, c.duplex);
        EXPECT_EQ(got.autoneg, c.autoneg);
    }

    EthtoolValue value = makeEthtoolValue(kEthtoolGlink);
    struct ethtool_value link;
    std::memcpy(&link, value.bytes, sizeof link);
    EXPECT_EQ(link.cmd, static_cast<uint32_t>(ETHTOOL_GLINK));
    // Both the highest and the lowest bit are set, which shows that the full 32-bit word comes
    // back and not just a yes or no.
    link.data = 0x80000001u;
    std::memcpy(value.bytes, &link, sizeof link);
    EXPECT_EQ(decodeEthtoolValue(value), 0x80000001u);
}

TEST(LineReader, LongLinesStayOneRecord) {
    const std::string long_line = "first " + std::string(100, 'x') + " tail";
    // The long line has 6 + 100 + 5 = 111 characters. The file also has an empty line, which
    // counts as a record, and a last line without a line end, which counts too.
    TempFile file("short\n" + long_line + "\nafter\n\nlast without end");
    std::vector<std::string> want = {"short", long_line, "after", "", "last without end"};
    EXPECT_EQ(all_lines(file.path(), LineReader::kDefaultBuffer), want);

    // With a buffer smaller than the line, its head is the record and its
    // tail never becomes a record of its own.
    std::vector<std::string> small = all_lines(file.path(), 16);
    // Five records, as with the large buffer. The rest of the long line would otherwise raise this
    // number and shift the indexes below.
    ASSERT_EQ(small.size(), 5u);
    EXPECT_EQ(small[0], "short");
    // Sixteen characters are kept: "first " and ten of the x characters.
    EXPECT_EQ(small[1], long_line.substr(0, 16));
    EXPECT_EQ(small[2], "after");
    // This line has exactly 16 characters, so it fills the buffer and still comes through whole.
    EXPECT_EQ(small[4], "last without end");

    // An empty file has no records at all, not one empty record.
    TempFile empty("");
    EXPECT_TRUE(all_lines(empty.path(), 16).empty());

    // The file is opened by the constructor, which keeps the error number for openError() instead
    // of throwing.
    LineReader missing("/nonexistent/talvik-net");
    EXPECT_FALSE(missing.opened());
    EXPECT_EQ(missing.openError(), ENOENT);
}

TEST(Ipv4Gateway, FirstDefaultRouteOfTheInterface) {
    struct Case {
        const char *device;
        const char *want;
    } cases[] = {
        {"eth0", "192.168.1.1"},  // the first of its two default routes
        {"bond0", "0.0.0.0"},     // a default route without a gateway
        {"eth9", "10.9.9.9"},     // a line longer than a line buffer
        {"eth1", ""},             // no default route
        {"eth5", ""},             // only inside another line
        {"eth2", ""},             // malformed destination
        {"averyveryverylongname", ""},
        {"eth", ""},
    };
    const std::string path = fixture("route.txt");
    for (const Case &c : cases) {
        // The buffer starts with other text, so a device without a route passes only if the
        // function clears it.
        char text[kIpv4TextSize] = "junk";
        EXPECT_EQ(findIpv4Gateway(path.c_str(), c.device, text), TableStatus::kOk);
        EXPECT_STREQ(text, c.want) << c.device;
    }
    char text[kIpv4TextSize];
    EXPECT_EQ(findIpv4Gateway("/nonexistent/route", "eth0", text), TableStatus::kOpenFailed);
}

TEST(Ipv6Gateway, LastLinkLocalDefaultRouteWins) {
    // Where the IPv4 search keeps the first match, this one keeps the last. The result is in the
    // short canonical form, and a device without a matching route gives kOk with empty text.
    struct Case {
        const char *device;
        const char *want;
    } cases[] = {
        {"eth0", "fe80::2"}, {"eth1", ""},        {"eth2", ""}, {"eth3", ""},
        {"eth4", ""},        {"eth5", "fe80::5"}, {"eth6", ""}, {"lo", ""},
    };
    const std::string path = fixture("ipv6_route.txt");
    for (const Case &c : cases) {
        char text[kIpv6TextSize];
        EXPECT_EQ(findIpv6Gateway(path.c_str(), c.device, text), TableStatus::kOk);
        EXPECT_STREQ(text, c.want) << c.device;
    }
    char text[kIpv6TextSize];
    EXPECT_EQ(findIpv6Gateway("/nonexistent/ipv6_route", "eth0", text), TableStatus::kOpenFailed);
}

TEST(Ipv6Addresses, RecordsInFileOrder) {
    const std::string path = fixture("if_inet6.txt");
    RecordArray<Ipv6AddressRecord> list;
    ASSERT_EQ(listIpv6Addresses(path.c_str(), "eth0", list), TableStatus::kOk);
    // The size is asserted before any element is read, because the indexes below depend on it.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_STREQ(list[0].address, "2001:db8::1");
    EXPECT_EQ(list[0].prefix_length, 64);
    EXPECT_STREQ(list[0].scope, "Global");
    EXPECT_STREQ(list[1].address, "fe80::211:2233:4455:6677");
    EXPECT_STREQ(list[1].scope, "Link");
    EXPECT_STREQ(list[2].address, "2001:db8::abc");
    EXPECT_EQ(list[2].prefix_length, 48);
    // A scope without a known name does not drop the record; it is listed as "Unknown".
    EXPECT_STREQ(list[2].scope, "Unknown");

    RecordArray<Ipv6AddressRecord> lo;
    ASSERT_EQ(listIpv6Addresses(path.c_str(), "lo", lo), TableStatus::kOk);
    ASSERT_EQ(lo.size(), 1u);
    EXPECT_STREQ(lo[0].address, "::1");
    EXPECT_EQ(lo[0].prefix_length, 128);
    EXPECT_STREQ(lo[0].scope, "Host");

    RecordArray<Ipv6AddressRecord> site;
    ASSERT_EQ(listIpv6Addresses(path.c_str(), "eth10", site), TableStatus::kOk);
    ASSERT_EQ(site.size(), 1u);
    EXPECT_STREQ(site[0].scope, "Site");

    RecordArray<Ipv6AddressRecord> none;
    EXPECT_EQ(listIpv6Addresses(path.c_str(), "eth7", none), TableStatus::kOk);
    EXPECT_EQ(none.size(), 0u);
    // The listings above, including the one without a match, log nothing. With the log empty here,
    // the single line expected below must come from the bad file.
    EXPECT_TRUE(doubles::take_log_lines().empty());

    RecordArray<Ipv6AddressRecord> bad;
    // An address that cannot be parsed ends in a status of its own and one log line, unlike a
    // device that is simply not there.
    EXPECT_EQ(listIpv6Addresses(fixture("if_inet6_bad.txt").c_str(), "eth9", bad),
              TableStatus::kBadAddress);
    std::vector<std::string> log = doubles::take_log_lines();
    ASSERT_EQ(log.size(), 1u);
    // rfind with position 0 matches only at the start, so this is a prefix test. The rest of the
    // message is left open.
    EXPECT_EQ(log[0].rfind("<135>[network:238]inet_pton AF_INET6 error. ", 0), 0u) << log[0];
    EXPECT_EQ(log[0].back(), '\n');

    RecordArray<Ipv6AddressRecord> missing;
    EXPECT_EQ(listIpv6Addresses("/nonexistent/if_inet6", "eth0", missing),
              TableStatus::kOpenFailed);
}

TEST(Ipv6Available, AnyRecordOfTheInterface) {
    const std::string path = fixture("if_inet6.txt");
    // parseIfInet6 refuses the 20-character name that is found here. "br-lan.vlan1000" is the
    // first 15 characters of the longer name above it, so a comparison that cut names at the usual
    // limit would wrongly match it.
    struct Case {
        const char *device;
        bool found;
    } cases[] = {{"eth0", true},
                 {"lo", true},
                 {"eth10", true},
                 {"eth1", false},
                 // Names of up to 20 characters are read whole here.
                 {"thisnameiswaytoolong", true},
                 {"br-lan.vlan1000.ab", true},
                 {"br-lan.vlan1000", false},
                 {"thisnameiswaytoolong1", false},
                 {"eth", false},
                 {"short", false}};
    for (const Case &c : cases) {
        // The flag starts as the opposite of the expected answer, so a call that leaves it
        // untouched fails.
        bool found = !c.found;
        EXPECT_EQ(hasIpv6Address(path.c_str(), c.device, found), TableStatus::kOk);
        EXPECT_EQ(found, c.found) << c.device;
    }
    bool found = true;
    EXPECT_EQ(hasIpv6Address("/nonexistent/if_inet6", "eth0", found), TableStatus::kOpenFailed);
    // A failed open also sets the flag to false, though it was true before the call.
    EXPECT_FALSE(found);
}

TEST(InterfaceList, EveryLineAfterTheHeadersInOrder) {
    RecordArray<InterfaceName> list;
    // Lines whose name cannot be read stay in the list as empty strings, so there is one entry for
    // each line after the headers.
    ASSERT_EQ(listInterfaces(fixture("dev.txt").c_str(), list), TableStatus::kOk);
    std::vector<std::string> got;
    for (size_t i = 0; i < list.size(); ++i) {
        got.emplace_back(list[i].name);
    }
    // More than ten interfaces all make it; lines without a name give "".
    std::vector<std::string> want = {"lo",   "eth0",   "eth1",   "",      "",
                                     "eth2", "bond0",  "br-lan", "wlan0", "veth12345678901",
                                     "usb0", "dummy0", "tap0",   "last"};
    EXPECT_EQ(got, want);

    // The two header lines are skipped, so a table with nothing else gives an empty list and kOk.
    TempFile headers_only("Inter-|   Receive\n face |bytes\n");
    RecordArray<InterfaceName> empty;
    EXPECT_EQ(listInterfaces(headers_only.path(), empty), TableStatus::kOk);
    EXPECT_EQ(empty.size(), 0u);

    RecordArray<InterfaceName> missing;
    EXPECT_EQ(listInterfaces("/nonexistent/dev", missing), TableStatus::kOpenFailed);
}

TEST(PortTable, EveryLocalPortCounts) {
    const std::string tcp = fixture("tcp.txt");
    const std::string tcp6 = fixture("tcp6.txt");
    struct Case {
        // The path is a reference to one of the two strings above, which must outlive the table.
        const std::string &path;
        uint16_t port;
        PortState want;
    } cases[] = {
        {tcp, 22, PortState::kInUse},      // listening, and established
        {tcp, 0x0CEA, PortState::kInUse},  // loopback only
        {tcp, 0xA5B2, PortState::kInUse},  // an outgoing connection's own port
        {tcp, 0x01BB, PortState::kFree},   // a remote port is not a local one
        {tcp, 0x0051, PortState::kFree},   // a line without a slot number
        {tcp, 0x1234, PortState::kFree},   // five port digits: not a port
        {tcp, 0x0052, PortState::kFree},   // the tail of a long line
        {tcp, 0, PortState::kFree},        {tcp6, 0x1F90, PortState::kInUse},
        {tcp6, 0x0050, PortState::kInUse}, {tcp6, 22, PortState::kFree},
    };
    for (const Case &c : cases) {
        // Each scan covers just the table it is given: port 22 is in use in the first file and
        // free in the second. The ports are compared as numbers, so 0x0CEA here is the decimal
        // port 3306.
        EXPECT_EQ(scanPortTable(c.path.c_str(), c.port), c.want) << c.path << " " << c.port;
    }
}

TEST(PortTable, MissingTableIsEmptyButUnreadableIsNot) {
    // A system without IPv6 has no tcp6 table, so a table that is not there counts as holding no
    // ports rather than as an error.
    EXPECT_EQ(scanPortTable("/nonexistent/tcp6", 22), PortState::kFree);
    // Not a directory: the open fails with something other than ENOENT.
    const std::string under_file = fixture("tcp.txt") + "/tcp6";
    // The path goes through a regular file, so the error is ENOTDIR. The state of the port is then
    // unknown and must not be reported as free.
    EXPECT_EQ(scanPortTable(under_file.c_str(), 22), PortState::kUnreadable);
    // A directory opens but cannot be read.
    EXPECT_EQ(scanPortTable(FIXTURE_DIR, 22), PortState::kUnreadable);
}
