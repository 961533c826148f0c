// Random records with random counts: the decoders never read outside the
// record (each record sits alone in an exactly-sized heap block, so the
// sanitizer build catches a stray read), and the printed lists follow the
// decoded counts.
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvix_raid.h"
#include "raid_records.h"
#include "raid_text.h"
#include "raid_fakes.h"

namespace {

// A fixed seed makes each run draw the same bytes, so a failure can be repeated.
constexpr unsigned kSeed = 20240611;

// The search resumes one character after each hit, so overlapping matches count as well: "aa" is
// found twice in "aaa".
size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// Count bytes get the edge values more often than uniform bytes would.
uint8_t pick_count(std::mt19937 &rng) {
    // The values sit on both sides of 10, 32 and 128 and at the ends of the byte range. Half of
    // the draws come from here; a plain random byte would hit a given value only once in 256.
    static const uint8_t edges[] = {0, 1, 10, 11, 32, 33, 127, 128, 129, 200, 254, 255};
    if (rng() % 2 == 0) {
        return edges[rng() % std::size(edges)];
    }
    return static_cast<uint8_t>(rng());
}

// One row of the decoder test. The functions hide the decoded type, so a single loop can drive
// layouts of different structs. count_offsets names the record bytes that get edge values, and
// check may be empty.
struct Record {
    const char *name;
    size_t size;
    std::vector<size_t> count_offsets;
    // Decodes and formats; returns false when the decoder refused.
    std::function<bool(std::span<const uint8_t>, std::string &)> run;
    // Checks the text against the record bytes.
    std::function<void(std::span<const uint8_t>, const std::string &)> check;
};

template <typename T>
std::function<bool(std::span<const uint8_t>, std::string &)> runner(
    const RecordLayout<T> &layout, std::function<std::string(const T &)> format) {
    // The layout is captured by reference and must outlive the returned function; format is
    // copied. A refused record leaves text untouched.
    return [&layout, format](std::span<const uint8_t> rec, std::string &text) {
        auto value = std::make_unique<T>();
        if (!decode(layout, rec, value.get())) {
            return false;
        }
        text = format(*value);
        return true;
    };
}

std::vector<Record> records() {
    int32_t vendor = 2;  // prints every field (not const: the lambdas capture it)
    return {
        {"controller list",
         kCtrlList.size,
         {0},
         runner<RaidIdList>(kCtrlList, [](const RaidIdList &l) { return std::to_string(l.count); }),
         nullptr},
        {"RaidIdList",
         kIdList.size,
         {0},
         runner<RaidIdList>(kIdList,
                            [](const RaidIdList &l) {
                                std::string s;
                                // Prints one line per counted id without reading the ids, so the
                                // check sees just the decoded count.
                                for (size_t i = 0; i < l.count; ++i) {
                                    s += "id\n";
                                }
                                return s;
                            }),
         [](std::span<const uint8_t> rec, const std::string &text) {
             // The count must come through unclamped: a byte of 255 gives 255 lines.
             EXPECT_EQ(count_of(text, "id\n"), rec[0]);
         }},
        {"RaidControllerInfo",
         kControllerInfo.size,
         {},
         runner<RaidControllerInfo>(kControllerInfo,
                                    [vendor](const RaidControllerInfo &c) {
                                        return record_text(kControllerInfo, c, Vendor{vendor});
                                    }),
         [](std::span<const uint8_t>, const std::string &text) {
             // Text fields never run past their width.
             const size_t name = text.find("\tController Name           : ") + 29;
             // 29 is the length of the label, tab included, so the difference is the printed width
             // of the value. A random newline inside the text can only make it shorter.
             EXPECT_LE(text.find('\n', name) - name, 80u);
             const size_t rev = text.find("\tHardware Revision         : ") + 29;
             EXPECT_LE(text.find('\n', rev) - rev, 2u);
         }},
        {"RaidCtrlHealth",
         kCtrlHealth.size,
         {},
         runner<RaidCtrlHealth>(kCtrlHealth,
                                [vendor](const RaidCtrlHealth &h) {
                                    return record_text(kCtrlHealth, h, Vendor{vendor});
                                }),
         nullptr},
        {"RaidPdInfo",
         kPdInfo.size,
         {},
         runner<RaidPdInfo>(
             kPdInfo,
             [vendor](const RaidPdInfo &p) { return record_text(kPdInfo, p, Vendor{vendor}); }),
         [](std::span<const uint8_t>, const std::string &text) {
             const size_t uid = text.find("\tUnique ID                 : ") + 29;
             // The same measurement with a limit of 34 characters.
             EXPECT_LE(text.find('\n', uid) - uid, 34u);
         }},
        {"RaidLdInfo",
         kLdInfo.size,
         {91, 168},
         runner<RaidLdInfo>(
             kLdInfo,
             [vendor](const RaidLdInfo &l) { return record_text(kLdInfo, l, Vendor{vendor}); }),
         [](std::span<const uint8_t> rec, const std::string &text) {
             // Both lists follow their count bytes up to 255, with no upper limit below that.
             EXPECT_EQ(count_of(text, "\t\tSpare Drv ID"), rec[91]);
             EXPECT_EQ(count_of(text, "\t\tElement ID"), rec[168]);
         }},
        {"RaidArrayInfo",
         kArrayInfo.size,
         {29, 286, 543},
         runner<RaidArrayInfo>(kArrayInfo,
                               [](const RaidArrayInfo &r) { return record_text(kArrayInfo, r); }),
         [](std::span<const uint8_t> rec, const std::string &text) {
             EXPECT_EQ(count_of(text, "\t\tSpare Drive :"), rec[29]);
             EXPECT_EQ(count_of(text, "\t\tPD ID"), rec[286]);
             // This list alone is capped: a count byte of 200 must print 128 lines, while the two
             // lists above print as many as their bytes say.
             EXPECT_EQ(count_of(text, "\t\tLD ID"), std::min<size_t>(rec[543], 128));
         }},
        {"RaidBbuInfo",
         kBbuInfo.size,
         {},
         runner<RaidBbuInfo>(kBbuInfo,
                             [](const RaidBbuInfo &r) { return record_text(kBbuInfo, r); }),
         nullptr},
        {"RaidCtrlProperties",
         kCtrlProperties.size,
         {},
         runner<RaidCtrlProperties>(
             kCtrlProperties,
             [](const RaidCtrlProperties &r) { return record_text(kCtrlProperties, r); }),
         nullptr},
    };
}

TEST(RaidFuzz, DecodersStayInsideTheirRecord) {
    // One generator serves all rows in turn, so a new row or an extra draw changes the data of the
    // rows after it.
    std::mt19937 rng(kSeed);
    for (const Record &r : records()) {
        SCOPED_TRACE(r.name);
        for (int round = 0; round < 300; ++round) {
            std::unique_ptr<uint8_t[]> block(new uint8_t[r.size]);
            for (size_t i = 0; i < r.size; ++i) {
                // At least a third of the bytes become zero, far more than uniform bytes would
                // give.
                block[i] = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng());
            }
            // This has to follow the random fill, which would otherwise overwrite the chosen
            // counts.
            for (size_t off : r.count_offsets) {
                block[off] = pick_count(rng);
            }
            std::span<const uint8_t> rec(block.get(), r.size);
            std::string text;
            // A record of full size must be accepted whatever its bytes are; random content is no
            // reason to refuse.
            ASSERT_TRUE(r.run(rec, text));
            // Rows with nullptr have an empty function here, and calling it would throw. For them
            // the test is that decoding and formatting finish.
            if (r.check) {
                r.check(rec, text);
            }
        }
        // One byte short is refused without reading.
        std::unique_ptr<uint8_t[]> small(new uint8_t[r.size - 1]());
        std::string text;
        EXPECT_FALSE(r.run(std::span<const uint8_t>(small.get(), r.size - 1), text));
    }
}

// Whole reports over random responses: list counts and item records at
// random, including failed per-item queries.
TEST(RaidFuzz, ReportsOverRandomResponses) {
    auto state = std::make_unique<ToolState>();
    ToolState &s = *state;
    std::mt19937 rng(kSeed + 1);
    // raid_get_adapter_info must stay first: the loop uses index 0 to place the list count at data
    // 0 instead of data 4.
    const std::vector<std::function<void(ToolState &)>> reports = {
        raid_get_adapter_info,
        [](ToolState &st) { return raid_get_ctrl_health(st, 1); },
        [](ToolState &st) { return raid_get_phy_drv_info(st, 1); },
        [](ToolState &st) { return raid_get_log_drv_info(st, 1); },
        [](ToolState &st) { return raid_get_ctrl_array(st, 1); },
        [](ToolState &st) { return raid_get_bbu_info(st, 1); },
        [](ToolState &st) { return raid_manage_ctrl_properties(st, 1); },
    };
    // Fills the first 1200 payload bytes and leaves the header, the status and the rest zero. The
    // count is written last so that the random bytes cannot replace it.
    auto random_response = [&rng](size_t count_at, uint8_t count) {
        MsgBuilder b;
        for (size_t i = 0; i < 1200; ++i) {
            b.d8(i, static_cast<uint8_t>(rng()));
        }
        b.d8(count_at, count);
        return b;
    };
    for (size_t k = 0; k < reports.size(); ++k) {
        SCOPED_TRACE(k);
        for (int round = 0; round < 6; ++round) {
            fake::reset();
            clear_state(s);
            // Set after clear_state, which would wipe it; the draw gives vendor 1 or 2.
            s.raid.vendor = Vendor{1 + static_cast<int32_t>(rng() % 2)};
            // At most 39 entries, so the 40 answers queued below suffice for one query per entry.
            // A send without a queued answer would succeed and leave the response as it was.
            const uint8_t list_count = static_cast<uint8_t>(rng() % 40);
            fake::answer(0, random_response(k == 0 ? 0 : 4, list_count));
            for (int item = 0; item < 40; ++item) {
                const uint8_t inner = pick_count(rng);
                // About a quarter of the item queries fail, which mixes lost items with good ones
                // in the same list.
                if (rng() % 4 == 0) {
                    fake::answer(1);
                } else {
                    // The offset is 6 + 91 = 97 or 6 + 168 = 174: the two count bytes of the
                    // RaidLdInfo row, moved behind six leading data bytes. The other reports get
                    // the same answers as plain random data.
                    fake::answer(0, random_response(6 + 91 + rng() % 2 * (168 - 91), inner));
                }
            }
            std::string out;
            const std::string failure = run_reported(s, reports[k], out);
            // Random data may end a report in any of these ways. "send" is left out because the
            // first exchange is always answered with result 0, and failed item queries must not be
            // reported under that name.
            EXPECT_TRUE(failure == "" || failure == "count" || failure == "items" ||
                        failure == "status")
                << failure;
        }
    }
}

}  // namespace
