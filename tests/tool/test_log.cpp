// The log tables of both units: every text takes the unit and the line
// first, and no two entries of a unit share a line number; the check of the
// formats that travel as data.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tool_log.h"

namespace {

const LogLine &entry_of(const LogLine &entry) { return entry; }
template <typename... Args>
const LogLine &entry_of(const LogRow<Args...> &row) {
    return row.entry;
}

template <typename Row, std::size_t N>
void expect_well_formed(const Row (&table)[N]) {
    std::set<int> lines;
    for (const Row &row : table) {
        const LogLine &entry = entry_of(row);
        SCOPED_TRACE(entry.line);
        EXPECT_EQ(std::string(entry.text).rfind("[%s:%d]", 0), 0u);
        EXPECT_TRUE(lines.insert(entry.line).second) << "line number used twice";
        EXPECT_EQ(entry.level, TROVA_LEVEL_ERROR);
    }
}

TEST(LogTables, EveryEntryStartsWithUnitAndLine) {
    expect_well_formed(orvix_app::kAppLog);
    expect_well_formed(kRaidLog);
}

}  // namespace

namespace {

using checked_format::Arg;

// The compile-time check that every catalogue row and travelling format
// passes: it must refuse what printf would read wrongly.
TEST(CheckedFormat, AcceptsOnlyTheValuesTheTextTakes) {
    struct Case {
        const char *text;
        std::vector<Arg> args;
        bool ok;
    };
    const Case cases[] = {
        {"plain", {}, true},
        {"100%% done", {}, true},
        {"[%s:%d]x", {Arg::kString, Arg::kInt}, true},
        {"%02x %-5d %.3s", {Arg::kInt, Arg::kInt, Arg::kString}, true},
        {"%ld %lu %lld", {Arg::kLong, Arg::kLong, Arg::kLongLong}, true},
        {"%hhx", {Arg::kInt}, true},
        {"%d", {}, false},                            // a value missing
        {"x", {Arg::kInt}, false},                    // a value too many
        {"%s", {Arg::kInt}, false},                   // a number read as text
        {"%d", {Arg::kString}, false},                // text read as a number
        {"%ld", {Arg::kInt}, false},                  // width of the value
        {"%d %s", {Arg::kString, Arg::kInt}, false},  // order
        {"%n", {Arg::kPointer}, false},               // never written
        {"%*d", {Arg::kInt, Arg::kInt}, false},       // a width from the values
        {"%", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        bool ok = false;
        switch (c.args.size()) {
            case 0:
                ok = checked_format::takes(c.text, std::array<Arg, 0>{});
                break;
            case 1:
                ok = checked_format::takes(c.text, std::array<Arg, 1>{c.args[0]});
                break;
            case 2:
                ok = checked_format::takes(c.text, std::array<Arg, 2>{c.args[0], c.args[1]});
                break;
            default:
                ok = checked_format::takes(c.text,
                                           std::array<Arg, 3>{c.args[0], c.args[1], c.args[2]});
                break;
        }
        EXPECT_EQ(ok, c.ok);
    }
}

TEST(CheckedFormat, ValueTypesMapAsPromoted) {
    static_assert(checked_format::arg_of<uint8_t>() == Arg::kInt);
    static_assert(checked_format::arg_of<int32_t>() == Arg::kInt);
    static_assert(checked_format::arg_of<unsigned>() == Arg::kInt);
    static_assert(checked_format::arg_of<long>() == Arg::kLong);
    static_assert(checked_format::arg_of<const char *>() == Arg::kString);
    static_assert(checked_format::arg_of<char *>() == Arg::kString);
    static_assert(checked_format::arg_of<const void *>() == Arg::kPointer);
    static_assert(checked_format::arg_of<std::string>() == Arg::kOther);
}

}  // namespace
