// The image validators' searches: the in-memory signature tests over the
// input, the vector, word and block forms of the marker search against a plain
// one (from every start of the input's first bytes, so that all parities and
// alignments meet), and the block loop over the input as a file with a small
// block so that signatures fall across block ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fwupdate_core.h"

using namespace talvik::fw;

namespace {

bool fidMatch(const unsigned char *bytes, size_t length, void *) {
    return hasFidMarkerInBlock(bytes, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<unsigned char> copy(data, data + size);
    for (size_t from = 0; from < 4 && from <= size; ++from) {
        const unsigned char *at = copy.data() + from;
        const size_t length = size - from;
        const bool plain = length >= 4 && memmem(at, length, "$FID", 4) != nullptr;
        if (hasFidMarker(at, length) != plain || hasFidMarkerWords(at, length) != plain ||
            hasFidMarkerInBlock(at, length) != plain) {
            std::abort();
        }
    }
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
