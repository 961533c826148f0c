// Header, exchange and request encoders of orvix-app's wire layer.
#include "component_message.h"

#include <cstring>

#include <le_bytes.h>
#include <platform/orvix.h>

#include "number_parse.h"

namespace {

using orvix_app::low_byte;
namespace q = raid_layout::request;

// Header fields, by byte offset within the record (laid out in records.h).
constexpr std::size_t kHeaderCommand = COMPONENT_MESSAGE_COMMAND_OFFSET;
constexpr std::size_t kHeaderTarget = COMPONENT_MESSAGE_TARGET_OFFSET;
constexpr std::size_t kHeaderStatus = COMPONENT_MESSAGE_STATUS_OFFSET;
constexpr std::size_t kHeaderLength = COMPONENT_MESSAGE_LENGTH_OFFSET;

struct MessageHeader {
    uint16_t command = 0;
    uint8_t target = 0;
    int32_t status = 0;
    uint16_t length = 0;
};

void encode_header(ComponentMessage *record, const MessageHeader &header) {
    uint8_t *bytes = record_bytes(record);
    le_put_u16(bytes + kHeaderCommand, header.command);
    bytes[kHeaderTarget] = header.target;
    bytes[kHeaderTarget + 1] = 0;
    le_put_u32(bytes + kHeaderStatus, static_cast<uint32_t>(header.status));
    le_put_u16(bytes + kHeaderLength, header.length);
}

uint8_t *new_request(ComponentMessage *request, uint16_t command, uint8_t target, int32_t status,
                     uint16_t length) {
    zero_record(request);
    encode_header(request, {command, target, status, length});
    return request->data;
}

// A RAID request field of a block that starts at `block`.
void put(uint8_t *block, const raid_layout::Field &f, uint64_t value) {
    le_put(block + f.offset, value, f.width);
}

// Limits how many ids are read and written, not the count put in the request: 40 gives 32, 5 stays
// 5.
int min_pd_count(uint8_t pd_count) { return pd_count < kRaidMaxPdIds ? pd_count : kRaidMaxPdIds; }

void encode_range(ComponentMessage *request, uint16_t command, int32_t fw_id, int32_t type,
                  int32_t offset, int32_t size) {
    uint8_t *data = new_request(request, command, low_byte(type), kFwUpdateGroup, kRangeLength);
    le_put_i32(data + kUpdateFirmwareId, fw_id);
    le_put_i32(data + kRangeOffset, offset);
    le_put_i32(data + kRangeSize, size);
}

}  // namespace

// Byte access through uint8_t is allowed for an object of any type, so fields can be written at
// offsets without regard to alignment.
uint8_t *record_bytes(ComponentMessage *record) { return reinterpret_cast<uint8_t *>(record); }

const uint8_t *record_bytes(const ComponentMessage *record) {
    return reinterpret_cast<const uint8_t *>(record);
}

void zero_record(ComponentMessage *record) { std::memset(record, 0, sizeof *record); }

int32_t record_status(const ComponentMessage *record) {
    return le_get_i32(record_bytes(record) + kHeaderStatus);
}

// The caller keeps offset + size within `data`; subspan does not check it. The view borrows the
// record, so clearing or reusing the record changes what it shows.
std::span<const uint8_t> record_data(const ComponentMessage *record, std::size_t offset,
                                     std::size_t size) {
    return std::span<const uint8_t>(record->data, sizeof record->data).subspan(offset, size);
}

int send_to_service(ComponentMessage *request, ComponentMessage *response, Response mode) {
    if (mode == Response::kCleared) {
        zero_record(response);
    }
    return send_orvix_command(request, response, kExchangeTimeout);
}

void encode_enter_request(ComponentMessage *request) {
    new_request(request, kUpdateModeEnter, 0, 0, 0);
}

void encode_exit_request(ComponentMessage *request, int32_t fw_id) {
    uint8_t *data = new_request(request, kUpdateModeExit, 0, 0, kExitLength);
    le_put_i32(data + kUpdateFirmwareId, fw_id);
}

void encode_prepare_request(ComponentMessage *request, int32_t fw_id, int32_t type, int32_t size) {
    uint8_t *data =
        new_request(request, kFwUpdatePrepare, low_byte(type), kFwUpdateGroup, kPrepareLength);
    le_put_i32(data + kUpdateFirmwareId, fw_id);
    le_put_i32(data + kPrepareSize, size);
}

void encode_upload_request(ComponentMessage *request, int32_t fw_id, int32_t type) {
    uint8_t *data =
        new_request(request, kFwUpdateUpload, low_byte(type), kFwUpdateGroup, kUploadLength);
    le_put_i32(data + kUpdateFirmwareId, fw_id);
    le_put_u16(data + kUploadPieceLength, static_cast<uint16_t>(kUploadPieceSize));
}

uint8_t *upload_piece_bytes(ComponentMessage *request) { return request->data + kUploadPiece; }

void encode_start_request(ComponentMessage *request, int32_t fw_id, int32_t type, int32_t offset,
                          int32_t size) {
    encode_range(request, kFwUpdateStart, fw_id, type, offset, size);
}

void encode_verify_request(ComponentMessage *request, int32_t fw_id, int32_t type, int32_t offset,
                           int32_t size) {
    encode_range(request, kFwUpdateVerify, fw_id, type, offset, size);
}

void encode_activate_request(ComponentMessage *request, int32_t fw_id, int32_t type) {
    uint8_t *data =
        new_request(request, kFwUpdateActivate, low_byte(type), kFwUpdateGroup, kActivateLength);
    le_put_i32(data + kUpdateFirmwareId, fw_id);
}

void encode_raid_query(ComponentMessage *request, uint16_t command, uint8_t target) {
    new_request(request, command, target, 0, 0);
}

void encode_raid_ctrl_query(ComponentMessage *request, uint16_t command, uint8_t target,
                            int32_t ctrl_id) {
    uint8_t *data = new_request(request, command, target, 0, raid_length::kCtrlQuery);
    put(data, q::kCtrlId, static_cast<uint32_t>(ctrl_id));
}

void encode_raid_item_query(ComponentMessage *request, uint16_t command, uint8_t target,
                            int32_t ctrl_id, uint16_t id) {
    uint8_t *data = new_request(request, command, target, 0, raid_length::kItemQuery);
    put(data, q::kCtrlId, static_cast<uint32_t>(ctrl_id));
    put(data, q::kItemId, id);
}

void encode_raid_create_ld(ComponentMessage *request, uint8_t target, int32_t ctrl_id,
                           const RaidLdRequest &ld) {
    uint8_t *data = new_request(request, RAID_CREATE_LD, target, 0, raid_length::kCreateLd);
    put(data, q::kCtrlId, static_cast<uint32_t>(ctrl_id));
    put(data, q::kCreateLdOne, 1);
    uint8_t *block = data + q::kLdBlock.at;
    std::memcpy(block + q::kBlockName.offset, "test", 4);
    put(block, q::kBlockRaidLevel, ld.raid_level);
    put(block, q::kBlockStripSize, ld.strip_size);
    put(block, q::kBlockLdSize, static_cast<uint64_t>(ld.ld_size));
    block[q::kBlockPds.count] = ld.pd_count;
    put(block, q::kBlockAccelerator, ld.accelerator);
    put(block, q::kBlockParityCount, ld.parity_count);
    put(block, q::kBlockNoSpan, 0xFFFF);
    const int count = min_pd_count(ld.pd_count);
    for (int i = 0; i < count; ++i) {
        le_put_u16(block + q::kBlockPds.entry(static_cast<std::size_t>(i)), ld.pd_ids[i]);
    }
}

void encode_raid_delete_ld(ComponentMessage *request, uint8_t target, int32_t ctrl_id,
                           uint16_t ld_id) {
    uint8_t *data = new_request(request, RAID_DELETE_LD, target, 0, raid_length::kItemQuery);
    put(data, q::kCtrlId, static_cast<uint32_t>(ctrl_id));
    put(data, q::kItemId, ld_id);
}

void encode_raid_manage_array(ComponentMessage *request, int32_t ctrl_id,
                              const RaidManageArrayRequest &array) {
    uint8_t *data = new_request(request, RAID_MANAGE_ARRAY, kRaidTargetMicrosemi, 0,
                                raid_length::manage_array(array.pd_count));
    put(data, q::kCtrlId, static_cast<uint32_t>(ctrl_id));
    put(data, q::kOperation, array.operation);
    put(data, q::kArrayNumber, array.array_number);
    data[q::kArrayPds.count] = array.pd_count;
    const int count = min_pd_count(array.pd_count);
    for (int i = 0; i < count; ++i) {
        le_put_u16(data + q::kArrayPds.entry(static_cast<std::size_t>(i)), array.pd_ids[i]);
    }
}

void encode_raid_ctrl_properties(ComponentMessage *request, int32_t ctrl_id, uint8_t operation,
                                 const uint8_t (&values)[4]) {
    const bool set = operation == 1;
    uint8_t *data = new_request(request, RAID_CTRL_PROPERTIES, kRaidTargetMicrosemi, 0,
                                set ? raid_length::kPropertiesSet : raid_length::kPropertiesRead);
    put(data, q::kCtrlId, static_cast<uint32_t>(ctrl_id));
    put(data, q::kOperation, operation);
    if (set) {
        std::memcpy(data + q::kPropertiesValues.at, values, sizeof values);
    }
}

void encode_raid_manage_spare(ComponentMessage *request, int32_t ctrl_id,
                              const RaidSpareRequest &spare) {
    const bool add = spare.operation == 0;
    uint8_t *data = new_request(request, RAID_MANAGE_SPARE, kRaidTargetMicrosemi, 0,
                                add ? raid_length::kSpareAdd : raid_length::kSpareRemove);
    put(data, q::kCtrlId, static_cast<uint32_t>(ctrl_id));
    put(data, q::kOperation, spare.operation);
    put(data, q::kSparePdId, spare.pd_id);
    put(data, q::kSpareArrayNumber, spare.array_number);
    if (add) {
        put(data, q::kSpareType, spare.spare_type);
    }
}
