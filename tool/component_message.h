// The wire layer of orvix-app: the ComponentMessage header, the one exchange
// with the component service, and one pure encoder per request of both
// units. Every field is written byte by byte at a named offset.
//
// Each record is cleared by one owner per exchange: the request by its
// encoder; the response by exchange() in Response::kCleared mode, in kKept
// mode once per RAID command at its start (the list reports' items rely on
// what the last answer left) and never in the 64-byte upload, which reads
// only the status every answer carries; the Speci_Comp_ result record by the
// helper library's call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <component_codes.h>
#include <platform/records.h>

// Header fields, by byte offset within the record (laid out in records.h).
inline constexpr std::size_t kHeaderCommand = COMPONENT_MESSAGE_COMMAND_OFFSET;
inline constexpr std::size_t kHeaderTarget = COMPONENT_MESSAGE_TARGET_OFFSET;
inline constexpr std::size_t kHeaderStatus = COMPONENT_MESSAGE_STATUS_OFFSET;
inline constexpr std::size_t kHeaderLength = COMPONENT_MESSAGE_LENGTH_OFFSET;

struct MessageHeader {
    uint16_t command = 0;
    uint8_t target = 0;
    int32_t status = 0;
    uint16_t length = 0;
};

inline constexpr int kExchangeTimeout = 60;

// The record's bytes in wire order (byte 0 = low byte of command).
uint8_t *record_bytes(ComponentMessage *record);
const uint8_t *record_bytes(const ComponentMessage *record);

void zero_record(ComponentMessage *record);
void encode_header(ComponentMessage *record, const MessageHeader &header);
int32_t record_status(const ComponentMessage *record);
// `size` bytes of `data` from `offset`; both are fixed by the record read.
std::span<const uint8_t> record_data(const ComponentMessage *record, std::size_t offset,
                                     std::size_t size);

// Whether the response is zeroed before the send (see above).
enum class Response { kCleared, kKept };

// The one call of the component service; returns its result (0 = sent).
int exchange(ComponentMessage *request, ComponentMessage *response, Response mode);

// ---------------------------------------------------------------------------
// Update-mode requests. Each zeroes all 65548 bytes, then sets its fields
// (codes, offsets and lengths in component_codes.h).

void encode_enter_request(ComponentMessage *request);
void encode_exit_request(ComponentMessage *request, int32_t fw_id);
void encode_prepare_request(ComponentMessage *request, int32_t fw_id, int32_t type, int32_t size);
// The upload header; the piece goes to data + kUploadPiece.
void encode_upload_request(ComponentMessage *request, int32_t fw_id, int32_t type);
void encode_start_request(ComponentMessage *request, int32_t fw_id, int32_t type, int32_t offset,
                          int32_t size);
void encode_verify_request(ComponentMessage *request, int32_t fw_id, int32_t type, int32_t offset,
                           int32_t size);
void encode_activate_request(ComponentMessage *request, int32_t fw_id, int32_t type);
uint8_t *upload_piece(ComponentMessage *request);

// ---------------------------------------------------------------------------
// RAID requests. Each zeroes the record first; status stays 0.

inline constexpr int kRaidMaxPdIds = 32;

// `data` offsets shared by the RAID requests.
inline constexpr std::size_t kRaidCtrlId = 0;  // signed 32-bit
inline constexpr std::size_t kRaidItemId = 4;  // 16-bit, per-item queries and delete
inline constexpr uint16_t kCtrlQueryLength = length_to(kRaidCtrlId, kU32);
inline constexpr uint16_t kItemQueryLength = length_to(kRaidItemId, kU16);

// RAID_CREATE_LD: the controller id, a 1, then the LD configuration block.
inline constexpr std::size_t kCreateLdOne = 4;
inline constexpr std::size_t kCreateLdBlock = 5;
inline constexpr std::size_t kLdConfigBlockSize = 476;
inline constexpr uint16_t kCreateLdLength = length_to(kCreateLdBlock, kLdConfigBlockSize);
// Offsets within the block.
inline constexpr std::size_t kBlockName = 4;  // 66 bytes
inline constexpr std::size_t kBlockRaidLevel = 70;
inline constexpr std::size_t kBlockStripSize = 71;
inline constexpr std::size_t kBlockLdSize = 74;  // signed 64-bit
inline constexpr std::size_t kBlockPdCount = 87;
inline constexpr std::size_t kBlockAccelerator = 88;
inline constexpr std::size_t kBlockParityCount = 89;
inline constexpr std::size_t kBlockNoSpan = 90;   // 16-bit 0xFFFF
inline constexpr std::size_t kBlockPdTable = 93;  // id i at 93 + 3i
inline constexpr std::size_t kBlockPdEntrySize = 3;

// RAID_MANAGE_ARRAY and RAID_MANAGE_SPARE and RAID_CTRL_PROPERTIES.
inline constexpr std::size_t kRaidOperation = 4;
inline constexpr std::size_t kManageArrayNumber = 5;  // 16-bit
inline constexpr std::size_t kManagePdCount = 7;
inline constexpr std::size_t kManagePdIds = 8;        // 16-bit each
inline constexpr std::size_t kPropertiesValues = 10;  // 4 bytes, set only
inline constexpr std::size_t kSparePdId = 5;          // 16-bit
inline constexpr std::size_t kSpareArrayNumber = 7;   // 16-bit
inline constexpr std::size_t kSpareType = 9;          // add only
inline constexpr uint16_t kPropertiesSetLength = length_to(kPropertiesValues, 4 * kU8);
inline constexpr uint16_t kPropertiesReadLength = length_to(kRaidOperation, kU8);
inline constexpr uint16_t kSpareAddLength = length_to(kSpareType, kU8);
inline constexpr uint16_t kSpareRemoveLength = length_to(kSpareArrayNumber, kU16);
// The PD ids of a manage-array request: its length counts all it names.
constexpr uint16_t manage_array_length(uint8_t pd_count) {
    return static_cast<uint16_t>(kManagePdIds + kU16 * pd_count);
}

struct RaidLdRequest {
    uint8_t raid_level;
    uint8_t strip_size;
    int64_t ld_size;
    uint8_t pd_count;
    uint8_t accelerator;
    uint8_t parity_count;
    const uint16_t *pd_ids;  // the first min(pd_count, 32) are sent
};

struct RaidManageArrayRequest {
    uint8_t operation;
    uint16_t array_number;
    uint8_t pd_count;
    const uint16_t *pd_ids;  // the first min(pd_count, 32) are sent
};

struct RaidSpareRequest {
    uint8_t operation;
    uint16_t pd_id;
    uint16_t array_number;
    uint8_t spare_type;
};

// A query with no data (the controller list).
void encode_raid_query(ComponentMessage *request, uint16_t command, uint8_t target);
// A query naming a controller at data 0-3 (length 4).
void encode_raid_ctrl_query(ComponentMessage *request, uint16_t command, uint8_t target,
                            int32_t ctrl_id);
// A per-item query: the controller id and a 16-bit item id (length 6).
void encode_raid_item_query(ComponentMessage *request, uint16_t command, uint8_t target,
                            int32_t ctrl_id, uint16_t id);
void encode_raid_create_ld(ComponentMessage *request, uint8_t target, int32_t ctrl_id,
                           const RaidLdRequest &ld);
void encode_raid_delete_ld(ComponentMessage *request, uint8_t target, int32_t ctrl_id,
                           uint16_t ld_id);
void encode_raid_manage_array(ComponentMessage *request, int32_t ctrl_id,
                              const RaidManageArrayRequest &array);
// Operation 1 sets the four values; any other reads them.
void encode_raid_ctrl_properties(ComponentMessage *request, int32_t ctrl_id, uint8_t operation,
                                 const uint8_t (&values)[4]);
void encode_raid_manage_spare(ComponentMessage *request, int32_t ctrl_id,
                              const RaidSpareRequest &spare);
