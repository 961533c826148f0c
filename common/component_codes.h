// Request codes and payload offsets of the component service's update and
// RAID families, shared by orvix-app, which sends them, and the simulated
// service, which answers them. The record's header layout is in
// platform/records.h.
#pragma once

#include <cstddef>
#include <cstdint>

// Field widths, and a request's `length`: the end of its last field.
inline constexpr std::size_t kU8 = 1;
inline constexpr std::size_t kU16 = 2;
inline constexpr std::size_t kU32 = 4;
constexpr uint16_t length_to(std::size_t offset, std::size_t width) {
    return static_cast<uint16_t>(offset + width);
}

// Command codes (a request is told apart by command, target and status).
inline constexpr uint16_t kUpdateModeEnter = 1;
inline constexpr uint16_t kUpdateModeExit = 2;
inline constexpr uint16_t kFwUpdatePrepare = 1;
inline constexpr uint16_t kFwUpdateUpload = 2;
inline constexpr uint16_t kFwUpdateStart = 3;
inline constexpr uint16_t kFwUpdateVerify = 4;
inline constexpr uint16_t kFwUpdateActivate = 5;

// Update requests of the firmware-update group carry it in the status field.
inline constexpr int32_t kFwUpdateGroup = 1;
inline constexpr int32_t kUploadPieceSize = 64;

// `data` offsets of the update requests.
inline constexpr std::size_t kUpdateFirmwareId = 0;   // 32-bit, every request but enter
inline constexpr std::size_t kPrepareSize = 4;        // 32-bit
inline constexpr std::size_t kRangeOffset = 4;        // 32-bit, start and verify
inline constexpr std::size_t kRangeSize = 8;          // 32-bit, start and verify
inline constexpr std::size_t kUploadPieceLength = 4;  // 16-bit
inline constexpr std::size_t kUploadPiece = 6;        // the piece's bytes
inline constexpr uint16_t kExitLength = length_to(kUpdateFirmwareId, kU32);
inline constexpr uint16_t kActivateLength = length_to(kUpdateFirmwareId, kU32);
inline constexpr uint16_t kPrepareLength = length_to(kPrepareSize, kU32);
inline constexpr uint16_t kRangeLength = length_to(kRangeSize, kU32);
inline constexpr uint16_t kUploadLength = length_to(kUploadPiece, kUploadPieceSize);
// The enter response hands out the firmware id at data 0.
inline constexpr std::size_t kEnterFirmwareId = 0;

// RAID requests: status stays 0; the target byte names the family.
enum : uint16_t {
    RAID_GET_CTRL_LIST = 1,
    RAID_GET_CTRL_INFO = 2,
    RAID_GET_PD_LIST = 3,
    RAID_GET_PD_INFO = 4,
    RAID_GET_LD_LIST = 5,
    RAID_GET_LD_INFO = 6,
    RAID_GET_BBU_INFO = 7,
    RAID_CREATE_LD = 9,
    RAID_DELETE_LD = 10,
    RAID_CTRL_PROPERTIES = 37,
    RAID_GET_CTRL_HEALTH = 46,
    RAID_GET_ARRAY_LIST = 47,
    RAID_GET_ARRAY_INFO = 48,
    RAID_MANAGE_ARRAY = 49,
    RAID_MANAGE_SPARE = 50,
};
inline constexpr uint8_t kRaidTargetBroadcom = 9;
inline constexpr uint8_t kRaidTargetMicrosemi = 12;
