// The pure pieces of the firmware update group: signature tests, the block
// loop, the progress record and the flag-file table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fwupdate_core.h"
#include "talvik.h"

namespace {

using namespace talvik::fw;

const unsigned char *bytes(const std::string &s) {
    return reinterpret_cast<const unsigned char *>(s.data());
}

TEST(HasFidMarker, FindsTheMarkerAnywhereAcrossZeroBytes) {
    struct Case {
        std::string data;
        bool found;
    };
    const std::vector<Case> cases = {
        {"", false},
        {"$FI", false},
        {"$FID", true},
        {std::string("\0\0\0$FID", 7), true},
        {std::string("ab\0cd$F\0ID$FI", 13), false},
        {std::string("$$FID", 5), true},
        {"$fid", false},
        {std::string(1000, '\0') + "x$FID", true},
        {std::string(1000, '$') + "FI", false},
        {"$FIX$FID", true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(hasFidMarker(bytes(c.data), c.data.size()), c.found) << c.data.size();
    }
}

TEST(HasFidMarker, LooksOnlyAtTheGivenLength) {
    const std::string data = "xx$FID";
    EXPECT_FALSE(hasFidMarker(bytes(data), 5));
    EXPECT_TRUE(hasFidMarker(bytes(data), 6));
}

TEST(Signatures, PfrMagicIsLittleEndianAtByteZero) {
    const unsigned char magic[] = {0x19, 0xFD, 0xEA, 0xB6, 0x00};
    const unsigned char reversed[] = {0xB6, 0xEA, 0xFD, 0x19};
    const unsigned char shifted[] = {0x00, 0x19, 0xFD, 0xEA, 0xB6};
    EXPECT_TRUE(pfrMagicAt(magic, 4));
    EXPECT_FALSE(pfrMagicAt(magic, 3));
    EXPECT_FALSE(pfrMagicAt(reversed, 4));
    EXPECT_FALSE(pfrMagicAt(shifted, 5));
}

TEST(Signatures, HpmWantsAllEightCharacters) {
    EXPECT_TRUE(hpmSignatureAt(bytes("PICMGFWU"), 8));
    EXPECT_TRUE(hpmSignatureAt(bytes("PICMGFWUrest"), 12));
    EXPECT_FALSE(hpmSignatureAt(bytes("PICMGFWU"), 7));
    EXPECT_FALSE(hpmSignatureAt(bytes("picmgfwu"), 8));
    EXPECT_FALSE(hpmSignatureAt(bytes(std::string("PICMG\0WU", 8)), 8));
}

// The word and vector searches against a plain search, on bytes drawn from
// the marker's own letters (so that partial markers abound), at every length
// and start alignment up to a few vectors.
TEST(HasFidMarker, AgreesWithAPlainSearchEverywhere) {
    const std::string marker = "$FID";
    const char alphabet[] = {'$', 'F', 'I', 'D', '\0', 'x'};
    std::minstd_rand random(7);
    std::string pool(4096 + 64, '\0');
    for (char &c : pool) {
        c = alphabet[random() % sizeof alphabet];
    }
    int found = 0;
    for (size_t start = 0; start < 16; ++start) {
        for (size_t length = 0; length < 200; ++length) {
            const std::string data = pool.substr(start * 131 + length, length);
            const bool expected = data.find(marker) != std::string::npos;
            found += expected;
            EXPECT_EQ(hasFidMarker(bytes(data), length), expected) << start << " " << length;
            EXPECT_EQ(hasFidMarkerWords(bytes(data), length), expected) << start << " " << length;
            EXPECT_EQ(hasFidMarkerInBlock(bytes(data), length), expected) << start << " " << length;
        }
    }
    EXPECT_GT(found, 10);  // the pool exercises both answers
}

TEST(HasFidMarker, FindsTheMarkerAtEveryPositionAmongNearMisses) {
    // "$FIx" and "xFID" around the marker pass the first-and-last filter
    // only where the marker is.
    // Past 270 bytes: two steps of the widest form and its tail.
    for (size_t length = 4; length < 280; ++length) {
        for (size_t at = 0; at + 4 <= length; ++at) {
            std::string data;
            while (data.size() < length) {
                data += "$F D$FIx";
            }
            data.resize(length);
            EXPECT_FALSE(hasFidMarker(bytes(data), length)) << length;
            EXPECT_FALSE(hasFidMarkerInBlock(bytes(data), length)) << length;
            data.replace(at, 4, "$FID");
            EXPECT_TRUE(hasFidMarker(bytes(data), length)) << length << " " << at;
            EXPECT_TRUE(hasFidMarkerWords(bytes(data), length)) << length << " " << at;
            EXPECT_TRUE(hasFidMarkerInBlock(bytes(data), length)) << length << " " << at;
            // The same bytes one short of the marker's end.
            EXPECT_EQ(hasFidMarker(bytes(data), at + 3), false) << length << " " << at;
        }
    }
}

// The filter looks for the marker's first or middle pair at even offsets
// from the start of the bytes. Around the marker stand both pairs without
// the rest, at either parity (the filler's odd length alternates it), and
// the bytes start at every offset from an aligned address.
TEST(HasFidMarker, FindsTheMarkerAtEveryStartAndParityAmongPairs) {
    const std::string filler = "$FIxxFIDx";
    std::vector<unsigned char> storage(512 + 64);
    for (size_t shift = 0; shift < 8; ++shift) {
        for (size_t length : {size_t{40}, size_t{131}, size_t{300}}) {
            for (size_t at = 0; at + 4 <= length; ++at) {
                std::string data;
                while (data.size() < length) {
                    data += filler;
                }
                data.resize(length);
                unsigned char *start = storage.data() + shift;
                std::memcpy(start, data.data(), length);
                ASSERT_FALSE(hasFidMarker(start, length)) << shift << " " << length;
                ASSERT_FALSE(hasFidMarkerWords(start, length)) << shift << " " << length;
                ASSERT_FALSE(hasFidMarkerInBlock(start, length)) << shift << " " << length;
                std::memcpy(start + at, "$FID", 4);
                EXPECT_TRUE(hasFidMarker(start, length)) << shift << " " << length << " " << at;
                EXPECT_TRUE(hasFidMarkerWords(start, length))
                    << shift << " " << length << " " << at;
                EXPECT_TRUE(hasFidMarkerInBlock(start, length))
                    << shift << " " << length << " " << at;
                // Cut by the end of the bytes, or starting one byte in.
                EXPECT_FALSE(hasFidMarker(start, at + 3)) << shift << " " << at;
                EXPECT_FALSE(hasFidMarker(start + at + 1, length - at - 1)) << shift << " " << at;
                EXPECT_FALSE(hasFidMarkerInBlock(start, at + 3)) << shift << " " << at;
                EXPECT_FALSE(hasFidMarkerInBlock(start + at + 1, length - at - 1))
                    << shift << " " << at;
            }
        }
    }
}

// A cheap first test lets through some lanes that hold neither pair; every
// two-byte pattern repeated over a few vectors, at either parity, must still
// find nothing, and a marker put among it must be found.
TEST(HasFidMarker, NoTwoBytePatternPassesForTheMarker) {
    std::vector<unsigned char> data(300);
    for (unsigned pattern = 0; pattern < 0x10000; ++pattern) {
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<unsigned char>(i % 2 == 0 ? pattern : pattern >> 8);
        }
        for (size_t parity : {0, 1}) {
            ASSERT_FALSE(hasFidMarker(data.data() + parity, data.size() - parity)) << pattern;
            ASSERT_FALSE(hasFidMarkerInBlock(data.data() + parity, data.size() - parity))
                << pattern;
        }
        const size_t at = 130 + pattern % 2;
        std::memcpy(data.data() + at, "$FID", 4);
        ASSERT_TRUE(hasFidMarker(data.data(), data.size())) << pattern;
        ASSERT_TRUE(hasFidMarkerInBlock(data.data(), data.size())) << pattern;
    }
}

// Records the size of each block the loop hands over.
struct BlockLog {
    std::vector<size_t> sizes;
};

bool fidAndLog(const unsigned char *b, size_t n, void *context) {
    static_cast<BlockLog *>(context)->sizes.push_back(n);
    return hasFidMarker(b, n);
}

struct ScanResult {
    bool found;
    std::vector<size_t> sizes;
};

ScanResult scan(std::string data, size_t block_size) {
    FILE *file = fmemopen(data.data(), data.size(), "rb");
    if (data.empty()) {
        file = std::fopen("/dev/null", "rb");
    }
    EXPECT_NE(file, nullptr);
    std::vector<unsigned char> block(block_size);
    BlockLog log;
    bool found = scanFileBlocks(file, block.data(), block.size(), fidAndLog, &log);
    std::fclose(file);
    return {found, log.sizes};
}

TEST(ScanFileBlocks, ExaminesEachBlockOnItsOwn) {
    const size_t B = kValidatorBlockSize;
    struct Case {
        const char *name;
        size_t size;
        size_t marker_at;  // npos: no marker
        bool found;
        std::vector<size_t> blocks;
    };
    const size_t none = std::string::npos;
    const std::vector<Case> cases = {
        {"empty file", 0, none, false, {}},
        {"marker in the first block", 100, 10, true, {100}},
        {"marker at the end of the first block", B, B - 4, true, {B}},
        {"marker across the boundary", 2 * B, B - 2, false, {B, B}},
        {"marker starting the second block", B + 10, B, true, {B, 10}},
        {"no marker, partial last block", 2 * B + 5, none, false, {B, B, 5}},
    };
    for (const Case &c : cases) {
        std::string data(c.size, 'a');
        if (c.marker_at != none) {
            data.replace(c.marker_at, 4, "$FID");
        }
        ScanResult r = scan(data, B);
        EXPECT_EQ(r.found, c.found) << c.name;
        EXPECT_EQ(r.sizes, c.blocks) << c.name;
    }
}

TEST(ScanFileBlocks, StopsAtTheFirstMatchingBlock) {
    std::string data(5 * kValidatorBlockSize, 'a');
    data.replace(kValidatorBlockSize + 7, 4, "$FID");
    ScanResult r = scan(data, kValidatorBlockSize);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.sizes.size(), 2u);
}

// A 104-byte record with the text copied into its field (at most 30 bytes,
// no terminator added) and the state at byte 93; the rest is filler.
std::vector<unsigned char> progressRecord(const std::string &text, uint32_t state) {
    std::vector<unsigned char> r(FLASH_PROGRESS_RECORD_SIZE, 'Z');
    std::memset(r.data() + FLASH_PROGRESS_TEXT_OFFSET, 0, FLASH_PROGRESS_TEXT_SIZE);
    std::memcpy(r.data() + FLASH_PROGRESS_TEXT_OFFSET, text.data(),
                std::min<size_t>(text.size(), FLASH_PROGRESS_TEXT_SIZE));
    for (int i = 0; i < 4; ++i) {
        r[FLASH_PROGRESS_STATE_OFFSET + i] = static_cast<unsigned char>(state >> (8 * i));
    }
    return r;
}

TEST(DecodeFlashProgress, CutsAtTheFirstPercentAndStaysInTheField) {
    struct Case {
        std::string text;
        uint32_t state;
        std::string whole, cut;
        int32_t want_state;
    };
    const std::string thirty(30, 'A');
    const std::vector<Case> cases = {
        {"45% done", 1, "45% done", "45", 1},
        {"100% verified", 2, "100% verified", "100", 2},
        {"no percent", 4, "no percent", "no percent", 4},
        {"%", 1, "%", "", 1},
        {"", 0, "", "", 0},
        {"5%% a%b", 7, "5%% a%b", "5", 7},
        {std::string("12\0%junk", 8), 1, "12", "12", 1},
        // No zero byte in the field: the text ends with the field.
        {thirty, 2, thirty, thirty, 2},
        {std::string(29, '9') + "%", 1, std::string(29, '9') + "%", std::string(29, '9'), 1},
        {"1%", 0xFFFFFFFFu, "1%", "1", -1},
        {"1%", 0x04030201u, "1%", "1", 0x04030201},
    };
    for (const Case &c : cases) {
        std::vector<unsigned char> record = progressRecord(c.text, c.state);
        FlashProgressView view;
        decodeFlashProgress(record.data(), &view);
        EXPECT_EQ(std::string(view.whole), c.whole) << c.text;
        EXPECT_EQ(std::string(view.cut), c.cut) << c.text;
        EXPECT_EQ(view.state, c.want_state) << c.text;
    }
}

TEST(CheckSelects, FirstConditionThatHoldsDecides) {
    struct Case {
        std::set<std::string> present;
        int result;
    };
    const std::string s = "/var/flasher.redfishstart";
    const std::string bios = "/var/bios_update_selection";
    const std::string cpld = "/var/cpld_update_selection";
    const std::string vbios = "/var/vurt_bios_update_selection";
    const std::string vcpld = "/var/vurt_cpld_update_selection";
    const std::string vurt = "/var/flasher.vurt";
    const std::string init = "/var/flasher.initstart";
    const std::vector<Case> cases = {
        {{}, 0},
        {{s, bios}, 0x22},
        {{s, bios, cpld}, 0x22},
        {{s, cpld}, 0x23},
        {{s}, 0x21},
        {{s, vbios}, 0x21},
        {{vbios, vcpld, vurt, bios}, 0x12},
        {{vcpld, vurt}, 0x13},
        {{vurt, bios}, 0x11},
        {{bios, cpld, init}, 2},
        {{cpld, init}, 3},
        {{init}, 1},
        {{"/var/flasher.redfishflashing"}, 0},
    };
    static const std::set<std::string> *present;
    for (const Case &c : cases) {
        present = &c.present;
        EXPECT_EQ(checkSelectsFrom([](const char *p) { return present->count(p) != 0; }), c.result)
            << c.result;
    }
}

TEST(NameCodeTables, FirstMatchAndEndEntry) {
    static const NameCodeEntry table[] = {{"a", 5}, {"b", 7}, {"a", 9}, {"c", 7}, {nullptr, 42}};
    static const NameCodeEntry empty[] = {{nullptr, 3}};
    EXPECT_EQ(getCodeByName(table, "a"), 5);
    EXPECT_EQ(getCodeByName(table, "c"), 7);
    EXPECT_EQ(getCodeByName(table, "A"), -1);
    EXPECT_EQ(getCodeByName(table, "ab"), -1);
    EXPECT_EQ(getCodeByName(table, ""), -1);
    EXPECT_EQ(getCodeByName(empty, "a"), -1);
    EXPECT_STREQ(getNameByCode(table, 7), "b");
    EXPECT_STREQ(getNameByCode(table, 9), "a");
    EXPECT_EQ(getNameByCode(table, 42), nullptr);  // the end entry's code is not an entry
    EXPECT_EQ(getNameByCode(empty, 3), nullptr);
    // Other programs call these exports: a null table or name finds nothing.
    EXPECT_EQ(getCodeByName(nullptr, "a"), -1);
    EXPECT_EQ(getCodeByName(table, nullptr), -1);
    EXPECT_EQ(getNameByCode(nullptr, 5), nullptr);
}

TEST(NameCodeTables, DualImageSelectors) {
    const struct {
        const char *name;
        int32_t code;
    } cases[] = {{"AutoInactive", 0}, {"Image1", 1}, {"Image2", 2},  {"ImageBoth", 3},
                 {"image2", -1},      {"Image", -1}, {"Image22", -1}};
    for (const auto &c : cases) {
        EXPECT_EQ(getCodeByName(dualImageSelectorTable, c.name), c.code) << c.name;
        if (c.code >= 0) {
            EXPECT_STREQ(getNameByCode(dualImageSelectorTable, c.code), c.name);
        }
    }
    EXPECT_EQ(getNameByCode(dualImageSelectorTable, -1), nullptr);
    EXPECT_EQ(getNameByCode(dualImageSelectorTable, 4), nullptr);
}

}  // namespace
