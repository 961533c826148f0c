/* Simulated firmware module header scanning.
 *
 * A firmware module header (FMH) is 32 bytes, little-endian, anywhere in
 * the buffer:
 *   0   8  signature "$ZNTFMH$"
 *   8   1  version major, must be 1
 *   9   1  version minor, any
 *  10   2  header length, must be 32
 *  12   4  module size in bytes (not checked against the buffer)
 *  16  12  module name, zero padded
 *  28   3  reserved
 *  31   1  checksum: the 8-bit sum of all 32 bytes is 0
 * ScanforFMH returns 1 when a whole valid header lies inside the buffer. */
#include <stdint.h>
#include <string.h>

#include <le_bytes.h>
#include <platform/zunt.h>

#define FMH_SIZE 32
static const unsigned char fmh_signature[8] = {'$', 'Z', 'N', 'T', 'F', 'M', 'H', '$'};

static int header_valid(const unsigned char *h) {
    if (h[8] != 1 || le_get_u16(h + 10) != FMH_SIZE) {
        return 0;
    }
    unsigned sum = 0;
    for (int i = 0; i < FMH_SIZE; ++i) {
        sum += h[i];
    }
    return (sum & 0xFF) == 0;
}

/* A header may start at `at` when its signature is there and it is valid. */
static int header_at(const unsigned char *at) {
    return memcmp(at, fmh_signature, sizeof fmh_signature) == 0 && header_valid(at);
}

/* Starts from..last, one at a time. */
static int scan_bytewise(const unsigned char *buffer, size_t from, size_t last) {
    for (size_t i = from; i <= last; ++i) {
        if (buffer[i] == '$' && buffer[i + 7] == '$' && header_at(buffer + i)) {
            return 1;
        }
    }
    return 0;
}

/* Every signature holds one of two byte pairs at an even offset from the
 * start of the buffer: "$Z" where it starts at an even offset, "ZN" where at
 * an odd one. The aligned 16-bit lanes of each load are tested against both,
 * so that each byte is loaded once and no lane is shifted; only near a pair
 * are the starts tried one by one. */
static const unsigned char fmh_starts[2] = {'$', 'Z'};
static const unsigned char fmh_middles[2] = {'Z', 'N'};

/* The starts a pair found in buffer[i, i + span) may belong to, up to `last`. */
static int confirm_near(const unsigned char *buffer, size_t i, size_t span, size_t last) {
    size_t to = i + span - 1;
    return scan_bytewise(buffer, i == 0 ? 0 : i - 1, to < last ? to : last);
}

typedef size_t word_t;
#define WORD_HALVES (~(word_t)0 / 0xFFFF)
#define WORD_HALF_LOW15 (WORD_HALVES * 0x7FFF)

/* 0x8000 in exactly the zero 16-bit lanes of x. */
static word_t zero_halves(word_t x) {
    return ~(((x & WORD_HALF_LOW15) + WORD_HALF_LOW15) | x | WORD_HALF_LOW15);
}

static word_t load_word(const unsigned char *at) {
    word_t word;
    memcpy(&word, at, sizeof word);
    return word;
}

/* A 16-bit lane holding `pair` in memory order. */
static uint16_t pair_lane(const unsigned char *pair) {
    uint16_t lane;
    memcpy(&lane, pair, sizeof lane);
    return lane;
}

/* Pairs from `from` (even) to the buffer's end, a machine word per step;
 * the starts left after the last whole word one by one. */
static int scan_words(const unsigned char *buffer, size_t from, size_t last) {
    const word_t starts = WORD_HALVES * pair_lane(fmh_starts);
    const word_t middles = WORD_HALVES * pair_lane(fmh_middles);
    const size_t length = last + FMH_SIZE;
    size_t i = from;
    for (; i + sizeof(word_t) <= length && i <= last + 1; i += sizeof(word_t)) {
        word_t word = load_word(buffer + i);
        word_t hits = zero_halves(word ^ starts) | zero_halves(word ^ middles);
        if (hits != 0 && confirm_near(buffer, i, sizeof(word_t), last)) {
            return 1;
        }
    }
    size_t rest = i == 0 ? 0 : i - 1;
    return rest <= last && scan_bytewise(buffer, rest, last);
}

#if defined(__SSE2__)
#include <immintrin.h>
static int scan_sse2(const unsigned char *buffer, size_t from, size_t last) {
    const __m128i starts = _mm_set1_epi16((short)pair_lane(fmh_starts));
    const __m128i middles = _mm_set1_epi16((short)pair_lane(fmh_middles));
    size_t i = from;
    for (; i + 16 <= last + 1; i += 16) {
        __m128i lanes = _mm_loadu_si128((const __m128i *)(buffer + i));
        __m128i hits =
            _mm_or_si128(_mm_cmpeq_epi16(lanes, starts), _mm_cmpeq_epi16(lanes, middles));
        if (_mm_movemask_epi8(hits) != 0 && confirm_near(buffer, i, 16, last)) {
            return 1;
        }
    }
    return scan_words(buffer, i, last);
}

/* Where either pair stands in 32 bytes. */
__attribute__((target("avx2"))) static __m256i pairs_in(const unsigned char *at) {
    const __m256i starts = _mm256_set1_epi16((short)pair_lane(fmh_starts));
    const __m256i middles = _mm256_set1_epi16((short)pair_lane(fmh_middles));
    __m256i lanes = _mm256_loadu_si256((const __m256i *)at);
    return _mm256_or_si256(_mm256_cmpeq_epi16(lanes, starts), _mm256_cmpeq_epi16(lanes, middles));
}

__attribute__((target("avx2"))) static int pairs_in_128(const unsigned char *at) {
    __m256i hits = _mm256_or_si256(_mm256_or_si256(pairs_in(at), pairs_in(at + 32)),
                                   _mm256_or_si256(pairs_in(at + 64), pairs_in(at + 96)));
    return _mm256_movemask_epi8(hits) != 0;
}

/* A first test of one multiply-add and one compare per 16 lanes: the sum
 * SUM_FIRST * a + SUM_SECOND * b over the bytes a, b of a lane is one value
 * for "$Z" and "ZN" (the weights solve SUM_FIRST * ('$' - 'Z') ==
 * SUM_SECOND * ('N' - 'Z')) and for 27 other pairs of the 65536. */
#define SUM_FIRST (-2)
#define SUM_SECOND (-9)
#define SUM_VALUE (SUM_FIRST * '$' + SUM_SECOND * 'Z')
_Static_assert(SUM_FIRST * 'Z' + SUM_SECOND * 'N' == SUM_VALUE, "one sum for both pairs");

__attribute__((target("avx2"))) static __m256i sums_in(const unsigned char *at) {
    const __m256i weights =
        _mm256_set1_epi16((short)((uint8_t)SUM_FIRST | (uint8_t)SUM_SECOND << 8));
    const __m256i value = _mm256_set1_epi16(SUM_VALUE);
    __m256i lanes = _mm256_loadu_si256((const __m256i *)at);
    return _mm256_cmpeq_epi16(_mm256_maddubs_epi16(lanes, weights), value);
}

/* 128 bytes per step where the processor has AVX2, then 32. */
__attribute__((target("avx2"))) static int scan_avx2(const unsigned char *buffer, size_t last) {
    size_t i = 0;
    for (; i + 128 <= last + 1; i += 128) {
        const unsigned char *at = buffer + i;
        __m256i sums = _mm256_or_si256(_mm256_or_si256(sums_in(at), sums_in(at + 32)),
                                       _mm256_or_si256(sums_in(at + 64), sums_in(at + 96)));
        if (_mm256_movemask_epi8(sums) != 0 && pairs_in_128(at) &&
            confirm_near(buffer, i, 128, last)) {
            return 1;
        }
    }
    for (; i + 32 <= last + 1; i += 32) {
        __m256i hits = pairs_in(buffer + i);
        if (_mm256_movemask_epi8(hits) != 0 && confirm_near(buffer, i, 32, last)) {
            return 1;
        }
    }
    return scan_sse2(buffer, i, last);
}

static int scan_vector(const unsigned char *buffer, size_t last) {
    return __builtin_cpu_supports("avx2") ? scan_avx2(buffer, last) : scan_sse2(buffer, 0, last);
}
#elif defined(__ARM_NEON)
#include <arm_neon.h>
static int scan_vector(const unsigned char *buffer, size_t last) {
    const uint16x8_t starts = vdupq_n_u16(pair_lane(fmh_starts));
    const uint16x8_t middles = vdupq_n_u16(pair_lane(fmh_middles));
    size_t i = 0;
    for (; i + 16 <= last + 1; i += 16) {
        uint16x8_t lanes = vreinterpretq_u16_u8(vld1q_u8(buffer + i));
        uint16x8_t hits = vorrq_u16(vceqq_u16(lanes, starts), vceqq_u16(lanes, middles));
        uint64x2_t wide = vreinterpretq_u64_u16(hits);
        if ((vgetq_lane_u64(wide, 0) | vgetq_lane_u64(wide, 1)) != 0 &&
            confirm_near(buffer, i, 16, last)) {
            return 1;
        }
    }
    return scan_words(buffer, i, last);
}
#else
static int scan_vector(const unsigned char *buffer, size_t last) {
    return scan_words(buffer, 0, last);
}
#endif

int ScanforFMH(unsigned char *buffer, unsigned long length) {
    if (buffer == NULL || length < FMH_SIZE) {
        return 0;
    }
    /* A whole header must lie inside the buffer. */
    return scan_vector(buffer, (size_t)length - FMH_SIZE);
}
