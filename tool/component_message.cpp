// Header, exchange and request encoders of orvix-app's wire layer.
#include "component_message.h"

#include <cstring>

#include <platform/orvix.h>

#include "le_bytes.h"

namespace {

// Clears the record before writing the header, since the clear wipes the header bytes too. The
// returned pointer is where the caller adds its fields; any it leaves alone go out as zero.
uint8_t *start(ComponentMessage *request, uint16_t command, uint8_t target, int32_t status,
               uint16_t length) {
    zero_record(request);
    encode_header(request, {command, target, status, length});
    return request->data;
}

// The cast keeps the bit pattern, so -1 is sent as 0xFFFFFFFF.
void put_i32(uint8_t *at, int32_t value) { put_u32(at, static_cast<uint32_t>(value)); }

// Limits how many ids are read and written, not the count put in the request: 40 gives 32, 5 stays
// 5.
int min_pd_count(uint8_t pd_count) { return pd_count < kRaidMaxPdIds ? pd_count : kRaidMaxPdIds; }

// Start and verify requests share this layout and differ only in the command. The group travels in
// the header's status field, which in an answer holds the result.
void encode_range(ComponentMessage *request, uint16_t command, int32_t fw_id, int32_t type,
                  int32_t offset, int32_t size) {
    uint8_t *data = start(request, command, low_byte(type), kFwUpdateGroup, kRangeLength);
    put_i32(data + kUpdateFirmwareId, fw_id);
    put_i32(data + kRangeOffset, offset);
    put_i32(data + kRangeSize, size);
}

}  // namespace

// Byte access through uint8_t is allowed for an object of any type, so fields can be written at
// offsets without regard to alignment.
uint8_t *record_bytes(ComponentMessage *record) { return reinterpret_cast<uint8_t *>(record); }

const uint8_t *record_bytes(const ComponentMessage *record) {
    return reinterpret_cast<const uint8_t *>(record);
}

void zero_record(ComponentMessage *record) { std::memset(record, 0, sizeof *record); }

void encode_header(ComponentMessage *record, const MessageHeader &header) {
    uint8_t *bytes = record_bytes(record);
    put_u16(bytes + kHeaderCommand, header.command);
    bytes[kHeaderTarget] = header.target;
    // Written explicitly so that the header comes out the same on a record that was not cleared
    // first.
    bytes[kHeaderTarget + 1] = 0;
    put_u32(bytes + kHeaderStatus, static_cast<uint32_t>(header.status));
    put_u16(bytes + kHeaderLength, header.length);
}

int32_t record_status(const ComponentMessage *record) {
    return get_i32(record_bytes(record) + kHeaderStatus);
}

// The caller keeps offset + size within `data`; subspan does not check it. The view borrows the
// record, so clearing or reusing the record changes what it shows.
std::span<const uint8_t> record_data(const ComponentMessage *record, std::size_t offset,
                                     std::size_t size) {
    return std::span<const uint8_t>(record->data, sizeof record->data).subspan(offset, size);
}

// A return of 0 says nothing about the command's own result, which the caller reads with
// record_status().
int exchange(ComponentMessage *request, ComponentMessage *response, Response mode) {
    // After a clear, a status of 0 may just be the cleared value if the send failed, so the return
    // value has to be looked at first. In the other mode the old answer stays there instead.
    if (mode == Response::kCleared) {
        zero_record(response);
    }
    return send_orvix_command(request, response, kExchangeTimeout);
}

void encode_enter_request(ComponentMessage *request) { start(request, kUpdateModeEnter, 0, 0, 0); }

void encode_exit_request(ComponentMessage *request, int32_t fw_id) {
    uint8_t *data = start(request, kUpdateModeExit, 0, 0, kExitLength);
    put_i32(data + kUpdateFirmwareId, fw_id);
}

void encode_prepare_request(ComponentMessage *request, int32_t fw_id, int32_t type, int32_t size) {
    uint8_t *data =
        start(request, kFwUpdatePrepare, low_byte(type), kFwUpdateGroup, kPrepareLength);
    put_i32(data + kUpdateFirmwareId, fw_id);
    put_i32(data + kPrepareSize, size);
}

// Call this before filling the piece: start() zeroes the whole record and would wipe bytes already
// placed there.
void encode_upload_request(ComponentMessage *request, int32_t fw_id, int32_t type) {
    uint8_t *data = start(request, kFwUpdateUpload, low_byte(type), kFwUpdateGroup, kUploadLength);
    put_i32(data + kUpdateFirmwareId, fw_id);
    // The length field is the full piece size on each call, however many bytes the caller then
    // copies in.
    put_u16(data + kUploadPieceLength, static_cast<uint16_t>(kUploadPieceSize));
}

// Points into the request itself, so it is valid only as long as the record is.
uint8_t *upload_piece(ComponentMessage *request) { return request->data + kUploadPiece; }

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
        start(request, kFwUpdateActivate, low_byte(type), kFwUpdateGroup, kActivateLength);
    put_i32(data + kUpdateFirmwareId, fw_id);
}

void encode_raid_query(ComponentMessage *request, uint16_t command, uint8_t target) {
    start(request, command, target, 0, 0);
}

void encode_raid_ctrl_query(ComponentMessage *request, uint16_t command, uint8_t target,
                            int32_t ctrl_id) {
    uint8_t *data = start(request, command, target, 0, kCtrlQueryLength);
    put_i32(data + kRaidCtrlId, ctrl_id);
}

void encode_raid_item_query(ComponentMessage *request, uint16_t command, uint8_t target,
                            int32_t ctrl_id, uint16_t id) {
    uint8_t *data = start(request, command, target, 0, kItemQueryLength);
    put_i32(data + kRaidCtrlId, ctrl_id);
    put_u16(data + kRaidItemId, id);
}

// The length covers the whole configuration block whatever the number of disks; unused table
// entries and gaps stay zero from start().
void encode_raid_create_ld(ComponentMessage *request, uint8_t target, int32_t ctrl_id,
                           const RaidLdRequest &ld) {
    uint8_t *data = start(request, RAID_CREATE_LD, target, 0, kCreateLdLength);
    put_i32(data + kRaidCtrlId, ctrl_id);
    data[kCreateLdOne] = 1;
    // Block offsets count from here, not from `data`: the RAID level at block offset 70 is data
    // byte 75.
    uint8_t *block = data + kCreateLdBlock;
    // Copies four letters without a terminator; the rest of the name field is already zero. Each
    // LD is created with this same name.
    std::memcpy(block + kBlockName, "test", 4);
    block[kBlockRaidLevel] = ld.raid_level;
    block[kBlockStripSize] = ld.strip_size;
    put_u64(block + kBlockLdSize, static_cast<uint64_t>(ld.ld_size));
    block[kBlockPdCount] = ld.pd_count;
    block[kBlockAccelerator] = ld.accelerator;
    block[kBlockParityCount] = ld.parity_count;
    put_u16(block + kBlockNoSpan, 0xFFFF);
    // `pd_ids` must hold at least this many entries. With a count of 0 the loop never runs and the
    // pointer is not read.
    const int count = min_pd_count(ld.pd_count);
    for (int i = 0; i < count; ++i) {
        // Entries are three bytes apart but an id fills two, so the third stays zero. Id 2 lands
        // at block offset 93 + 6 = 99.
        put_u16(block + kBlockPdTable + kBlockPdEntrySize * static_cast<std::size_t>(i),
                ld.pd_ids[i]);
    }
}

// Uses the per-item query's layout and length, with the LD id as the item.
void encode_raid_delete_ld(ComponentMessage *request, uint8_t target, int32_t ctrl_id,
                           uint16_t ld_id) {
    uint8_t *data = start(request, RAID_DELETE_LD, target, 0, kItemQueryLength);
    put_i32(data + kRaidCtrlId, ctrl_id);
    put_u16(data + kRaidItemId, ld_id);
}

void encode_raid_manage_array(ComponentMessage *request, int32_t ctrl_id,
                              const RaidManageArrayRequest &array) {
    uint8_t *data = start(request, RAID_MANAGE_ARRAY, kRaidTargetMicrosemi, 0,
                          manage_array_length(array.pd_count));
    put_i32(data + kRaidCtrlId, ctrl_id);
    data[kRaidOperation] = array.operation;
    put_u16(data + kManageArrayNumber, array.array_number);
    data[kManagePdCount] = array.pd_count;
    const int count = min_pd_count(array.pd_count);
    for (int i = 0; i < count; ++i) {
        // Ids are packed two bytes apart here, without the spare byte of the create request's
        // table.
        put_u16(data + kManagePdIds + kU16 * static_cast<std::size_t>(i), array.pd_ids[i]);
    }
}

void encode_raid_ctrl_properties(ComponentMessage *request, int32_t ctrl_id, uint8_t operation,
                                 const uint8_t (&values)[4]) {
    const bool set = operation == 1;
    uint8_t *data = start(request, RAID_CTRL_PROPERTIES, kRaidTargetMicrosemi, 0,
                          set ? kPropertiesSetLength : kPropertiesReadLength);
    put_i32(data + kRaidCtrlId, ctrl_id);
    data[kRaidOperation] = operation;
    if (set) {
        // `values` is a reference to an array, so sizeof gives its 4 bytes; a plain pointer
        // parameter would give the pointer's size.
        std::memcpy(data + kPropertiesValues, values, sizeof values);
    }
}

void encode_raid_manage_spare(ComponentMessage *request, int32_t ctrl_id,
                              const RaidSpareRequest &spare) {
    // Operation 0 is the one that adds here, whereas 1 is the one that sets in the properties
    // request. Any other value takes the shorter length.
    const bool add = spare.operation == 0;
    uint8_t *data = start(request, RAID_MANAGE_SPARE, kRaidTargetMicrosemi, 0,
                          add ? kSpareAddLength : kSpareRemoveLength);
    put_i32(data + kRaidCtrlId, ctrl_id);
    data[kRaidOperation] = spare.operation;
    put_u16(data + kSparePdId, spare.pd_id);
    put_u16(data + kSpareArrayNumber, spare.array_number);
    // The type byte lies just past the length of a removal, so it is written only when adding.
    if (add) {
        data[kSpareType] = spare.spare_type;
    }
}
