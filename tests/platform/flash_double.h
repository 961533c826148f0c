// Faults of one file standing in for a flash chip: the writes to it go
// through pwrite (the flash I/O unit's erase of a file is a write of 0xFF
// bytes), and this double answers the one that covers a given offset.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum flash_fault {
    FLASH_FAULT_NONE,
    FLASH_FAULT_ERASE,  // the erase (a write of all 0xFF) fails with EIO
    FLASH_FAULT_WRITE,  // the write of data fails with EIO
    FLASH_FAULT_STUCK,  // the write of data lands with one bit flipped
};

// Arms FAULT for the file at PATH and the byte at OFFSET; NONE disarms.
void flash_double_arm(const char *path, enum flash_fault fault, unsigned long long offset);

#ifdef __cplusplus
}
#endif
