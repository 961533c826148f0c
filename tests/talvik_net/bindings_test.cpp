// The preserveConfig and network bindings in a Lua state of this process,
// with socket/ioctl and the platform calls answered by world_double.
#include "lua_api.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doubles/recorder.h"
#include "talvik.h"
#include "world_double.h"

namespace {

// Renders results as "<count>: v1, v2" with tables in sorted key order, so
// that expectations are plain strings.
constexpr const char *kPrelude = R"lua(
local function show(v)
  if type(v) == "string" then return string.format("%q", v) end
  if type(v) == "number" then return string.format("%.14g", v) end
  if type(v) ~= "table" then return tostring(v) end
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b)
    if type(a) ~= type(b) then return type(a) < type(b) end
    return a < b
  end)
  local parts = {}
  for _, k in ipairs(keys) do parts[#parts + 1] = show(k) .. "=" .. show(v[k]) end
  return "{" .. table.concat(parts, ",") .. "}"
end
function render(...)
  local parts = {}
  for i = 1, select("#", ...) do parts[i] = show((select(i, ...))) end
  return select("#", ...) .. ": " .. table.concat(parts, ", ")
end
)lua";

// The two openers are called directly, with one fresh table on the stack, and the tests then reach
// the functions of both through the global t. The prelude has to run here too, because eval relies
// on its global render function.
lua_State *open_state(lua_State *L) {
    luaL_openlibs(L);
    lua_newtable(L);
    luaopen_preserveConfig(L);
    luaopen_network(L);
    lua_setglobal(L, "t");
    if (luaL_dostring(L, kPrelude) != 0) {
        // A non-fatal failure is used because the fatal assertions of the test library return
        // without a value, which a function returning a pointer can't do.
        ADD_FAILURE() << lua_tostring(L, -1);
    }
    return L;
}

// Runs a chunk whose results are rendered; "error: ..." when it raises.
std::string eval(lua_State *L, const std::string &code) {
    // The code runs as the body of a function whose results all go on to render, so a call giving
    // nothing shows as "0: " and one giving nil as "1: nil". Locals end with the chunk, while
    // globals stay for later chunks in the same state.
    const std::string chunk = "return render((function() " + code + " end)())";
    std::string out;
    // Loading and running each leave exactly one value on the stack, the message on failure or the
    // rendered string on success. That is why a single pop below balances both paths, and the text
    // is copied before it.
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        out = std::string("error: ") + lua_tostring(L, -1);
    } else {
        out = lua_tostring(L, -1);
    }
    lua_pop(L, 1);
    return out;
}

// Gives each test a fresh Lua state, so anything a binding caches in the state can't reach the
// next test.
class Bindings : public ::testing::Test {
  protected:
    void SetUp() override {
        world::reset();
        // Drains log lines left by an earlier test, since the tests compare whole lists of lines.
        doubles::take_log_lines();
        L = open_state(luaL_newstate());
    }
    void TearDown() override {
        // A test that switched the socket double on doesn't leave it on after it ends.
        world::sockets().active = false;
        lua_close(L);
    }
    std::string run(const std::string &code) { return eval(L, code); }

    lua_State *L = nullptr;
};

// One row per ioctl query.
struct Query {
    const char *function;
    int socket_type;
    unsigned long code;
    // Compared for the plain interface requests only; the ethtool rows leave it 0 and are checked
    // by their command instead.
    uint16_t family;
    uint32_t ethtool_command;
    int socket_line;
    int request_line;
    const char *request_name;
};

// The plain interface queries open a datagram socket and the ethtool ones a stream socket. Speed,
// duplex and autoneg send the same command, 1, and differ in the field they read; link detection
// sends 10.
const Query kQueries[] = {
    {"get_if_hw_addr", SOCK_DGRAM, SIOCGIFHWADDR, 0, 0, 60, 66, "SIOCGIFHWADDR"},
    {"get_if_ipv4_addr", SOCK_DGRAM, SIOCGIFADDR, AF_INET, 0, 99, 105, "SIOCGIFADDR"},
    {"get_if_mtu", SOCK_DGRAM, SIOCGIFMTU, AF_INET, 0, 298, 304, "SIOCGIFMTU"},
    {"get_if_mask", SOCK_DGRAM, SIOCGIFNETMASK, AF_INET, 0, 336, 342, "SIOCGIFNETMASK"},
    {"get_if_speed", SOCK_STREAM, SIOCETHTOOL, 0, 1, 371, 380, "SIOCETHTOOL"},
    {"get_if_duplex", SOCK_STREAM, SIOCETHTOOL, 0, 1, 409, 418, "SIOCETHTOOL"},
    {"get_if_autoneg", SOCK_STREAM, SIOCETHTOOL, 0, 1, 458, 467, "SIOCETHTOOL"},
    {"get_if_link_detected", SOCK_STREAM, SIOCETHTOOL, 0, 10, 495, 504, "SIOCETHTOOL"},
};

TEST_F(Bindings, SocketFailureLogsAndGivesNoValue) {
    for (const Query &q : kQueries) {
        // A fresh record for each row, so the one-element lists expected below prove that this
        // call tried a single socket.
        world::sockets() = world::Sockets{};
        world::sockets().active = true;
        world::sockets().socket_fails = true;
        // "0: " means that the function returned no value at all, which a Lua caller can tell from
        // nil with select.
        EXPECT_EQ(run(std::string("return t.") + q.function + "('eth0')"), "0: ") << q.function;
        EXPECT_EQ(world::sockets().socket_types, std::vector<int>{q.socket_type}) << q.function;
        EXPECT_EQ(world::sockets().socket_domains, std::vector<int>{AF_INET}) << q.function;
        EXPECT_EQ(world::sockets().socket_protocols, std::vector<int>{0}) << q.function;
        // After a failed socket call no request may be sent, as there is no descriptor to send it
        // on.
        EXPECT_TRUE(world::sockets().requests.empty());
        EXPECT_EQ(doubles::take_log_lines(),
                  std::vector<std::string>{"<130>[network:" + std::to_string(q.socket_line) +
                                           "]Socket Failed"})
            << q.function;
    }
}

TEST_F(Bindings, RequestFailureLogsTheWholeNameAndClosesTheSocket) {
    // The 26 letters exceed the 16-byte name field of the request. The request must carry the
    // first 15, "abcdefghijklmno", and a terminator, while the log line shows the whole name.
    const std::string name = "abcdefghijklmnopqrstuvwxyz";
    for (const Query &q : kQueries) {
        world::sockets() = world::Sockets{};
        world::sockets().active = true;
        world::sockets().request_errno = ENODEV;
        EXPECT_EQ(run(std::string("return t.") + q.function + "('" + name + "')"), "0: ")
            << q.function;
        // Stops the test when the count is wrong, because the next line takes a reference to the
        // first element.
        ASSERT_EQ(world::sockets().requests.size(), 1u) << q.function;
        const world::Request &r = world::sockets().requests[0];
        EXPECT_EQ(r.code, q.code) << q.function;
        EXPECT_EQ(r.socket_type, q.socket_type) << q.function;
        EXPECT_EQ(r.name, name.substr(0, 15)) << q.function;
        EXPECT_TRUE(r.name_terminated);
        // In the interface request the address family and the ethtool data pointer share the same
        // bytes of a union, so just one of the two can be checked for a given row.
        if (q.code == SIOCETHTOOL) {
            EXPECT_EQ(r.ethtool_command, q.ethtool_command) << q.function;
        } else {
            EXPECT_EQ(r.family, q.family) << q.function;
        }
        // The failure path has to close its socket too, or each failed query would leak a
        // descriptor.
        EXPECT_TRUE(world::sockets().open.empty()) << q.function;
        EXPECT_EQ(
            doubles::take_log_lines(),
            std::vector<std::string>{"<135>[network:" + std::to_string(q.request_line) + "]" +
                                     name + ": " + q.request_name + " ioctl: No such device.\n"})
            << q.function;
    }
}

// A Lua argument error leaves the C function at once, so a socket opened before the check would
// never be closed.
TEST_F(Bindings, ArgumentIsCheckedBeforeAnySocket) {
    world::sockets().active = true;
    for (const Query &q : kQueries) {
        std::string got = run(std::string("return t.") + q.function + "({})");
        EXPECT_NE(got.find("bad argument #1"), std::string::npos) << got;
        EXPECT_NE(got.find("string expected, got table"), std::string::npos) << got;
        got = run(std::string("return t.") + q.function + "()");
        EXPECT_NE(got.find("bad argument #1"), std::string::npos) << got;
    }
    // Covers the whole loop: none of the sixteen bad calls got as far as opening a socket.
    EXPECT_TRUE(world::sockets().socket_types.empty());

    // A number is taken in its string form.
    world::sockets().request_errno = ENODEV;
    // Lua's string check converts numbers, so 7 is accepted as the interface name "7". The request
    // is made to fail because only the name sent matters here.
    run("return t.get_if_mtu(7)");
    ASSERT_EQ(world::sockets().requests.size(), 1u);
    EXPECT_EQ(world::sockets().requests[0].name, "7");
}

// Copies bytes instead of storing through a cast pointer, as the target is a byte buffer with no
// promised alignment. The value is written in the machine's own byte order.
void put16(unsigned char *at, uint16_t v) { std::memcpy(at, &v, sizeof v); }
void put32(unsigned char *at, uint32_t v) { std::memcpy(at, &v, sizeof v); }

TEST_F(Bindings, InterfaceRequestAnswers) {
    struct Case {
        const char *call;
        // The interface name fills bytes 0 to 15 of the request, so these bytes start at its
        // union. A hardware address begins after the two type bytes, and an IPv4 address after two
        // bytes of family and two of port. The MTU is an int: 0x28, 0x23 is 0x2328, or 9000, in
        // little-endian order.
        std::vector<unsigned char> answer;  // bytes 16.. of the ifreq
        const char *want;
    } cases[] = {
        {"get_if_hw_addr('eth0')",
         {1, 0, 0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f},
         "1: \"0A:1B:2C:3D:4E:5F\""},
        {"get_if_hw_addr('lo')", {4, 3, 0, 0, 0, 0, 0, 0}, "1: \"00:00:00:00:00:00\""},
        {"get_if_ipv4_addr('eth0')", {2, 0, 0, 0, 192, 168, 7, 9}, "1: \"192.168.7.9\""},
        {"get_if_mask('eth0')", {2, 0, 0, 0, 255, 255, 252, 0}, "1: \"255.255.252.0\""},
        {"get_if_mtu('eth0')", {0x28, 0x23, 0, 0}, "1: 9000"},
    };
    for (const Case &c : cases) {
        world::sockets() = world::Sockets{};
        world::sockets().active = true;
        std::memcpy(world::sockets().answer, c.answer.data(), c.answer.size());
        EXPECT_EQ(run(std::string("return t.") + c.call), c.want) << c.call;
        EXPECT_TRUE(world::sockets().open.empty());
    }
    // Successful queries log nothing, and that is checked once for all rows.
    EXPECT_TRUE(doubles::take_log_lines().empty());
}

TEST_F(Bindings, EthtoolAnswers) {
    // The speed is joined from two halves: 1 * 65536 + 0x86A0 (34464) gives 100000, and all bits
    // set gives -1. Duplex passes 0 and 1 through and turns the other values tried into -1 with a
    // log line. The link word comes back unsigned and unreduced, so 0x80000000 is 2147483648 and
    // not 1 or a negative number.
    struct Case {
        const char *call;
        uint16_t speed;
        uint16_t speed_hi;
        uint8_t duplex;
        uint8_t autoneg;
        uint32_t link;
        const char *want;
        const char *log;
    } cases[] = {
        {"get_if_speed('eth0')", 1000, 0, 1, 1, 0, "1: 1000", nullptr},
        {"get_if_speed('eth0')", 0x86A0, 1, 1, 1, 0, "1: 100000", nullptr},
        {"get_if_speed('eth0')", 0xFFFF, 0xFFFF, 0xff, 1, 0, "1: -1", nullptr},
        {"get_if_duplex('eth0')", 100, 0, 0, 0, 0, "1: 0", nullptr},
        {"get_if_duplex('eth0')", 100, 0, 1, 0, 0, "1: 1", nullptr},
        {"get_if_duplex('eth0')", 0, 0, 0xff, 0, 0, "1: -1",
         "<135>[network:432]eth0: Unknown mode (0xff).\n"},
        {"get_if_duplex('eth0')", 0, 0, 2, 0, 0, "1: -1",
         "<135>[network:432]eth0: Unknown mode (0x2).\n"},
        {"get_if_autoneg('eth0')", 0, 0, 0, 1, 0, "1: 1", nullptr},
        {"get_if_autoneg('eth0')", 0, 0, 0, 0, 0, "1: 0", nullptr},
        {"get_if_link_detected('eth0')", 0, 0, 0, 0, 0, "1: 0", nullptr},
        {"get_if_link_detected('eth0')", 0, 0, 0, 0, 1, "1: 1", nullptr},
        {"get_if_link_detected('eth0')", 0, 0, 0, 0, 0x80000000u, "1: 2147483648", nullptr},
    };
    for (const Case &c : cases) {
        world::sockets() = world::Sockets{};
        world::sockets().active = true;
        unsigned char *e = world::sockets().ethtool;
        // These offsets follow the kernel's ethtool_cmd structure: speed at 12, duplex at 14,
        // autoneg at 18 and the upper half of the speed at 28.
        put16(e + 12, c.speed);
        put16(e + 28, c.speed_hi);
        e[14] = c.duplex;
        e[18] = c.autoneg;
        // A binding that reads one byte off would get 238 instead of 0 or 1, and the row would
        // fail.
        e[15] = e[16] = e[17] = e[19] = 0xEE;  // neighbours of the bytes read
        // The link query uses a smaller structure whose answer stands right after the command, at
        // byte 4. Only rows with "link" in their call text get it.
        if (std::string(c.call).find("link") != std::string::npos) {
            put32(e + 4, c.link);
        }
        EXPECT_EQ(run(std::string("return t.") + c.call), c.want) << c.call;
        EXPECT_TRUE(world::sockets().open.empty());
        std::vector<std::string> log = doubles::take_log_lines();
        if (c.log == nullptr) {
            EXPECT_TRUE(log.empty()) << c.call;
        } else {
            EXPECT_EQ(log, std::vector<std::string>{c.log}) << c.call;
        }
    }
}

TEST_F(Bindings, PortArgumentsAndProtocols) {
    // A real listening socket of this process.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // The zeroed port asks the kernel for a free one, so the test can't clash with a port in use.
    // The number chosen is read back with getsockname.
    struct sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));

    // The first letter of the protocol decides, in either case, so 't' works and 'Xtcp' gives no
    // value. The port is cut to 16 bits: 40000 + 65536 would be tested as 40000, so the sum still
    // finds the listening socket and yields false.
    struct Case {
        std::string call;
        const char *want;
    } cases[] = {
        {"is_port_avail(" + port + ", 'tcp')", "1: false"},
        {"is_port_avail(" + port + ", 'TCP')", "1: false"},
        {"is_port_avail(" + port + ", 't')", "1: false"},
        {"is_port_avail(" + port + " + 65536, 'tcp')", "1: false"},
        {"is_port_avail(" + port + ", 'x')", "0: "},
        {"is_port_avail(" + port + ", '')", "0: "},
        {"is_port_avail(" + port + ", 'Xtcp')", "0: "},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run("return t." + c.call), c.want) << c.call;
    }
    std::string got = run("return t.is_port_avail('x', 'tcp')");
    EXPECT_NE(got.find("bad argument #1"), std::string::npos) << got;
    got = run("return t.is_port_avail(22, {})");
    EXPECT_NE(got.find("bad argument #2"), std::string::npos) << got;
    ::close(fd);
}

TEST_F(Bindings, HostName) {
    char name[65] = {};
    ASSERT_EQ(gethostname(name, sizeof name), 0);
    // At most 63 characters are expected back, so a host name of 64 would be returned without its
    // last character.
    EXPECT_EQ(run("return t.get_hostname()"),
              "1: \"" + std::string(name, strnlen(name, 63)) + "\"");
}

// --- preserveConfig ---

TEST_F(Bindings, AllPreserveStatusNamesAvailableGroups) {
    // In the first row the status 0x0019 has bits 0, 3 and 4 set, which makes Alpha and CharlieTwo
    // true. Bit 4 belongs to the first Delta, but the second one overwrites the key with bit 5, so
    // Delta is false. The second row enables bits 0, 2 and 5 only, so just three names appear, and
    // status 0x0024 sets two of them.
    struct Case {
        uint16_t enabled;
        int status;
        bool leave_mask;
        const char *want;
    } cases[] = {
        // Bravo (1) and Hotel (13) are never listed, Wide (16) and Huge (40)
        // have no bit; the second Delta (5) replaces the first (4).
        {0xffff, 0x0019, false,
         "2: 25, {\"Alpha\"=true,\"Charlie\"=false,\"CharlieTwo\"=true,\"Delta\"=false,"
         "\"Echo\"=false,\"Foxtrot\"=false,\"Golf\"=false,\"India\"=false,\"Juliett\"=false,"
         "\"Kilo\"=false,\"Lima\"=false}"},
        {0x0025, 0x0024, false, "2: 36, {\"Alpha\"=false,\"Charlie\"=true,\"Delta\"=true}"},
        {0xffff, -1, true, "2: -1, {}"},  // a failing store is passed on
    };
    for (const Case &c : cases) {
        world::platform() = world::Platform{};
        world::platform().enabled = c.enabled;
        world::platform().status = c.status;
        world::platform().leave_mask = c.leave_mask;
        EXPECT_EQ(run("return t.getAllPreserveStatus()"), c.want);
        // The recorded mask shows that the binding passes in zero, which is why a store that
        // doesn't write the mask yields an empty table.
        EXPECT_EQ(world::platform().calls,
                  std::vector<std::string>{"GetAllPreserveStatus(mask=0,/conf/)"});
    }
    EXPECT_TRUE(doubles::take_log_lines().empty());
}

TEST_F(Bindings, PropertiesListIsBuiltOncePerState) {
    // Clearing bit 13 takes Hotel out of the list. Wide and Huge are missing as well, because
    // their numbers lie beyond the sixteen bits of the mask. Delta maps to 5, the later of its two
    // entries.
    world::platform().enabled = 0xdfff;  // no bit 13
    const char *want =
        "1: {\"Alpha\"=0,\"Bravo\"=1,\"Charlie\"=2,\"CharlieTwo\"=3,\"Delta\"=5,\"Echo\"=6,"
        "\"Foxtrot\"=7,\"Golf\"=8,\"India\"=9,\"Juliett\"=10,\"Kilo\"=11,\"Lima\"=12}";
    EXPECT_EQ(run("first = t.getPreserveConfigPropertiesList() return first"), want);
    EXPECT_EQ(world::platform().calls,
              std::vector<std::string>{"GetAllPreserveStatus(mask=0,/conf/)"});
    std::vector<std::string> log = doubles::take_log_lines();
    std::vector<std::string> want_log;
    // The trace follows the order of the entries and reports both Delta entries, although the
    // resulting table has one Delta key. Disabled entries are traced too, with 0.
    for (const char *entry : {"Alpha 1", "Bravo 1", "Charlie 1", "CharlieTwo 1", "Delta 1",
                              "Delta 1", "Hotel 0", "Wide 0", "Huge 0", "Echo 1", "Foxtrot 1",
                              "Golf 1", "India 1", "Juliett 1", "Kilo 1", "Lima 1"}) {
        std::string text(entry);
        const size_t space = text.find(' ');
        want_log.push_back("<135>[preserveConfig:166]get " + text.substr(0, space) +
                           " enabled=" + text.substr(space + 1) + " ");
    }
    want_log.push_back(
        "<135>[preserveConfig:178]save PreserveConfigPropertiesList cache to LUA_REGISTRYINDEX");
    EXPECT_EQ(log, want_log);

    // Later calls hand out the very same table without asking the store.
    world::platform().calls.clear();
    // If the store were asked again, this empty mask would give an empty list.
    world::platform().enabled = 0;
    // The global first is left over from the earlier chunk. A key added to it shows up in the
    // table returned next, so a caller that changes the list changes it for later callers in that
    // state.
    EXPECT_EQ(run("first.Added = 99 local again = t.getPreserveConfigPropertiesList() "
                  "return rawequal(first, again), again.Added"),
              "2: true, 99");
    EXPECT_TRUE(world::platform().calls.empty());
    EXPECT_EQ(doubles::take_log_lines(),
              std::vector<std::string>{
                  "<135>[preserveConfig:149]get PreserveConfigPropertiesList cache"});

    // A second Lua state of the process builds its own list.
    lua_State *other = open_state(luaL_newstate());
    world::platform().enabled = 0x0001;
    EXPECT_EQ(eval(other, "return t.getPreserveConfigPropertiesList()"), "1: {\"Alpha\"=0}");
    EXPECT_EQ(world::platform().calls.size(), 1u);
    lua_close(other);

    // A store that leaves the mask alone gives an empty list, and it stays.
    other = open_state(luaL_newstate());
    world::platform() = world::Platform{};
    world::platform().leave_mask = true;
    EXPECT_EQ(eval(other, "return t.getPreserveConfigPropertiesList()"), "1: {}");
    // The store would now write its mask, but the empty list counts as cached: the second call
    // returns it and the record still holds one store call.
    world::platform().leave_mask = false;
    EXPECT_EQ(eval(other, "return t.getPreserveConfigPropertiesList()"), "1: {}");
    EXPECT_EQ(world::platform().calls,
              std::vector<std::string>{"GetAllPreserveStatus(mask=0,/conf/)"});
    lua_close(other);
}

// The names are matched as prefixes and the first hit wins: "Char" hits Charlie, bit 2, giving
// 0x4, while "CharlieT" gets past it to CharlieTwo, bit 3, giving 0x8. Among values, true and
// strings beginning with "true" set the bit. Bravo and Hotel are accepted here although
// getAllPreserveStatus never lists them: 0x2 + 0x2000 = 0x2002.
TEST_F(Bindings, SetAllPreserveStatusBuildsTheWordFromTheTable) {
    struct Case {
        const char *table;
        unsigned want;
    } cases[] = {
        {"{}", 0x0},
        {"{Alpha = true}", 0x1},
        {"{Alpha = 'true'}", 0x1},
        {"{Alpha = 'trueish'}", 0x1},
        {"{Alpha = 'TRUE'}", 0x0},
        {"{Alpha = 'yes'}", 0x0},
        {"{Alpha = 'tru'}", 0x0},
        {"{Alpha = 1}", 0x0},
        {"{Alpha = false}", 0x0},
        {"{Alpha = {}}", 0x0},
        {"{Char = true}", 0x4},  // a prefix: the first entry beginning so
        {"{CharlieT = true}", 0x8},
        {"{[''] = true}", 0x1},         // the empty name is a prefix of the first entry
        {"{CharlieTwoX = true}", 0x0},  // longer than any name
        {"{alpha = true}", 0x0},        // case-sensitive
        {"{true, true, true}", 0x0},    // number keys
        {"{Wide = true, Huge = true}", 0x0},
        {"{Bravo = true, Hotel = true}", 0x2002},
        {"{Beyond = true}", 0x0},  // the seventeenth entry is never read
        {"{Delta = true}", 0x10},
        {"{Alpha = true, Lima = 'true', Echo = false, Zulu = true}", 0x1001},
    };
    for (const Case &c : cases) {
        world::platform() = world::Platform{};
        // An arbitrary non-zero answer, to show that the store's result reaches Lua unchanged.
        world::platform().set_result = 7;
        EXPECT_EQ(run(std::string("return t.setAllPreserveStatus(") + c.table + ")"), "1: 7")
            << c.table;
        char want[64];
        std::snprintf(want, sizeof want, "SetAllPreserveStatus(0x%x,/conf/)", c.want);
        ASSERT_FALSE(world::platform().calls.empty());
        // Feature questions may come before the store call, so only the last recorded call is
        // compared.
        EXPECT_EQ(world::platform().calls.back(), want) << c.table;
    }
    doubles::take_log_lines();

    // The table that getAllPreserveStatus returns stores the same word except
    // for the two groups it never names.
    world::platform() = world::Platform{};
    // Bits 0 to 13 are set. Bits 1 and 13 are lost because Bravo and Hotel aren't in the table.
    // Delta was read from bit 5 but is stored at bit 4, its first entry, so bit 5 goes too: 0x3fff
    // - 0x2 - 0x2000 - 0x20 = 0x1fdd.
    world::platform().status = 0x3fff;
    run("local _, all = t.getAllPreserveStatus() return t.setAllPreserveStatus(all)");
    EXPECT_EQ(world::platform().calls.back(), "SetAllPreserveStatus(0x1fdd,/conf/)");
}

TEST_F(Bindings, SetAllPreserveStatusTraces) {
    // Each table has a single string key, because Lua doesn't fix the order in which keys are
    // visited and the lines are compared in order. A false value stops after the value line, an
    // unknown name is skipped, and a number as value or as key adds no value line. Wide passes
    // through all steps but leaves the word at 0.
    struct Case {
        const char *table;
        std::vector<std::string> log;
    } cases[] = {
        {"{Alpha = true}",
         {"<135>[preserveConfig:124]get conf Alpha => 0",
          "<135>[preserveConfig:79]boolean value => 1", "<135>[preserveConfig:132]status_value 0x0",
          "<135>[preserveConfig:134] => 0x1"}},
        {"{Charlie = 'trueish'}",
         {"<135>[preserveConfig:124]get conf Charlie => 2",
          "<135>[preserveConfig:82]string value => trueish",
          "<135>[preserveConfig:132]status_value 0x0", "<135>[preserveConfig:134] => 0x4"}},
        {"{Echo = false}",
         {"<135>[preserveConfig:124]get conf Echo => 6",
          "<135>[preserveConfig:79]boolean value => 0"}},
        {"{Zulu = true}",
         {"<135>[preserveConfig:124]get conf Zulu => -1",
          "<135>[preserveConfig:127]skip confname=Zulu"}},
        {"{Wide = 'true'}",
         {"<135>[preserveConfig:124]get conf Wide => 16",
          "<135>[preserveConfig:82]string value => true",
          "<135>[preserveConfig:132]status_value 0x0", "<135>[preserveConfig:134] => 0x0"}},
        {"{Golf = 3, [5] = true}", {"<135>[preserveConfig:124]get conf Golf => 8"}},
    };
    for (const Case &c : cases) {
        doubles::take_log_lines();
        run(std::string("return t.setAllPreserveStatus(") + c.table + ")");
        EXPECT_EQ(doubles::take_log_lines(), c.log) << c.table;
    }
}

// The questions go from the two feature switches to the partition, the card and the mount, and
// stop at the first answer that settles the matter. The exact call lists prove this: with preserve
// support off, even the SD switch isn't asked for.
TEST_F(Bindings, SetAllPreserveStatusChecksTheSdCardFirst) {
    const std::string kPreserve = "CONFIG_DEZ_FEATURE_PRESERVE_CONF_SUPPORT";
    const std::string kSd = "CONFIG_DEZ_FEATURE_EXTENDEDLOG_MEDIUM_TYPE_SD";
    const std::string ask_preserve = "IsFeatureEnabled(" + kPreserve + ")";
    const std::string ask_sd = "IsFeatureEnabled(" + kSd + ")";
    const std::string ask_partition =
        "GetMacrodefine_getint(CONFIG_DEZ_FEATURE_EXTENDEDLOG_SD_PARTITION,0)";
    const std::string stored = "SetAllPreserveStatus(0x1,/conf/)";
    const std::string refused = "1: -1";
    struct Case {
        const char *name;
        int preserve;
        int sd;
        // Zero means that the card is there; 1 and -1 both lead to a refusal.
        int present;
        // Must be exactly 1 to count as mounted, so 2 is refused as well.
        int mounted;
        const char *argument;
        std::string want;
        std::vector<std::string> calls;
    } cases[] = {
        {"card present and mounted",
         1,
         1,
         0,
         1,
         "{Alpha = true}",
         "1: 0",
         {ask_preserve, ask_sd, ask_partition, "IsSDCardPresent(3)", "IsMounted(/extlog,0)",
          stored}},
        {"any non-zero switch counts",
         2,
         -1,
         0,
         1,
         "{Alpha = true}",
         "1: 0",
         {ask_preserve, ask_sd, ask_partition, "IsSDCardPresent(3)", "IsMounted(/extlog,0)",
          stored}},
        {"no card",
         1,
         1,
         1,
         1,
         "{Alpha = true}",
         refused,
         {ask_preserve, ask_sd, ask_partition, "IsSDCardPresent(3)"}},
        {"no card, and no table either",
         1,
         1,
         -1,
         1,
         "5",
         refused,
         {ask_preserve, ask_sd, ask_partition, "IsSDCardPresent(-1)"}},
        {"not mounted",
         1,
         1,
         0,
         0,
         "{Alpha = true}",
         refused,
         {ask_preserve, ask_sd, ask_partition, "IsSDCardPresent(3)", "IsMounted(/extlog,0)"}},
        {"mount answer other than 1",
         1,
         1,
         0,
         2,
         "{Alpha = true}",
         refused,
         {ask_preserve, ask_sd, ask_partition, "IsSDCardPresent(3)", "IsMounted(/extlog,0)"}},
        {"preserve support off", 0, 1, 1, 0, "{Alpha = true}", "1: 0", {ask_preserve, stored}},
        {"SD medium off", 1, 0, 1, 0, "{Alpha = true}", "1: 0", {ask_preserve, ask_sd, stored}},
    };
    for (const Case &c : cases) {
        world::platform() = world::Platform{};
        world::platform().features[kPreserve] = c.preserve;
        world::platform().features[kSd] = c.sd;
        world::platform().sd_present = c.present;
        world::platform().mounted = c.mounted;
        // The case name drives the setup here: the row containing "no table" gets partition -1,
        // which must reach IsSDCardPresent unchanged. That row also passes 5 as its argument and
        // still expects -1, so the card is checked before the argument.
        if (std::string(c.name).find("no table") != std::string::npos) {
            world::platform().partition = -1;
        }
        doubles::take_log_lines();
        EXPECT_EQ(run(std::string("return t.setAllPreserveStatus(") + c.argument + ")"), c.want)
            << c.name;
        EXPECT_EQ(world::platform().calls, c.calls) << c.name;
        std::vector<std::string> log = doubles::take_log_lines();
        const bool refused_here = c.want == refused;
        // Compared with refused_here so that it works both ways: the error line must come first in
        // a refusal and must not come first otherwise.
        EXPECT_EQ(!log.empty() && log[0] ==
                                      "<130>[preserveConfig:96]Error In Preserving the "
                                      "Configuration\n",
                  refused_here)
            << c.name;
        if (refused_here) {
            // A refusal happens before the table is walked, so no trace lines may follow the
            // error.
            EXPECT_EQ(log.size(), 1u) << c.name;
        }
    }
}

TEST_F(Bindings, SetAllPreserveStatusWantsATable) {
    for (const char *argument : {"", "5", "'Alpha'", "true", "nil"}) {
        world::platform().calls.clear();
        std::string got = run(std::string("return t.setAllPreserveStatus(") + argument + ")");
        EXPECT_NE(got.find("bad argument #1"), std::string::npos) << got;
        EXPECT_NE(got.find("need a table as input"), std::string::npos) << got;
        // Feature questions are allowed before the argument error, so the list may have entries;
        // what must be absent is a call that stores something.
        for (const std::string &call : world::platform().calls) {
            EXPECT_EQ(call.find("SetAllPreserveStatus"), std::string::npos) << argument;
        }
    }
}

// The name given must be a prefix of the entry and not the other way round: "Al" finds 0,
// "Alphabet" finds nothing. Delta yields 4, the first of its two entries, and Wide and Huge yield
// 16 and 40 although the status word has no bit for them.
TEST(GetSelectorByConfname, PrefixOfTheFirstSixteenEntries) {
    struct Case {
        const char *name;
        int want;
    } cases[] = {
        {"Alpha", 0},     {"Al", 0},     {"", 0},      {"Charlie", 2}, {"CharlieTwo", 3},
        {"Delta", 4},     {"Huge", 40},  {"Wide", 16}, {"Lima", 12},   {"Beyond", -1},
        {"Alphabet", -1}, {"ALPHA", -1}, {"Zulu", -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(getSelectorByConfname(c.name), c.want) << c.name;
    }
    EXPECT_EQ(getSelectorByConfname(nullptr), -1);
}

// --- results pushed while memory runs out ---

struct Budget {
    long remaining;  // allocations that may still grow memory; < 0: no limit
};

// Follows Lua's allocator contract: size 0 frees the block, and a null return for another size
// reports failure. Shrinking never draws on the budget, because Lua relies on it to succeed.
void *limited_alloc(void *ud, void *block, size_t old_size, size_t new_size) {
    auto *budget = static_cast<Budget *>(ud);
    if (new_size == 0) {
        std::free(block);
        return nullptr;
    }
    if (new_size > old_size && budget->remaining >= 0) {
        if (budget->remaining == 0) {
            // The old block is left untouched, since Lua still owns it after a failed growth and
            // frees it later.
            return nullptr;
        }
        --budget->remaining;
    }
    return std::realloc(block, new_size);
}

// Every allocation step of the call fails once in turn: the call either
// succeeds or raises the memory error, and (under the leak checker) leaves
// nothing behind. A memory error raised again after the C++ objects are
// gone arrives as a run-time error with the same message.
TEST(OutOfMemory, ResultsArePushedWithoutLeaking) {
    for (const char *call : {"t.get_if_readlist()", "t.get_if_ipv6_info('lo')",
                             "t.getPreserveConfigPropertiesList()", "t.getAllPreserveStatus()"}) {
        bool succeeded = false;
        // With limit 0 the first growth fails, with limit 1 the second, and so on until the call
        // has enough to finish. The bound of 400 keeps a call that never succeeds from looping on,
        // and the check after the loop reports it.
        for (long limit = 0; limit < 400 && !succeeded; ++limit) {
            // Without a limit at first, so that creating the state, opening the libraries and
            // compiling the chunk can't fail. The limit is set just before the call under test.
            Budget budget{-1};
            // A new state for each limit, because a retry in the old one could find a cached list
            // or tables that have already grown and would need fewer allocations.
            lua_State *L = lua_newstate(limited_alloc, &budget);
            ASSERT_NE(L, nullptr);
            open_state(L);
            const std::string chunk = std::string("return ") + call;
            ASSERT_EQ(luaL_loadstring(L, chunk.c_str()), 0);
            budget.remaining = limit;
            const int status = lua_pcall(L, 0, 0, 0);
            // Lifted again before the message is read and the state closed, so that the cleanup
            // isn't affected by the limit.
            budget.remaining = -1;
            if (status == 0) {
                succeeded = true;
            } else {
                EXPECT_STREQ(lua_tostring(L, -1), "not enough memory") << call;
            }
            lua_close(L);
        }
        EXPECT_TRUE(succeeded) << call;
    }
}

}  // namespace
