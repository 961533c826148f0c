// orvix-app's two command-line parsers on argv built from the input (words
// split at zero bytes), in the entry's order: the RAID parser first, then
// the update/ME parser and its command choice.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "raid_options.h"
#include "update_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Each word in its own allocation, so a read past its end is caught.
    std::vector<std::vector<char>> storage;
    std::vector<char *> words;
    std::vector<char> word;
    for (size_t i = 0; i <= size && words.size() < 64; ++i) {
        if (i == size || data[i] == 0) {
            word.push_back('\0');
            storage.push_back(word);
            word.clear();
            continue;
        }
        word.push_back(static_cast<char>(data[i]));
    }
    for (auto &w : storage) {
        words.push_back(w.data());
    }
    const std::span<char *const> argv(words.data(), words.size());
    orvix_app::raid::RaidParse raid = orvix_app::raid::raid_parse_options(argv);
    if (raid.result != 0) {
        orvix_app::update::UpdateParse parsed = orvix_app::update::parse_update_options(argv);
        if (parsed.result == 0) {
            (void)orvix_app::update::selected_command(parsed.options);
        }
    }
    return 0;
}
