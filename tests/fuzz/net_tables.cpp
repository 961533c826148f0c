// The /proc/net line parsers and the table readers. The input is one table
// file; every reader goes over it (through a memory file, so the readers'
// own open/read path runs), every line also goes to every line parser.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "network_parse.h"
#include "network_tables.h"

using namespace talvik::net;

namespace {

void parseLine(std::string_view line) {
    if (auto r = parseIpv4Route(line)) {
        char text[kIpv4TextSize];
        formatIpv4Word(r->gateway, text);
    }
    if (auto r = parseIpv6Route(line)) {
        (void)isLinkLocalDefault(*r, "eth0");
        (void)isHexAddress(r->next_hop);
    }
    for (size_t width : {kIfNameMax, kIfInet6AvailNameMax}) {
        if (auto a = parseIfInet6(line, width)) {
            char grouped[kIpv6TextSize];
            char canonical[kIpv6TextSize];
            if (groupAddress(a->address, grouped)) {
                (void)canonical_ipv6(grouped, canonical);
            }
            (void)scopeName(a->scope);
        }
    }
    (void)devLineName(line);
    (void)localPort(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    while (!text.empty()) {
        size_t end = text.find('\n');
        parseLine(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }

    int fd = memfd_create("fuzz-table", MFD_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const char *device = size > 0 && (data[0] & 1) ? "eth0" : "lo";
    char v4[kIpv4TextSize];
    (void)findIpv4Gateway(path, device, v4);
    char v6[kIpv6TextSize];
    (void)findIpv6Gateway(path, device, v6);
    {
        RecordArray<Ipv6AddressRecord> list;
        (void)listIpv6Addresses(path, device, list);
    }
    bool found = false;
    (void)hasIpv6Address(path, device, found);
    {
        RecordArray<InterfaceName> names;
        (void)listInterfaces(path, names);
    }
    (void)scanPortTable(path, size > 1 ? static_cast<uint16_t>(data[1] | 0x100) : 22);
    // A small buffer: long lines and lines across reads.
    {
        LineReader reader(path, 64);
        std::string_view line;
        reader.skip(1);
        while (reader.next(line)) {
        }
    }
    close(fd);
    return 0;
}
