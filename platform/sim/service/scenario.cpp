#include "scenario.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace simd {
namespace {

using nlohmann::json;

std::string child(const std::string &pointer, const std::string &key) {
    return json_pointer_child(pointer, key);
}

std::string child(const std::string &pointer, std::size_t index) {
    return pointer + "/" + std::to_string(index);
}

[[noreturn]] void fail(const std::string &pointer, const std::string &what) {
    throw ScenarioError(pointer, what);
}

const char *type_name(const json &value) { return value.type_name(); }

// Refuses other types and keys outside the list; required keys are left to the caller. It has to
// run before the members are read, and the parsers still test contains() first because
// value["key"] on a const object requires the key to exist.
void expect_object(const json &value, const std::string &pointer,
                   std::initializer_list<const char *> allowed) {
    if (!value.is_object()) {
        fail(pointer, std::string("expected an object, found ") + type_name(value));
    }
    for (const auto &item : value.items()) {
        bool known = false;
        for (const char *key : allowed) {
            known = known || item.key() == key;
        }
        if (!known) {
            fail(child(pointer, item.key()), "unknown key \"" + item.key() + "\"");
        }
    }
}

const json &expect_array(const json &value, const std::string &pointer) {
    if (!value.is_array()) {
        fail(pointer, std::string("expected an array, found ") + type_name(value));
    }
    return value;
}

// Checks the range in the kind the library stored. An unsigned value is compared before it is
// cast, since 18446744073709551615 would otherwise become -1. The lower bound is skipped there
// unless positive, because a negative one cast to uint64_t would refuse valid values; for the same
// reason high must not be negative.
int64_t expect_int(const json &value, const std::string &pointer, int64_t low, int64_t high) {
    std::string range = "an integer from " + std::to_string(low) + " to " + std::to_string(high);
    if (!value.is_number_integer()) {
        fail(pointer, "expected " + range + ", found " + type_name(value));
    }
    if (value.is_number_unsigned()) {
        uint64_t u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(high) || (low > 0 && u < static_cast<uint64_t>(low))) {
            fail(pointer, "expected " + range + ", found " + std::to_string(u));
        }
        return static_cast<int64_t>(u);
    }
    int64_t v = value.get<int64_t>();
    if (v < low || v > high) {
        fail(pointer, "expected " + range + ", found " + std::to_string(v));
    }
    return v;
}

bool expect_bool(const json &value, const std::string &pointer) {
    if (!value.is_boolean()) {
        fail(pointer, std::string("expected true or false, found ") + type_name(value));
    }
    return value.get<bool>();
}

std::string expect_string(const json &value, const std::string &pointer) {
    if (!value.is_string()) {
        fail(pointer, std::string("expected a string, found ") + type_name(value));
    }
    return value.get<std::string>();
}

// The limits count decoded bytes, not characters: "00 57 01" is three bytes. An empty string
// decodes to no bytes and passes only where min is 0.
std::vector<uint8_t> expect_hex(const json &value, const std::string &pointer, std::size_t min,
                                std::size_t max) {
    auto bytes = parse_hex(expect_string(value, pointer));
    if (!bytes) {
        fail(pointer, "expected hexadecimal bytes such as \"00 57 01\"");
    }
    if (bytes->size() < min || bytes->size() > max) {
        fail(pointer, "expected " + std::to_string(min) + " to " + std::to_string(max) +
                          " bytes, found " + std::to_string(bytes->size()));
    }
    return *bytes;
}

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();

Component parse_component(const json &value, const std::string &pointer, int default_steps) {
    expect_object(value, pointer,
                  {"type", "name", "description", "max_size", "sizes", "progress_steps", "mtd"});
    Component c;
    if (!value.contains("type")) {
        fail(pointer, "missing key \"type\"");
    }
    c.type = static_cast<uint8_t>(expect_int(value["type"], child(pointer, "type"), 0, 255));
    c.name = "component " + std::to_string(c.type);
    if (value.contains("name")) {
        c.name = expect_string(value["name"], child(pointer, "name"));
    }
    if (value.contains("description")) {
        expect_string(value["description"], child(pointer, "description"));
    }
    c.max_size = kMaxImageSize;
    if (value.contains("max_size")) {
        c.max_size = expect_int(value["max_size"], child(pointer, "max_size"), 1, kMaxImageSize);
    }
    if (value.contains("sizes")) {
        std::string at = child(pointer, "sizes");
        const json &sizes = expect_array(value["sizes"], at);
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            int64_t size = expect_int(sizes[i], child(at, i), 1, c.max_size);
            c.sizes.push_back(size);
        }
        if (c.sizes.empty()) {
            fail(at, "expected at least one size");
        }
    }
    c.progress_steps = default_steps;
    if (value.contains("progress_steps")) {
        c.progress_steps = static_cast<int>(
            expect_int(value["progress_steps"], child(pointer, "progress_steps"), 1, 1000));
    }
    if (value.contains("mtd")) {
        c.mtd = expect_string(value["mtd"], child(pointer, "mtd"));
        if (c.mtd.empty() || c.mtd.find('\n') != std::string::npos) {
            fail(child(pointer, "mtd"), "expected the name of an MTD device such as \"pnor\"");
        }
    }
    return c;
}

DropRule parse_drop(const json &value, const std::string &pointer) {
    expect_object(value, pointer, {"command", "target", "status", "occurrence"});
    DropRule rule;
    if (!value.contains("command")) {
        fail(pointer, "missing key \"command\"");
    }
    rule.command =
        static_cast<uint16_t>(expect_int(value["command"], child(pointer, "command"), 0, 65535));
    if (value.contains("target")) {
        rule.target =
            static_cast<uint8_t>(expect_int(value["target"], child(pointer, "target"), 0, 255));
    }
    if (value.contains("status")) {
        rule.status = static_cast<int32_t>(
            expect_int(value["status"], child(pointer, "status"), kInt32Min, kInt32Max));
    }
    if (value.contains("occurrence")) {
        // Occurrences count from 1, so 0 is refused.
        rule.occurrence =
            expect_int(value["occurrence"], child(pointer, "occurrence"), 1, kInt32Max);
    }
    return rule;
}

Faults parse_faults(const json &value, const std::string &pointer) {
    expect_object(
        value, pointer,
        {"refuse_enter", "firmware_id_zero", "refuse_prepare", "refuse_piece", "refuse_start",
         "progress_stuck_at", "progress_255_at", "failing_progress_queries", "drop"});
    Faults f;
    auto flag = [&](const char *key, bool &out) {
        if (value.contains(key)) {
            out = expect_bool(value[key], child(pointer, key));
        }
    };
    flag("refuse_enter", f.refuse_enter);
    flag("firmware_id_zero", f.firmware_id_zero);
    flag("refuse_prepare", f.refuse_prepare);
    flag("refuse_start", f.refuse_start);
    if (value.contains("refuse_piece")) {
        f.refuse_piece =
            expect_int(value["refuse_piece"], child(pointer, "refuse_piece"), 1, kInt32Max);
    }
    if (value.contains("progress_stuck_at")) {
        // The highest value accepted is 99; 100 is refused.
        f.progress_stuck_at = static_cast<int32_t>(
            expect_int(value["progress_stuck_at"], child(pointer, "progress_stuck_at"), 0, 99));
    }
    if (value.contains("progress_255_at")) {
        f.progress_255_at =
            expect_int(value["progress_255_at"], child(pointer, "progress_255_at"), 1, kInt32Max);
    }
    if (value.contains("failing_progress_queries")) {
        std::string at = child(pointer, "failing_progress_queries");
        const json &list = expect_array(value["failing_progress_queries"], at);
        for (std::size_t i = 0; i < list.size(); ++i) {
            f.failing_progress_queries.insert(expect_int(list[i], child(at, i), 1, kInt32Max));
        }
    }
    if (value.contains("drop")) {
        std::string at = child(pointer, "drop");
        const json &list = expect_array(value["drop"], at);
        for (std::size_t i = 0; i < list.size(); ++i) {
            f.drop.push_back(parse_drop(list[i], child(at, i)));
        }
    }
    return f;
}

MeAnswer parse_me(const json &value, const std::string &pointer) {
    expect_object(value, pointer, {"command", "request", "response", "description"});
    MeAnswer a;
    if (!value.contains("command")) {
        fail(pointer, "missing key \"command\"");
    }
    if (!value.contains("response")) {
        fail(pointer, "missing key \"response\"");
    }
    a.command =
        static_cast<uint8_t>(expect_int(value["command"], child(pointer, "command"), 0, 255));
    if (value.contains("request")) {
        // The request may be empty, while the response below needs at least one byte.
        a.request = expect_hex(value["request"], child(pointer, "request"), 0, kDataSize - 3);
    }
    a.response = expect_hex(value["response"], child(pointer, "response"), 1, 2048);
    if (value.contains("description")) {
        expect_string(value["description"], child(pointer, "description"));
    }
    return a;
}

}  // namespace

// Pairs digits into bytes; high holds the first digit of a pair, or -1 between bytes. Blanks are
// allowed only between bytes, so "0057 01" gives three bytes, while "0 0" and "005" give nullopt.
// Empty text gives an empty vector, not nullopt.
std::optional<std::vector<uint8_t>> parse_hex(const std::string &text) {
    std::vector<uint8_t> out;
    int high = -1;
    for (char c : text) {
        // The casts to unsigned char matter: the character functions are undefined for the
        // negative values a plain char can hold.
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (high >= 0) {
                return std::nullopt;  // a blank inside a byte
            }
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        // Letters work in either case: 'B' becomes 'b' - 'a' + 10 = 11.
        int digit = std::isdigit(static_cast<unsigned char>(c))
                        ? c - '0'
                        : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    if (high >= 0) {
        return std::nullopt;
    }
    return out;
}

// Writes two lower-case digits for each byte, without blanks: 0x00 0x57 gives "0057", which
// parse_hex() reads back.
std::string to_hex(std::span<const uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

Scenario parse_scenario(const json &document) {
    expect_object(document, "",
                  {"description", "first_firmware_id", "progress_steps", "components", "faults",
                   "me", "raid"});
    Scenario s;
    if (document.contains("description")) {
        expect_string(document["description"], "/description");
    }
    if (document.contains("first_firmware_id")) {
        s.first_firmware_id = static_cast<int32_t>(
            expect_int(document["first_firmware_id"], "/first_firmware_id", 1, kInt32Max));
    }
    // Must be read before "components", as it is the default for components that give no
    // progress_steps of their own.
    if (document.contains("progress_steps")) {
        s.progress_steps =
            static_cast<int>(expect_int(document["progress_steps"], "/progress_steps", 1, 1000));
    }
    if (document.contains("components")) {
        const json &list = expect_array(document["components"], "/components");
        // Cleared as soon as the key is present, even when the list is empty.
        s.any_component = false;
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::string at = child("/components", i);
            Component c = parse_component(list[i], at, s.progress_steps);
            for (const Component &other : s.components) {
                if (other.type == c.type) {
                    fail(child(at, "type"),
                         "component type " + std::to_string(c.type) + " is listed twice");
                }
            }
            s.components.push_back(std::move(c));
        }
    }
    if (document.contains("faults")) {
        s.faults = parse_faults(document["faults"], "/faults");
    }
    if (document.contains("me")) {
        const json &list = expect_array(document["me"], "/me");
        for (std::size_t i = 0; i < list.size(); ++i) {
            s.me.push_back(parse_me(list[i], child("/me", i)));
        }
    }
    if (document.contains("raid")) {
        s.raid = document["raid"];
    }
    return s;
}

// Drops the prefix up to and including "] ", so "[json.exception.parse_error.101] parse error"
// becomes "parse error". Other texts are returned whole. The result is a copy because the view
// points into the exception.
std::string json_problem(const std::exception &e) {
    // The library prefixes its texts with "[json.exception.KIND.ID] ".
    std::string_view text = e.what();
    if (text.rfind("[json.exception.", 0) == 0) {
        std::size_t end = text.find("] ");
        if (end != std::string_view::npos) {
            text.remove_prefix(end + 2);
        }
    }
    return std::string(text);
}

Scenario load_scenario_file(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw ScenarioError("", std::string("cannot be read: ") + std::strerror(errno));
    }
    std::string text;
    struct stat st {};
    // Keeps the error number, since close() may overwrite errno before the message is built.
    int err = 0;
    if (::fstat(fd, &st) != 0) {
        // Opening a directory for reading succeeds, so it is told apart here.
        err = errno;
    } else if (S_ISDIR(st.st_mode)) {
        err = EISDIR;
    } else {
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            // A read interrupted by a signal is repeated. A short read is no error; only 0 marks
            // the end of the file.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                err = errno;
                break;
            }
            if (n == 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    // Tested before parsing, so that text cut off by a failed read is never taken for the whole
    // scenario.
    if (err != 0) {
        throw ScenarioError("", std::string("cannot be read: ") + std::strerror(err));
    }
    return parse_scenario_text(text);
}

Scenario parse_scenario_text(std::string_view text) {
    json document;
    try {
        document = json::parse(text);
    } catch (const json::exception &e) {
        // Syntax errors carry the line and column; a number out of range
        // (1e400) is the library's out_of_range, not a parse error.
        throw ScenarioError("", json_problem(e));
    }
    // Library exceptions thrown while the document is walked are turned into ScenarioError too, so
    // callers need not handle the library's own types.
    try {
        return parse_scenario(document);
    } catch (const json::exception &e) {
        throw ScenarioError("", json_problem(e));
    }
}

}  // namespace simd
