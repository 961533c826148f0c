// A component's completed image written to the MTD device its scenario
// names: the blocks it covers erased, the image written, then read back.
#pragma once

#include <cstdint>
#include <string>

#include "scenario.h"

namespace simd {

// Where the MTD devices are looked up; tests point both at a tree of their own.
struct MtdPlaces {
    std::string sysfs_root;    // holds class/mtd/mtdN/name; empty: /sys
    std::string dev = "/dev";  // holds mtdN
    // Erase size of a regular file standing in for a device; 0: none does.
    uint32_t file_erase_size = 0;
};

// What one flash did, for the journal.
struct FlashReport {
    std::string mtd;     // the scenario's name
    std::string device;  // the device written; empty when none has the name
    int64_t bytes = 0;   // size of the image
    std::string error;   // empty: erased, written and read back alike
    bool ok() const { return error.empty(); }
};

// The MTD name the scenario gives component `type`, or nullptr.
const std::string *component_mtd(const Scenario &scenario, uint8_t type);

// Writes the first `size` bytes of the file at `image` to the device named
// `mtd`. Nothing is erased when the device is missing or too small.
FlashReport flash_component(const std::string &mtd, const std::string &image, int64_t size,
                            const MtdPlaces &places);

}  // namespace simd
