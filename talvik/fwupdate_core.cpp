#include "fwupdate_core.h"

#include <cstring>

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

// The marker's first and last bytes are tested over many positions at once;
// only where both match are the middle two compared.
constexpr unsigned char kFirst = '$';
constexpr unsigned char kLast = 'D';

bool middleMatches(const unsigned char *at) { return at[1] == 'F' && at[2] == 'I'; }

// Positions from..length-4, one at a time.
bool findBytewise(const unsigned char *bytes, size_t length, size_t from) {
    for (size_t i = from; i + 4 <= length; ++i) {
        if (bytes[i] == kFirst && bytes[i + 3] == kLast && middleMatches(bytes + i)) {
            return true;
        }
    }
    return false;
}

using Word = size_t;
constexpr Word kOnes = ~Word{0} / 0xFF;
constexpr Word kLow7 = kOnes * 0x7F;

// 0x80 in exactly the zero bytes of `x`: no carry crosses a byte, so no
// byte is flagged because of its neighbour.
Word zeroBytes(Word x) { return ~(((x & kLow7) + kLow7) | x | kLow7); }

Word loadWord(const unsigned char *at) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Positions from on, a machine word per step, then the tail bytewise.
bool findWords(const unsigned char *bytes, size_t length, size_t from) {
    const Word first = kOnes * kFirst;
    const Word last = kOnes * kLast;
    size_t i = from;
    for (; i + 3 + sizeof(Word) <= length; i += sizeof(Word)) {
        const Word hits =
            zeroBytes(loadWord(bytes + i) ^ first) & zeroBytes(loadWord(bytes + i + 3) ^ last);
        if (hits != 0 && findBytewise(bytes, i + sizeof(Word) + 3, i)) {
            return true;
        }
    }
    return findBytewise(bytes, length, i);
}

#if defined(__SSE2__)
bool findSse2(const unsigned char *bytes, size_t length, size_t from) {
    const __m128i first = _mm_set1_epi8(static_cast<char>(kFirst));
    const __m128i last = _mm_set1_epi8(static_cast<char>(kLast));
    size_t i = from;
    for (; i + 3 + 32 <= length; i += 32) {
        const auto *at = reinterpret_cast<const __m128i *>(bytes + i);
        const auto *end = reinterpret_cast<const __m128i *>(bytes + i + 3);
        const __m128i low = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(at), first),
                                          _mm_cmpeq_epi8(_mm_loadu_si128(end), last));
        const __m128i high = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(at + 1), first),
                                           _mm_cmpeq_epi8(_mm_loadu_si128(end + 1), last));
        if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0 && findBytewise(bytes, i + 32 + 3, i)) {
            return true;
        }
    }
    return findWords(bytes, length, i);
}

// Where the processor has AVX2, 64 starts per step: a block already in the
// cache is then scanned in a fraction of the time its read took.
__attribute__((target("avx2"))) bool findAvx2(const unsigned char *bytes, size_t length) {
    const __m256i first = _mm256_set1_epi8(static_cast<char>(kFirst));
    const __m256i last = _mm256_set1_epi8(static_cast<char>(kLast));
    size_t i = 0;
    for (; i + 3 + 64 <= length; i += 64) {
        const auto *at = reinterpret_cast<const __m256i *>(bytes + i);
        const auto *end = reinterpret_cast<const __m256i *>(bytes + i + 3);
        const __m256i low = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(at), first),
                                             _mm256_cmpeq_epi8(_mm256_loadu_si256(end), last));
        const __m256i high = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(at + 1), first),
                                              _mm256_cmpeq_epi8(_mm256_loadu_si256(end + 1), last));
        if (!_mm256_testz_si256(_mm256_or_si256(low, high), _mm256_or_si256(low, high)) &&
            findBytewise(bytes, i + 64 + 3, i)) {
            return true;
        }
    }
    return findSse2(bytes, length, i);
}

bool findVector(const unsigned char *bytes, size_t length) {
    return __builtin_cpu_supports("avx2") ? findAvx2(bytes, length) : findSse2(bytes, length, 0);
}
#elif defined(__ARM_NEON)
bool findVector(const unsigned char *bytes, size_t length) {
    const uint8x16_t first = vdupq_n_u8(kFirst);
    const uint8x16_t last = vdupq_n_u8(kLast);
    size_t i = 0;
    for (; i + 3 + 16 <= length; i += 16) {
        const uint8x16_t hits =
            vandq_u8(vceqq_u8(vld1q_u8(bytes + i), first), vceqq_u8(vld1q_u8(bytes + i + 3), last));
        const uint64x2_t wide = vreinterpretq_u64_u8(hits);
        if ((vgetq_lane_u64(wide, 0) | vgetq_lane_u64(wide, 1)) != 0 &&
            findBytewise(bytes, i + 16 + 3, i)) {
            return true;
        }
    }
    return findWords(bytes, length, i);
}
#else
bool findVector(const unsigned char *bytes, size_t length) { return findWords(bytes, length, 0); }
#endif

}  // namespace

bool hasFidMarker(const unsigned char *bytes, size_t length) { return findVector(bytes, length); }

bool hasFidMarkerWords(const unsigned char *bytes, size_t length) {
    return findWords(bytes, length, 0);
}

bool pfrMagicAt(const unsigned char *bytes, size_t length) {
    if (length < 4) {
        return false;
    }
    uint32_t word = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                    static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return word == kPfrCapsuleMagic;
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
    view->state = static_cast<int32_t>(
        static_cast<uint32_t>(state[0]) | static_cast<uint32_t>(state[1]) << 8 |
        static_cast<uint32_t>(state[2]) << 16 | static_cast<uint32_t>(state[3]) << 24);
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
