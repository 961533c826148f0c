/* Times the validators in one process, side by side with their peers over
 * the same bytes: a bare loop of 64 KiB freads over the file, and memmem
 * over the file held in memory. Rounds interleave the measures so that a
 * busy machine slows all of them alike, and a ratio is taken within each
 * round, each round starting one measure later.
 *
 *   validators_time TALVIK_SO FILE ROUNDS
 *
 * Prints one "name seconds..." line per measure, a figure per round. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static unsigned char block[65536];

/* The floor of the file form: the same reads, nothing examined. */
static size_t bare_reads(const char *path) {
    FILE *file = fopen(path, "rb");
    size_t total = 0, got;
    if (file == NULL) {
        return 0;
    }
    while ((got = fread(block, 1, sizeof block, file)) > 0) {
        total += got;
    }
    fclose(file);
    return total;
}

/* The bare loop plus one pass of memchr for "$" over each block (resumed
 * after every "$"): the cost of touching a block again after its read. */
static size_t reads_and_memchr(const char *path) {
    FILE *file = fopen(path, "rb");
    size_t dollars = 0, got;
    if (file == NULL) {
        return 0;
    }
    while ((got = fread(block, 1, sizeof block, file)) > 0) {
        const unsigned char *at = block, *end = block + got;
        while ((at = memchr(at, '$', (size_t)(end - at))) != NULL) {
            ++dollars;
            ++at;
        }
    }
    fclose(file);
    return dollars;
}

/* The least a filter can do to each block after its read: one compare per
 * byte with "$" and one test per 128 bytes, never stopping (AVX2 where the
 * processor has it, else SSE2): the floor of a one-pass scan. */
#if defined(__x86_64__)
#include <immintrin.h>
__attribute__((target("avx2"))) static size_t touch_avx2(const unsigned char *at, size_t size) {
    const __m256i dollar = _mm256_set1_epi8('$');
    size_t hits = 0;
    for (size_t i = 0; i + 128 <= size; i += 128) {
        const __m256i *p = (const __m256i *)(at + i);
        __m256i any =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(p), dollar),
                                            _mm256_cmpeq_epi8(_mm256_loadu_si256(p + 1), dollar)),
                            _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(p + 2), dollar),
                                            _mm256_cmpeq_epi8(_mm256_loadu_si256(p + 3), dollar)));
        hits += _mm256_movemask_epi8(any) != 0;
    }
    return hits;
}

static size_t touch_sse2(const unsigned char *at, size_t size) {
    const __m128i dollar = _mm_set1_epi8('$');
    size_t hits = 0;
    for (size_t i = 0; i + 64 <= size; i += 64) {
        const __m128i *p = (const __m128i *)(at + i);
        __m128i any = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_loadu_si128(p), dollar),
                                                _mm_cmpeq_epi8(_mm_loadu_si128(p + 1), dollar)),
                                   _mm_or_si128(_mm_cmpeq_epi8(_mm_loadu_si128(p + 2), dollar),
                                                _mm_cmpeq_epi8(_mm_loadu_si128(p + 3), dollar)));
        hits += _mm_movemask_epi8(any) != 0;
    }
    return hits;
}

static size_t touch(const unsigned char *at, size_t size) {
    return __builtin_cpu_supports("avx2") ? touch_avx2(at, size) : touch_sse2(at, size);
}

/* Each byte loaded once and nothing compared: the cost of reading the
 * bytes at all, the floor of any scan. */
__attribute__((target("avx2"))) static size_t load_avx2(const unsigned char *at, size_t size) {
    __m256i any = _mm256_setzero_si256();
    for (size_t i = 0; i + 128 <= size; i += 128) {
        const __m256i *p = (const __m256i *)(at + i);
        any = _mm256_or_si256(
            any,
            _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(p), _mm256_loadu_si256(p + 1)),
                            _mm256_or_si256(_mm256_loadu_si256(p + 2), _mm256_loadu_si256(p + 3))));
    }
    return (size_t)(unsigned)_mm256_movemask_epi8(any);
}

static size_t load_sse2(const unsigned char *at, size_t size) {
    __m128i any = _mm_setzero_si128();
    for (size_t i = 0; i + 64 <= size; i += 64) {
        const __m128i *p = (const __m128i *)(at + i);
        any = _mm_or_si128(
            any, _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                              _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3))));
    }
    return (size_t)(unsigned)_mm_movemask_epi8(any);
}

static size_t load(const unsigned char *at, size_t size) {
    return __builtin_cpu_supports("avx2") ? load_avx2(at, size) : load_sse2(at, size);
}
#else
static size_t touch(const unsigned char *at, size_t size) {
    size_t hits = 0;
    for (size_t i = 0; i < size; ++i) {
        hits += at[i] == '$';
    }
    return hits;
}

static size_t load(const unsigned char *at, size_t size) {
    unsigned char any = 0;
    for (size_t i = 0; i < size; ++i) {
        any |= at[i];
    }
    return any;
}
#endif

static size_t reads_and_load(const char *path) {
    FILE *file = fopen(path, "rb");
    size_t any = 0, got;
    if (file == NULL) {
        return 0;
    }
    while ((got = fread(block, 1, sizeof block, file)) > 0) {
        any |= load(block, got);
    }
    fclose(file);
    return any;
}

static size_t reads_and_touch(const char *path) {
    FILE *file = fopen(path, "rb");
    size_t hits = 0, got;
    if (file == NULL) {
        return 0;
    }
    while ((got = fread(block, 1, sizeof block, file)) > 0) {
        hits += touch(block, got);
    }
    fclose(file);
    return hits;
}

/* Calls talvik[name](argument at stack index `arg`); returns the boolean. */
static int call(lua_State *L, const char *name, int arg) {
    lua_getfield(L, 1, name);
    lua_pushvalue(L, arg);
    lua_call(L, 1, 1);
    int result = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return result;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s TALVIK_SO FILE ROUNDS\n", argv[0]);
        return 2;
    }
    void *module = dlopen(argv[1], RTLD_NOW);
    lua_CFunction open = module ? (lua_CFunction)dlsym(module, "luaopen_talvik") : NULL;
    if (open == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    FILE *file = fopen(argv[2], "rb");
    long end = file != NULL && fseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
    if (end < 0) {
        perror(argv[2]);
        if (file != NULL) {
            fclose(file);
        }
        return 1;
    }
    size_t size = (size_t)end;
    rewind(file);
    unsigned char *data = malloc(size);
    int read_whole = data != NULL && fread(data, 1, size, file) == size;
    fclose(file);
    if (!read_whole) {
        fprintf(stderr, "cannot read %s\n", argv[2]);
        free(data);
        return 1;
    }

    lua_State *L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushcfunction(L, open);
    lua_call(L, 0, 1);                            /* 1: talvik */
    lua_pushstring(L, argv[2]);                   /* 2: the path */
    lua_pushlstring(L, (const char *)data, size); /* 3: the image */

    enum {
        BARE,
        MEMCHR,
        LOAD,
        TOUCH,
        BIOS_FILE,
        BMC_FILE,
        MEMMEM,
        DATA_LOAD,
        BIOS_DATA,
        BMC_DATA,
        COUNT
    };
    static const char *names[COUNT] = {"fread-loop",
                                       "fread-memchr",
                                       "fread-load",
                                       "fread-touch",
                                       "is_bios_image_valid(path)",
                                       "is_bmc_image_valid(path)",
                                       "memmem",
                                       "load",
                                       "is_bios_image_valid(data)",
                                       "is_bmc_image_valid(data)"};
    int rounds = atoi(argv[3]);
    if (rounds < 1) {
        rounds = 1;
    }
    double *seconds_of = calloc((size_t)rounds * COUNT, sizeof *seconds_of);
    if (seconds_of == NULL) {
        return 1;
    }
    void *(*volatile search)(const void *, size_t, const void *, size_t) = memmem;
    int hits = 0;
    size_t dollars = 0, loaded = 0;
    for (int round = 0; round < rounds; ++round) {
        /* Each round starts one measure later, so that no measure always
         * runs right after the same one. */
        for (int step = 0; step < COUNT; ++step) {
            int m = (round + step) % COUNT;
            double start = now();
            switch (m) {
                case BARE:
                    hits += bare_reads(argv[2]) != size;
                    break;
                case MEMCHR:
                    dollars += reads_and_memchr(argv[2]);
                    break;
                case LOAD:
                    loaded |= reads_and_load(argv[2]);
                    break;
                case DATA_LOAD:
                    loaded |= load(data, size);
                    break;
                case TOUCH:
                    dollars += reads_and_touch(argv[2]);
                    break;
                case BIOS_FILE:
                    hits += call(L, "is_bios_image_valid", 2);
                    break;
                case BMC_FILE:
                    hits += call(L, "is_bmc_image_valid", 2);
                    break;
                case MEMMEM:
                    hits += search(data, size, "$FID", 4) != NULL;
                    break;
                case BIOS_DATA:
                    hits += call(L, "is_bios_image_valid", 3);
                    break;
                case BMC_DATA:
                    hits += call(L, "is_bmc_image_valid", 3);
                    break;
            }
            seconds_of[round * COUNT + m] = now() - start;
        }
    }
    if (hits != 0) {
        fprintf(stderr, "the file must hold no marker and no header (%d hits)\n", hits);
        return 1;
    }
    for (int m = 0; m < COUNT; ++m) {
        printf("%s", names[m]);
        for (int round = 0; round < rounds; ++round) {
            printf(" %.6f", seconds_of[round * COUNT + m]);
        }
        printf("\n");
    }
    printf("dollars-per-round %zu\n", dollars / (size_t)rounds);
    printf("bytes-ored %zu\n", loaded);
    free(seconds_of);
    lua_close(L);
    free(data);
    return 0;
}
