// The wire layer of orvix-app: the one exchange with the component service
// and one pure encoder per request of both units. Every field is written
// byte by byte at the place component_codes.h or raid_layout.h gives.
//
// Each record is cleared by one owner per exchange: the request by its
// encoder; the response by send_to_service() in Response::kCleared mode, in kKept
// mode once per RAID command at its start (the list reports' items rely on
// what the last answer left) and never in the 64-byte upload, which reads
// only the status every answer carries; the Speci_Comp_ result record by the
// helper library's call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <component_codes.h>
#include <raid_layout.h>
#include <platform/records.h>

inline constexpr int kExchangeTimeout = 60;

// The record's bytes in wire order (byte 0 = low byte of command).
uint8_t *record_bytes(ComponentMessage *record);
const uint8_t *record_bytes(const ComponentMessage *record);

void zero_record(ComponentMessage *record);
int32_t record_status(const ComponentMessage *record);
// `size` bytes of `data` from `offset`; both are fixed by the record read.
std::span<const uint8_t> record_data(const ComponentMessage *record, std::size_t offset,
                                     std::size_t size);

// Whether the response is zeroed before the send (see above).
enum class Response { kCleared, kKept };

// The one call of the component service; returns its result (0 = sent).
int send_to_service(ComponentMessage *request, ComponentMessage *response, Response mode);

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
uint8_t *upload_piece_bytes(ComponentMessage *request);

// ---------------------------------------------------------------------------
// RAID requests. Each zeroes the record first; status stays 0.

inline constexpr int kRaidMaxPdIds = 32;

// Field places of the RAID requests are in raid_layout.h; a request's
// `length` is the end of its last field.
namespace raid_length {
namespace q = raid_layout::request;
inline constexpr uint16_t kCtrlQuery = q::kRequest.length_to(q::kCtrlId);
inline constexpr uint16_t kItemQuery = q::kRequest.length_to(q::kItemId);
inline constexpr uint16_t kCreateLd = static_cast<uint16_t>(q::kLdBlock.end());
inline constexpr uint16_t kPropertiesSet = static_cast<uint16_t>(q::kPropertiesValues.end());
inline constexpr uint16_t kPropertiesRead = q::kRequest.length_to(q::kOperation);
inline constexpr uint16_t kSpareAdd = q::kRequest.length_to(q::kSpareType);
inline constexpr uint16_t kSpareRemove = q::kRequest.length_to(q::kSpareArrayNumber);
// A manage-array request's length counts all the PD ids it names.
constexpr uint16_t manage_array(uint8_t pd_count) {
    return static_cast<uint16_t>(q::kArrayPds.entry(pd_count));
}
}  // namespace raid_length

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
