/* Records shared with the BMC platform libraries. Wire layouts are fixed;
 * code encodes and decodes them byte by byte, never by casting. */
#ifndef PLATFORM_RECORDS_H
#define PLATFORM_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 65548 bytes, the wire layout; little-endian on the BMC. */
typedef struct __attribute__((packed)) ComponentMessage {
    uint16_t command;
    uint8_t target;
    uint8_t reserved;
    int32_t status;
    uint16_t length;
    uint8_t data[65538];
} ComponentMessage;

#define COMPONENT_MESSAGE_SIZE 65548
#define COMPONENT_MESSAGE_HEADER_SIZE 10
#define COMPONENT_MESSAGE_DATA_SIZE 65538

typedef struct NameCodeEntry {
    const char *name;
    int32_t code;
} NameCodeEntry;

/* 66 bytes each; the table has at least 16 entries. */
typedef struct __attribute__((packed)) PreserveConfEntry {
    uint8_t selector;
    char confname[65];
} PreserveConfEntry;

/* FlashProgressRecord is handled as a 104-byte area. */
#define FLASH_PROGRESS_RECORD_SIZE 104
#define FLASH_PROGRESS_TEXT_OFFSET 63
#define FLASH_PROGRESS_TEXT_SIZE 30
#define FLASH_PROGRESS_STATE_OFFSET 93

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(ComponentMessage) == COMPONENT_MESSAGE_SIZE, "wire size");
static_assert(sizeof(PreserveConfEntry) == 66, "table entry size");
#endif

#endif
