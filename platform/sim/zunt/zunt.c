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
#include <string.h>

#include <platform/zunt.h>

#define FMH_SIZE 32
static const unsigned char fmh_signature[8] = {'$', 'Z', 'N', 'T', 'F', 'M', 'H', '$'};

static int header_valid(const unsigned char *h) {
    if (h[8] != 1 || (h[10] | h[11] << 8) != FMH_SIZE) {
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

/* The signature begins and ends with '$': both are tested over a machine
 * word of starts per step, and only where both match is a header read. */
typedef size_t word_t;
#define WORD_ONES (~(word_t)0 / 0xFF)
#define WORD_LOW7 (WORD_ONES * 0x7F)

/* 0x80 in exactly the zero bytes of x. */
static word_t zero_bytes(word_t x) { return ~(((x & WORD_LOW7) + WORD_LOW7) | x | WORD_LOW7); }

static word_t load_word(const unsigned char *at) {
    word_t word;
    memcpy(&word, at, sizeof word);
    return word;
}

static int scan_words(const unsigned char *buffer, size_t from, size_t last) {
    const word_t dollars = WORD_ONES * '$';
    size_t i = from;
    for (; i + sizeof(word_t) <= last + 1; i += sizeof(word_t)) {
        word_t hits = zero_bytes(load_word(buffer + i) ^ dollars) &
                      zero_bytes(load_word(buffer + i + 7) ^ dollars);
        if (hits != 0 && scan_bytewise(buffer, i, i + sizeof(word_t) - 1)) {
            return 1;
        }
    }
    return i <= last && scan_bytewise(buffer, i, last);
}

#if defined(__SSE2__)
#include <immintrin.h>
static int scan_sse2(const unsigned char *buffer, size_t from, size_t last) {
    const __m128i dollars = _mm_set1_epi8('$');
    size_t i = from;
    for (; i + 16 <= last + 1; i += 16) {
        __m128i first = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)(buffer + i)), dollars);
        __m128i end = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)(buffer + i + 7)), dollars);
        if (_mm_movemask_epi8(_mm_and_si128(first, end)) != 0 && scan_bytewise(buffer, i, i + 15)) {
            return 1;
        }
    }
    return i <= last && scan_words(buffer, i, last);
}

/* 32 starts per step where the processor has AVX2. */
__attribute__((target("avx2"))) static int scan_avx2(const unsigned char *buffer, size_t last) {
    const __m256i dollars = _mm256_set1_epi8('$');
    size_t i = 0;
    for (; i + 32 <= last + 1; i += 32) {
        __m256i first =
            _mm256_cmpeq_epi8(_mm256_loadu_si256((const __m256i *)(buffer + i)), dollars);
        __m256i end =
            _mm256_cmpeq_epi8(_mm256_loadu_si256((const __m256i *)(buffer + i + 7)), dollars);
        __m256i hits = _mm256_and_si256(first, end);
        if (!_mm256_testz_si256(hits, hits) && scan_bytewise(buffer, i, i + 31)) {
            return 1;
        }
    }
    return i <= last && scan_sse2(buffer, i, last);
}

static int scan_vector(const unsigned char *buffer, size_t last) {
    return __builtin_cpu_supports("avx2") ? scan_avx2(buffer, last) : scan_sse2(buffer, 0, last);
}
#elif defined(__ARM_NEON)
#include <arm_neon.h>
static int scan_vector(const unsigned char *buffer, size_t last) {
    const uint8x16_t dollars = vdupq_n_u8('$');
    size_t i = 0;
    for (; i + 16 <= last + 1; i += 16) {
        uint8x16_t hits = vandq_u8(vceqq_u8(vld1q_u8(buffer + i), dollars),
                                   vceqq_u8(vld1q_u8(buffer + i + 7), dollars));
        uint64x2_t wide = vreinterpretq_u64_u8(hits);
        if ((vgetq_lane_u64(wide, 0) | vgetq_lane_u64(wide, 1)) != 0 &&
            scan_bytewise(buffer, i, i + 15)) {
            return 1;
        }
    }
    return i <= last && scan_words(buffer, i, last);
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
