#include "fwupdate_core.h"

#include <cstring>
#include <numeric>

#include <le_bytes.h>

#if defined(__SSE2__)
#include <immintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include "talvik.h"

namespace talvik::fw {

const NameCodeEntry dualImageSelectorTable[] = {
    {"AutoInactive", 0}, {"Image1", 1}, {"Image2", 2}, {"ImageBoth", 3}, {nullptr, 0}};

namespace {

// Every marker holds one of two byte pairs at an even offset from the start
// of the bytes: "$F" where it starts at an even offset, "FI" where at an odd
// one. The vector forms test the aligned 16-bit lanes of each load against
// both, so that each byte is loaded once and no lane is shifted; only near a
// pair are the starts compared one by one.
constexpr unsigned char kMarker[4] = {'$', 'F', 'I', 'D'};

bool markerAt(const unsigned char *at) {
    return at[0] == kMarker[0] && at[3] == kMarker[3] && at[1] == kMarker[1] && at[2] == kMarker[2];
}

// Starts from..length-4, one at a time.
bool findBytewise(const unsigned char *bytes, size_t length, size_t from) {
    for (size_t i = from; i + 4 <= length; ++i) {
        if (markerAt(bytes + i)) {
            return true;
        }
    }
    return false;
}

// The starts a pair found in bytes[i, i + span) may belong to: one before
// it, for "FI", to the last pair's own start.
bool confirmNear(const unsigned char *bytes, size_t length, size_t i, size_t span) {
    const size_t end = i + span + 3;
    return findBytewise(bytes, end < length ? end : length, i == 0 ? 0 : i - 1);
}

using Word = size_t;
constexpr Word kHalves = ~Word{0} / 0xFFFF;
constexpr Word kHalfLow15 = kHalves * 0x7FFF;

// 0x8000 in exactly the zero 16-bit lanes of `x`: no carry crosses a lane,
// so no lane is flagged because of its neighbour.
Word zeroHalves(Word x) { return ~(((x & kHalfLow15) + kHalfLow15) | x | kHalfLow15); }

Word loadWord(const unsigned char *at) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// A 16-bit lane holding `pair` in memory order, repeated over a word.
Word pairWord(const unsigned char *pair) {
    uint16_t lane;
    std::memcpy(&lane, pair, sizeof lane);
    return kHalves * lane;
}

// Starts from `from` (even) on, a machine word per step, then the tail
// bytewise.
bool findWords(const unsigned char *bytes, size_t length, size_t from) {
    const Word starts = pairWord(kMarker);
    const Word middles = pairWord(kMarker + 1);
    size_t i = from;
    for (; i + sizeof(Word) <= length; i += sizeof(Word)) {
        const Word word = loadWord(bytes + i);
        const Word hits = zeroHalves(word ^ starts) | zeroHalves(word ^ middles);
        if (hits != 0 && confirmNear(bytes, length, i, sizeof(Word))) {
            return true;
        }
    }
    return findBytewise(bytes, length, i == 0 ? 0 : i - 1);
}

#if defined(__SSE2__)
bool findSse2(const unsigned char *bytes, size_t length, size_t from) {
    const __m128i starts = _mm_set1_epi16(static_cast<short>(pairWord(kMarker)));
    const __m128i middles = _mm_set1_epi16(static_cast<short>(pairWord(kMarker + 1)));
    size_t i = from;
    for (; i + 32 <= length; i += 32) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i + 16));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi16(low, starts), _mm_cmpeq_epi16(low, middles)),
            _mm_or_si128(_mm_cmpeq_epi16(high, starts), _mm_cmpeq_epi16(high, middles)));
        if (_mm_movemask_epi8(hits) != 0 && confirmNear(bytes, length, i, 32)) {
            return true;
        }
    }
    return findWords(bytes, length, i);
}

// Where the processor has AVX2, 128 starts per step, one branch per two
// cache lines. A first test costs one multiply-add and one compare per 16
// lanes: with the weights below, first * a + second * b over the bytes a, b
// of a lane is one value for both pairs and for only 6 other pairs of the
// 65536. Only a group of lanes passing it is compared with the pairs.
struct PairSum {
    int first;
    int second;
    int value;
};

// The weights of three bytes x0 x1 x2 that give (x0, x1) and (x1, x2) one
// sum: first * (x0 - x1) == second * (x2 - x1).
constexpr PairSum pairSumOf(const unsigned char *three) {
    const int a = three[2] - three[1];
    const int b = three[0] - three[1];
    const int divisor = std::gcd(a, b);
    return {a / divisor, b / divisor, a / divisor * three[0] + b / divisor * three[1]};
}

constexpr PairSum kPairSum = pairSumOf(kMarker);
static_assert(kPairSum.first * kMarker[1] + kPairSum.second * kMarker[2] == kPairSum.value);
// Signed bytes, and no 16-bit sum saturates.
constexpr int magnitude(int x) { return x < 0 ? -x : x; }
static_assert(magnitude(kPairSum.first) <= 127 && magnitude(kPairSum.second) <= 127);
static_assert((magnitude(kPairSum.first) + magnitude(kPairSum.second)) * 255 <= 32767);

__attribute__((target("avx2"))) __m256i sumsIn(const unsigned char *at) {
    const __m256i weights = _mm256_set1_epi16(static_cast<short>(
        static_cast<uint8_t>(kPairSum.first) | static_cast<uint8_t>(kPairSum.second) << 8));
    const __m256i value = _mm256_set1_epi16(static_cast<short>(kPairSum.value));
    const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
    return _mm256_cmpeq_epi16(_mm256_maddubs_epi16(lanes, weights), value);
}

__attribute__((target("avx2"))) __m256i pairsIn(const unsigned char *at) {
    const __m256i starts = _mm256_set1_epi16(static_cast<short>(pairWord(kMarker)));
    const __m256i middles = _mm256_set1_epi16(static_cast<short>(pairWord(kMarker + 1)));
    const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
    return _mm256_or_si256(_mm256_cmpeq_epi16(lanes, starts), _mm256_cmpeq_epi16(lanes, middles));
}

__attribute__((target("avx2"))) bool pairsIn128(const unsigned char *at) {
    const __m256i hits = _mm256_or_si256(_mm256_or_si256(pairsIn(at), pairsIn(at + 32)),
                                         _mm256_or_si256(pairsIn(at + 64), pairsIn(at + 96)));
    return _mm256_movemask_epi8(hits) != 0;
}

// The 128 starts from `i` on (see confirmNear).
__attribute__((target("avx2"), always_inline)) inline bool groupHolds(const unsigned char *bytes,
                                                                      size_t length, size_t i) {
    const unsigned char *at = bytes + i;
    const __m256i sums = _mm256_or_si256(_mm256_or_si256(sumsIn(at), sumsIn(at + 32)),
                                         _mm256_or_si256(sumsIn(at + 64), sumsIn(at + 96)));
    return _mm256_movemask_epi8(sums) != 0 && pairsIn128(at) && confirmNear(bytes, length, i, 128);
}

__attribute__((target("avx2"))) bool findAvx2(const unsigned char *bytes, size_t length) {
    size_t i = 0;
    for (; i + 128 <= length; i += 128) {
        if (groupHolds(bytes, length, i)) {
            return true;
        }
    }
    return findSse2(bytes, length, i);
}

// The same groups from the end back to the start: a block just read begins
// with the bytes the read wrote last, still in L1, before the rest from L2.
__attribute__((target("avx2"))) bool findAvx2Backward(const unsigned char *bytes, size_t length) {
    const size_t whole = length / 128 * 128;
    if (findSse2(bytes, length, whole)) {
        return true;
    }
    for (size_t i = whole; i != 0;) {
        i -= 128;
        if (groupHolds(bytes, length, i)) {
            return true;
        }
    }
    return false;
}

bool findVector(const unsigned char *bytes, size_t length) {
    return __builtin_cpu_supports("avx2") ? findAvx2(bytes, length) : findSse2(bytes, length, 0);
}

bool findVectorInBlock(const unsigned char *bytes, size_t length) {
    return __builtin_cpu_supports("avx2") ? findAvx2Backward(bytes, length)
                                          : findVector(bytes, length);
}
#elif defined(__ARM_NEON)
bool findVector(const unsigned char *bytes, size_t length) {
    const uint16x8_t starts = vdupq_n_u16(static_cast<uint16_t>(pairWord(kMarker)));
    const uint16x8_t middles = vdupq_n_u16(static_cast<uint16_t>(pairWord(kMarker + 1)));
    size_t i = 0;
    for (; i + 32 <= length; i += 32) {
        const uint16x8_t low = vreinterpretq_u16_u8(vld1q_u8(bytes + i));
        const uint16x8_t high = vreinterpretq_u16_u8(vld1q_u8(bytes + i + 16));
        const uint16x8_t hits =
            vorrq_u16(vorrq_u16(vceqq_u16(low, starts), vceqq_u16(low, middles)),
                      vorrq_u16(vceqq_u16(high, starts), vceqq_u16(high, middles)));
        const uint64x2_t wide = vreinterpretq_u64_u16(hits);
        if ((vgetq_lane_u64(wide, 0) | vgetq_lane_u64(wide, 1)) != 0 &&
            confirmNear(bytes, length, i, 32)) {
            return true;
        }
    }
    return findWords(bytes, length, i);
}

bool findVectorInBlock(const unsigned char *bytes, size_t length) {
    return findVector(bytes, length);
}
#else
bool findVector(const unsigned char *bytes, size_t length) { return findWords(bytes, length, 0); }

bool findVectorInBlock(const unsigned char *bytes, size_t length) {
    return findVector(bytes, length);
}
#endif

}  // namespace

bool hasFidMarker(const unsigned char *bytes, size_t length) { return findVector(bytes, length); }

bool hasFidMarkerInBlock(const unsigned char *bytes, size_t length) {
    return findVectorInBlock(bytes, length);
}

bool hasFidMarkerWords(const unsigned char *bytes, size_t length) {
    return findWords(bytes, length, 0);
}

bool pfrMagicAt(const unsigned char *bytes, size_t length) {
    if (length < 4) {
        return false;
    }
    return le_get_u32(bytes) == kPfrCapsuleMagic;
}

bool hpmSignatureAt(const unsigned char *bytes, size_t length) {
    return length >= 8 && std::memcmp(bytes, "PICMGFWU", 8) == 0;
}

bool scanFileBlocks(FILE *file, unsigned char *block, size_t block_size, BlockMatch match,
                    void *context) {
    for (;;) {
        size_t got = std::fread(block, 1, block_size, file);
        if (got == 0) {
            return false;
        }
        if (match(block, got, context)) {
            return true;
        }
    }
}

void decodeFlashProgress(const unsigned char *record, FlashProgressView *view) {
    const unsigned char *text = record + FLASH_PROGRESS_TEXT_OFFSET;
    size_t length = 0;
    while (length < FLASH_PROGRESS_TEXT_SIZE && text[length] != 0) {
        ++length;
    }
    std::memcpy(view->whole, text, length);
    view->whole[length] = '\0';
    size_t cut = 0;
    while (cut < length && text[cut] != '%') {
        ++cut;
    }
    std::memcpy(view->cut, text, cut);
    view->cut[cut] = '\0';
    const unsigned char *state = record + FLASH_PROGRESS_STATE_OFFSET;
    view->state = le_get_i32(state);
}

int checkSelectsFrom(PathExists exists) {
    static const char kStart[] = "/var/flasher.redfishstart";
    if (exists("/var/bios_update_selection") && exists(kStart)) {
        return 0x22;
    }
    if (exists("/var/cpld_update_selection") && exists(kStart)) {
        return 0x23;
    }
    if (exists(kStart)) {
        return 0x21;
    }
    static const struct {
        const char *path;
        int result;
    } single[] = {{"/var/vurt_bios_update_selection", 0x12},
                  {"/var/vurt_cpld_update_selection", 0x13},
                  {"/var/flasher.vurt", 0x11},
                  {"/var/bios_update_selection", 2},
                  {"/var/cpld_update_selection", 3},
                  {"/var/flasher.initstart", 1}};
    for (const auto &entry : single) {
        if (exists(entry.path)) {
            return entry.result;
        }
    }
    return 0;
}

}  // namespace talvik::fw

extern "C" int32_t getCodeByName(const NameCodeEntry *table, const char *name) {
    if (table == nullptr || name == nullptr) {
        return -1;
    }
    for (const NameCodeEntry *entry = table; entry->name != nullptr; ++entry) {
        if (std::strcmp(entry->name, name) == 0) {
            return entry->code;
        }
    }
    return -1;
}

extern "C" const char *getNameByCode(const NameCodeEntry *table, int32_t code) {
    if (table == nullptr) {
        return nullptr;
    }
    for (const NameCodeEntry *entry = table; entry->name != nullptr; ++entry) {
        if (entry->code == code) {
            return entry->name;
        }
    }
    return nullptr;
}
