// The network group: interface facts through socket ioctls and through the
// kernel's tables under /proc/net. Failures come back as no value at all.
//
// A Lua error is a longjmp here: arguments are checked before anything is
// acquired, and results that need C++ objects while they are pushed are
// pushed under lua_pcall, so an out-of-memory error unwinds only after
// those objects are gone.
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <platform/trova.h>

#include "lua_api.h"
#include "log_line.h"
#include "network_parse.h"
#include "network_tables.h"
#include "talvik.h"

namespace talvik::net {
namespace {

constexpr const char *kUnit = "network";

// ---- log catalogue ----

constexpr const char kSocketFailed[] = "[%s:%d]Socket Failed";

// Log lines of one ioctl query: the socket failure and the refused request.
struct QueryLog {
    LogRow<> socket;
    // Takes the interface name and the error text, in the order of the two %s that follow the unit
    // and the line.
    LogRow<const char *, const char *> request;
};

// The number in each row is the line the log reports, not a position in this source. A refused
// request on eth0 reads "[network:66]eth0: SIOCGIFHWADDR ioctl: No such device."
constexpr QueryLog kHwAddrLog{{60, TROVA_LEVEL_ERROR, kSocketFailed},
                              {66, TROVA_LEVEL_TRACE, "[%s:%d]%s: SIOCGIFHWADDR ioctl: %s.\n"}};
constexpr QueryLog kIpv4Log{{99, TROVA_LEVEL_ERROR, kSocketFailed},
                            {105, TROVA_LEVEL_TRACE, "[%s:%d]%s: SIOCGIFADDR ioctl: %s.\n"}};
constexpr QueryLog kMtuLog{{298, TROVA_LEVEL_ERROR, kSocketFailed},
                           {304, TROVA_LEVEL_TRACE, "[%s:%d]%s: SIOCGIFMTU ioctl: %s.\n"}};
constexpr QueryLog kMaskLog{{336, TROVA_LEVEL_ERROR, kSocketFailed},
                            {342, TROVA_LEVEL_TRACE, "[%s:%d]%s: SIOCGIFNETMASK ioctl: %s.\n"}};
constexpr QueryLog kSpeedLog{{371, TROVA_LEVEL_ERROR, kSocketFailed},
                             {380, TROVA_LEVEL_TRACE, "[%s:%d]%s: SIOCETHTOOL ioctl: %s.\n"}};
constexpr QueryLog kDuplexLog{{409, TROVA_LEVEL_ERROR, kSocketFailed},
                              {418, TROVA_LEVEL_TRACE, "[%s:%d]%s: SIOCETHTOOL ioctl: %s.\n"}};
constexpr QueryLog kAutonegLog{{458, TROVA_LEVEL_ERROR, kSocketFailed},
                               {467, TROVA_LEVEL_TRACE, "[%s:%d]%s: SIOCETHTOOL ioctl: %s.\n"}};
constexpr QueryLog kLinkLog{{495, TROVA_LEVEL_ERROR, kSocketFailed},
                            {504, TROVA_LEVEL_TRACE, "[%s:%d]%s: SIOCETHTOOL ioctl: %s.\n"}};
constexpr LogRow<const char *, unsigned> kUnknownDuplexLog{432, TROVA_LEVEL_TRACE,
                                                           "[%s:%d]%s: Unknown mode (0x%x).\n"};

// Issues one request on a fresh socket. The log shows the name exactly as
// the caller gave it, even when the request carries only its first 15
// characters.
bool issueRequest(int type, unsigned long request, struct ifreq &record, const char *name,
                  const QueryLog &log) {
    // The socket only gives the ioctl a descriptor to work on; nothing is bound, connected or
    // sent.
    int fd = ::socket(AF_INET, type, 0);
    if (fd < 0) {
        emit_log(kUnit, log.socket);
        return false;
    }
    if (::ioctl(fd, request, &record) < 0) {
        // Saved at once, because the logging call and close may both overwrite errno.
        const int error = errno;
        emit_log(kUnit, log.request, name, std::strerror(error));
        ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

bool interfaceRequest(lua_State *L, unsigned long request, uint16_t family, const QueryLog &log,
                      struct ifreq &record) {
    size_t length = 0;
    // On a wrong argument type this leaves by longjmp. It runs before issueRequest opens the
    // socket, so no descriptor can be lost that way.
    const char *name = luaL_checklstring(L, 1, &length);
    buildIfreq(record, std::string_view(name, length), family);
    return issueRequest(SOCK_DGRAM, request, record, name, log);
}

bool ethtoolRequest(lua_State *L, const QueryLog &log, void *ethtool_record) {
    size_t length = 0;
    const char *name = luaL_checklstring(L, 1, &length);
    struct ifreq record;
    buildIfreq(record, std::string_view(name, length), 0);
    // ifr_data shares its bytes with the family word that buildIfreq writes at offset 16, so it
    // must be set after that call. The kernel answers through this pointer into the caller's
    // record, which is why the local ifreq may go away on return.
    record.ifr_data = static_cast<char *>(ethtool_record);
    return issueRequest(SOCK_STREAM, SIOCETHTOOL, record, name, log);
}

// On failure `settings` stays as it was. The callers pass it uninitialised, so they may read it
// only after a true result.
bool readLinkSettings(lua_State *L, const QueryLog &log, LinkSettings &settings) {
    EthtoolCmd command = makeEthtoolCmd(kEthtoolGset);
    if (!ethtoolRequest(L, log, command.bytes)) {
        return false;
    }
    settings = decodeEthtoolCmd(command);
    return true;
}

int l_get_if_hw_addr(lua_State *L) {
    struct ifreq record;
    if (!interfaceRequest(L, SIOCGIFHWADDR, 0, kHwAddrLog, record)) {
        return 0;
    }
    unsigned char bytes[6];
    char text[kHwAddrTextSize];
    ifreqHwAddr(record, bytes);
    formatHwAddr(bytes, text);
    lua_pushstring(L, text);
    return 1;
}

// Serves both the address and the mask: each comes back as an IPv4 socket address in the same
// union, so ifreqIpv4 can read either.
int ipv4Query(lua_State *L, unsigned long request, const QueryLog &log) {
    struct ifreq record;
    if (!interfaceRequest(L, request, AF_INET, log, record)) {
        return 0;
    }
    unsigned char bytes[4];
    char text[kIpv4TextSize];
    ifreqIpv4(record, bytes);
    formatIpv4(bytes, text);
    lua_pushstring(L, text);
    return 1;
}

int l_get_if_ipv4_addr(lua_State *L) { return ipv4Query(L, SIOCGIFADDR, kIpv4Log); }

int l_get_if_mask(lua_State *L) { return ipv4Query(L, SIOCGIFNETMASK, kMaskLog); }

int l_get_if_mtu(lua_State *L) {
    struct ifreq record;
    if (!interfaceRequest(L, SIOCGIFMTU, AF_INET, kMtuLog, record)) {
        return 0;
    }
    lua_pushinteger(L, static_cast<lua_Integer>(ifreqMtu(record)));
    return 1;
}

// An unknown speed is still a result, -1; only a failed request returns no value. Scripts
// therefore have two cases to tell apart.
int l_get_if_speed(lua_State *L) {
    LinkSettings settings;
    if (!readLinkSettings(L, kSpeedLog, settings)) {
        return 0;
    }
    lua_pushinteger(L, static_cast<lua_Integer>(settings.speed));
    return 1;
}

int l_get_if_duplex(lua_State *L) {
    LinkSettings settings;
    if (!readLinkSettings(L, kDuplexLog, settings)) {
        return 0;
    }
    // 0 and 1, half and full duplex in the ethtool interface, pass through unchanged. Any other
    // byte is logged and becomes -1: 255 is logged as 0xff and returned as -1.
    int duplex = settings.duplex;
    if (duplex != 0 && duplex != 1) {
        emit_log(kUnit, kUnknownDuplexLog, lua_tostring(L, 1),
                 static_cast<unsigned>(settings.duplex));
        duplex = -1;
    }
    lua_pushinteger(L, duplex);
    return 1;
}

int l_get_if_autoneg(lua_State *L) {
    LinkSettings settings;
    if (!readLinkSettings(L, kAutonegLog, settings)) {
        return 0;
    }
    lua_pushinteger(L, settings.autoneg);
    return 1;
}

// The result is a number, not a boolean. Lua treats 0 as true, so a script has to compare it with
// 0 to notice a missing link.
int l_get_if_link_detected(lua_State *L) {
    EthtoolValue value = makeEthtoolValue(kEthtoolGlink);
    if (!ethtoolRequest(L, kLinkLog, value.bytes)) {
        return 0;
    }
    // An unsigned word: as a number it stays exact where lua_Integer is
    // 32 bits.
    lua_pushnumber(L, static_cast<lua_Number>(decodeEthtoolValue(value)));
    return 1;
}

// The view points into the Lua string at stack index 1. It stays valid while that argument is on
// the stack, so the callers must not remove or replace it before they have finished with the name.
std::string_view checkedName(lua_State *L) {
    size_t length = 0;
    const char *name = luaL_checklstring(L, 1, &length);
    return std::string_view(name, length);
}

int l_get_if_gateway(lua_State *L) {
    std::string_view device = checkedName(L);
    char text[kIpv4TextSize];
    if (findIpv4Gateway(kRoutePath, device, text) != TableStatus::kOk) {
        return 0;
    }
    lua_pushstring(L, text);
    return 1;
}

int l_get_if_ipv6_default_gateway(lua_State *L) {
    std::string_view device = checkedName(L);
    char text[kIpv6TextSize];
    // An empty text counts as no gateway even when the table was read successfully, so a script
    // gets no value instead of "".
    if (findIpv6Gateway(kIpv6RoutePath, device, text) != TableStatus::kOk || text[0] == '\0') {
        return 0;
    }
    lua_pushstring(L, text);
    return 1;
}

// Returns true or no value at all, never false: an unreadable table and an interface without an
// address look the same to the script.
int l_get_if_ipv6_avail(lua_State *L) {
    std::string_view device = checkedName(L);
    bool found = false;
    if (hasIpv6Address(kIfInet6Path, device, found) != TableStatus::kOk || !found) {
        return 0;
    }
    lua_pushboolean(L, 1);
    return 1;
}

// Pushers run under lua_pcall with the record array as light userdata.
int pushIpv6Info(lua_State *L) {
    const auto *list = static_cast<const RecordArray<Ipv6AddressRecord> *>(lua_touserdata(L, 1));
    const int count = static_cast<int>(list->size());
    lua_createtable(L, count, 0);
    for (int i = 0; i < count; ++i) {
        const Ipv6AddressRecord &record = (*list)[static_cast<size_t>(i)];
        // Room for the three named fields set below. Each lua_setfield pops its value, so the
        // record's table is at index -2 every time and on top again at the end.
        lua_createtable(L, 0, 3);
        lua_pushstring(L, record.address);
        lua_setfield(L, -2, "Address");
        lua_pushinteger(L, record.prefix_length);
        lua_setfield(L, -2, "PrefixLength");
        lua_pushstring(L, record.scope);
        lua_setfield(L, -2, "Scope");
        // Lua arrays start at 1, hence i + 1. The call also pops the record's table and leaves the
        // outer one on top for the next round.
        lua_rawseti(L, -2, i + 1);
    }
    // The count is the second result. An empty list gives {} and 0, which differs from the missing
    // values of a failed read.
    lua_pushinteger(L, count);
    return 2;
}

int pushInterfaces(lua_State *L) {
    const auto *list = static_cast<const RecordArray<InterfaceName> *>(lua_touserdata(L, 1));
    lua_newtable(L);
    for (size_t i = 0; i < list->size(); ++i) {
        lua_pushstring(L, (*list)[i].name);
        // Keys start at 0 here, unlike in pushIpv6Info: two names land in slots 0 and 1, and the #
        // operator gives 1.
        lua_rawseti(L, -2, static_cast<int>(i));
    }
    return 1;
}

int l_get_if_ipv6_info(lua_State *L) {
    std::string_view device = checkedName(L);
    // lua_pcall wants the function below its argument. Pushing it before the list exists also
    // means that a memory error raised here finds no C++ object to skip.
    lua_pushcfunction(L, pushIpv6Info);
    int status;
    {
        RecordArray<Ipv6AddressRecord> list;
        if (listIpv6Addresses(kIfInet6Path, device, list) != TableStatus::kOk) {
            // The pusher is still on the stack, but Lua drops whatever lies below the results, and
            // there are none.
            return 0;
        }
        lua_pushlightuserdata(L, &list);
        // Two results, the table and the count. This number has to agree with what pushIpv6Info
        // returns, since lua_pcall pads or cuts to it.
        status = lua_pcall(L, 1, 2, 0);
    }
    if (status != 0) {
        // The error message is on top of the stack. It is raised again only here, after the block
        // has ended and the list's destructor has run.
        return lua_error(L);
    }
    return 2;
}

int l_get_if_readlist(lua_State *L) {
    // Same order as in l_get_if_ipv6_info: function first, list inside the block, error raised
    // after it.
    lua_pushcfunction(L, pushInterfaces);
    int status;
    {
        RecordArray<InterfaceName> list;
        if (listInterfaces(kDevPath, list) != TableStatus::kOk) {
            return 0;
        }
        lua_pushlightuserdata(L, &list);
        status = lua_pcall(L, 1, 1, 0);
    }
    if (status != 0) {
        return lua_error(L);
    }
    return 1;
}

// The IPv4 and IPv6 tables of one protocol.
struct PortTables {
    const char *ipv4;
    const char *ipv6;
};

int l_is_port_avail(lua_State *L) {
    // Only the low 16 bits name the port: 65536 + 22 is 22.
    const auto port =
        static_cast<uint16_t>(static_cast<uint32_t>(luaL_checkinteger(L, 1)) & 0xFFFFu);
    size_t length = 0;
    const char *protocol = luaL_checklstring(L, 2, &length);
    PortTables tables;
    // Only the first letter counts, in either case, so "tcp" and "TCP6" choose the same pair of
    // tables. An empty or other text returns no value rather than false.
    switch (length > 0 ? protocol[0] : '\0') {
        case 'T':
        case 't':
            tables = {"/proc/net/tcp", "/proc/net/tcp6"};
            break;
        case 'U':
        case 'u':
            tables = {"/proc/net/udp", "/proc/net/udp6"};
            break;
        default:
            return 0;
    }
    // Both tables must report the port free. Any other state in either one gives false, and the
    // second table is not read once the first has decided.
    bool free = scanPortTable(tables.ipv4, port) == PortState::kFree &&
                scanPortTable(tables.ipv6, port) == PortState::kFree;
    lua_pushboolean(L, free ? 1 : 0);
    return 1;
}

int l_get_hostname(lua_State *L) {
    char name[65];
    std::memset(name, 0, sizeof name);
    if (::gethostname(name, sizeof name) != 0) {
        return 0;
    }
    // At most 63 characters reach Lua. The bounded length also means the push does not rely on
    // gethostname having ended the text.
    lua_pushlstring(L, name, strnlen(name, 63));
    return 1;
}

// luaL_register walks this table until the null name, so new entries go above the last row.
const luaL_Reg kFunctions[] = {
    {"get_if_ipv4_addr", l_get_if_ipv4_addr},
    {"get_if_hw_addr", l_get_if_hw_addr},
    {"get_if_ipv6_info", l_get_if_ipv6_info},
    {"get_if_readlist", l_get_if_readlist},
    {"get_if_mask", l_get_if_mask},
    {"get_if_mtu", l_get_if_mtu},
    {"get_if_speed", l_get_if_speed},
    {"get_if_duplex", l_get_if_duplex},
    {"get_if_autoneg", l_get_if_autoneg},
    {"get_if_gateway", l_get_if_gateway},
    {"get_hostname", l_get_hostname},
    {"get_if_ipv6_default_gateway", l_get_if_ipv6_default_gateway},
    {"get_if_link_detected", l_get_if_link_detected},
    {"get_if_ipv6_avail", l_get_if_ipv6_avail},
    {"is_port_avail", l_is_port_avail},
    {nullptr, nullptr},
};

}  // namespace
}  // namespace talvik::net

// With a null library name luaL_register adds the functions to the table on top of the stack. The
// caller must have put one there; the same table is the result.
extern "C" int luaopen_network(lua_State *L) {
    luaL_register(L, nullptr, talvik::net::kFunctions);
    return 1;
}
