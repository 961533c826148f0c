/* Records shared with the BMC platform libraries. Wire layouts are fixed;
 * code encodes and decodes them byte by byte, never by casting. */
#ifndef PLATFORM_RECORDS_H
#define PLATFORM_RECORDS_H

#include <stddef.h>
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

/* Header fields by byte offset within the record, for code that reads and
 * writes them byte by byte. */
#define COMPONENT_MESSAGE_COMMAND_OFFSET 0 /* 16-bit */
#define COMPONENT_MESSAGE_TARGET_OFFSET 2  /* 8-bit; byte 3 stays 0 */
#define COMPONENT_MESSAGE_STATUS_OFFSET 4  /* signed 32-bit */
#define COMPONENT_MESSAGE_LENGTH_OFFSET 8  /* 16-bit */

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
static_assert(offsetof(ComponentMessage, command) == COMPONENT_MESSAGE_COMMAND_OFFSET, "command");
static_assert(offsetof(ComponentMessage, target) == COMPONENT_MESSAGE_TARGET_OFFSET, "target");
static_assert(offsetof(ComponentMessage, status) == COMPONENT_MESSAGE_STATUS_OFFSET, "status");
static_assert(offsetof(ComponentMessage, length) == COMPONENT_MESSAGE_LENGTH_OFFSET, "length");
static_assert(offsetof(ComponentMessage, data) == COMPONENT_MESSAGE_HEADER_SIZE, "header size");
static_assert(sizeof(ComponentMessage{}.data) == COMPONENT_MESSAGE_DATA_SIZE, "data size");
static_assert(sizeof(PreserveConfEntry) == 66, "table entry size");
#endif

#endif
