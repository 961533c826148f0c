// The image validators' searches: the in-memory signature tests over the
// input, and the block loop over the input as a file with a small block so
// that signatures fall across block ends.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fwupdate_core.h"

using namespace talvik::fw;

namespace {

bool fidMatch(const unsigned char *bytes, size_t length, void *) {
    return hasFidMarker(bytes, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<unsigned char> copy(data, data + size);
    (void)hasFidMarker(copy.data(), copy.size());
    (void)pfrMagicAt(copy.data(), copy.size());
    (void)hpmSignatureAt(copy.data(), copy.size());
    if (size == 0) {
        return 0;
    }
    FILE *file = fmemopen(const_cast<unsigned char *>(copy.data()), copy.size(), "rb");
    if (file == nullptr) {
        return 0;
    }
    std::vector<unsigned char> block(1 + data[0] % 97);
    (void)scanFileBlocks(file, block.data(), block.size(), fidMatch, nullptr);
    std::fclose(file);
    return 0;
}
