// The log tables of both units: every text takes the unit and the line
// first, and no two entries of a unit share a line number.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tool_log.h"

namespace {

template <std::size_t N>
void expect_well_formed(const LogLine (&table)[N]) {
    std::set<int> lines;
    for (const LogLine &entry : table) {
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
