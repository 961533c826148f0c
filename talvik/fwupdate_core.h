// Decisions of the firmware update group that need no platform call: image
// signature tests, the block loop of the file validators, the progress
// record, the flag-file table and the name-code tables.
#ifndef TALVIK_FWUPDATE_CORE_H
#define TALVIK_FWUPDATE_CORE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <platform/records.h>

namespace talvik::fw {

// Below this many bytes a validator's argument is a path, from it an image.
constexpr size_t kImageInMemoryMin = 512;
// The file validators read through one buffer of this size.
constexpr size_t kValidatorBlockSize = 65536;

constexpr uint32_t kPfrCapsuleMagic = 0xB6EAFD19u;
constexpr size_t kHpmHeaderRead = 64;

// True when "$FID" occurs anywhere in the bytes; zero bytes do not stop it.
// Uses vector instructions where the target has them (SSE2, NEON).
bool hasFidMarker(const unsigned char *bytes, size_t length);
// The same answer for a block just read from a file; with AVX2 it scans
// from the block's end, which the read left in the nearest cache.
bool hasFidMarkerInBlock(const unsigned char *bytes, size_t length);
// The same search a machine word per step, on any target; the vector form
// ends with it.
bool hasFidMarkerWords(const unsigned char *bytes, size_t length);

// The signature tests of the in-memory images.
bool pfrMagicAt(const unsigned char *bytes, size_t length);
bool hpmSignatureAt(const unsigned char *bytes, size_t length);

// Reads `file` in blocks of `block_size` bytes into `block` and tests each
// block on its own with `match`; true at the first block that matches,
// false at the end of the file or on a read error.
using BlockMatch = bool (*)(const unsigned char *bytes, size_t length, void *context);
bool scanFileBlocks(FILE *file, unsigned char *block, size_t block_size, BlockMatch match,
                    void *context);

// The text of the progress record's field, ended at its first zero byte or
// at the field's end; `cut` is the same text ended before its first '%'.
// Both buffers hold FLASH_PROGRESS_TEXT_SIZE + 1 bytes.
struct FlashProgressView {
    char whole[FLASH_PROGRESS_TEXT_SIZE + 1];
    char cut[FLASH_PROGRESS_TEXT_SIZE + 1];
    int32_t state;
};
void decodeFlashProgress(const unsigned char *record, FlashProgressView *view);

constexpr int32_t kFlashStateComplete = 2;
constexpr int32_t kFlashStateFailed = 4;

// The update announced by the flag files; `exists` tests one path.
using PathExists = bool (*)(const char *path);
int checkSelectsFrom(PathExists exists);

extern const NameCodeEntry dualImageSelectorTable[];

}  // namespace talvik::fw

#endif
