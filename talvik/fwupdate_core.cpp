#include "fwupdate_core.h"

#include <cstring>

#include "talvik.h"

namespace talvik::fw {

const NameCodeEntry dualImageSelectorTable[] = {
    {"AutoInactive", 0}, {"Image1", 1}, {"Image2", 2}, {"ImageBoth", 3}, {nullptr, 0}};

bool hasFidMarker(const unsigned char *bytes, size_t length) {
    // memmem compares bytes and does not stop at zero bytes.
    return length >= 4 && memmem(bytes, length, "$FID", 4) != nullptr;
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
