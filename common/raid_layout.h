// Where every field of the RAID requests and answers sits in a record's
// `data`, for orvix-app, which writes the requests and reads the answers,
// and the simulated service, which does the reverse. One convention
// throughout: a block (an answer record, the LD configuration of a create)
// starts at `at` in `data`, and its fields count from the block's start;
// the request fields outside a block sit in kRequest, a block at 0.
//
// Each row is made through its block's consteval maker, which refuses at
// compile time a row that runs past the block. Plain numbers only, so the
// tables stay in read-only data without relocations.
#pragma once

#include <cstddef>
#include <cstdint>

#include <platform/records.h>

namespace raid_layout {

enum class Kind : uint8_t {
    kNumber,  // unsigned little-endian of `width` bytes
    kText,    // at most `width` bytes, ended early by a zero byte
};

struct Field {
    uint16_t offset;
    uint16_t width;
    Kind kind;
    constexpr uint32_t end() const { return uint32_t{offset} + width; }
};

// A count byte at `count`, then up to `room` entries of `stride` bytes from
// `first`, each starting with an id of `width` bytes.
struct List {
    uint16_t count;
    uint16_t first;
    uint16_t stride;
    uint16_t width;
    uint16_t room;
    constexpr uint32_t entry(std::size_t i) const {
        return first + static_cast<uint32_t>(stride * i);
    }
    constexpr uint32_t end() const {
        const uint32_t last = entry(room - 1u) + width;
        return last > count + 1u ? last : count + 1u;
    }
};

// Called only where a row does not fit, which makes its maker fail to compile.
void row_runs_past_its_block();

struct Block {
    uint32_t at;    // first byte in `data` (of the enclosing record)
    uint32_t size;  // bytes of the block

    consteval Field number(uint16_t offset, uint16_t width) const {
        return checked(Field{offset, width, Kind::kNumber});
    }
    consteval Field text(uint16_t offset, uint16_t width) const {
        return checked(Field{offset, width, Kind::kText});
    }
    consteval List list(uint16_t count, uint16_t first, uint16_t stride, uint16_t width,
                        uint16_t room) const {
        const List l{count, first, stride, width, room};
        if (room == 0 || width > stride || l.end() > size) row_runs_past_its_block();
        return l;
    }
    // A block inside this one.
    consteval Block inner(uint32_t offset, uint32_t bytes) const {
        if (offset + bytes > size) row_runs_past_its_block();
        return Block{at + offset, bytes};
    }
    constexpr uint32_t end() const { return at + size; }
    // A request's `length` when `f` is its last field.
    constexpr uint16_t length_to(const Field &f) const {
        return static_cast<uint16_t>(at + f.end());
    }

  private:
    consteval Field checked(Field f) const {
        if (f.width == 0 || f.end() > size) row_runs_past_its_block();
        return f;
    }
};

inline constexpr Block kData{0, COMPONENT_MESSAGE_DATA_SIZE};

// ------------------------------------------------------------------ requests

namespace request {
inline constexpr Block kRequest = kData;
inline constexpr Field kCtrlId = kRequest.number(0, 4);  // signed
inline constexpr Field kItemId = kRequest.number(4, 2);  // per-item queries and delete
inline constexpr Field kOperation = kRequest.number(4, 1);

// RAID_CREATE_LD: the controller id, a 1, then the LD configuration block.
inline constexpr Field kCreateLdOne = kRequest.number(4, 1);
inline constexpr Block kLdBlock = kRequest.inner(5, 476);
inline constexpr Field kBlockName = kLdBlock.text(4, 66);
inline constexpr Field kBlockRaidLevel = kLdBlock.number(70, 1);
inline constexpr Field kBlockStripSize = kLdBlock.number(71, 1);
inline constexpr Field kBlockLdSize = kLdBlock.number(74, 8);  // signed
inline constexpr Field kBlockAccelerator = kLdBlock.number(88, 1);
inline constexpr Field kBlockParityCount = kLdBlock.number(89, 1);
inline constexpr Field kBlockNoSpan = kLdBlock.number(90, 2);  // 0xFFFF
// The PD count, then entries of 3 bytes from 93, each a 16-bit id first.
inline constexpr List kBlockPds = kLdBlock.list(87, 93, 3, 2, 128);

// RAID_MANAGE_ARRAY: operation, array number, PD count and 16-bit ids.
inline constexpr Field kArrayNumber = kRequest.number(5, 2);
inline constexpr List kArrayPds = kRequest.list(7, 8, 2, 2, 255);

// RAID_CTRL_PROPERTIES: operation 1 sets the four values (the fields of
// answer::kProperties, from byte 10).
inline constexpr Block kPropertiesValues = kRequest.inner(10, 4);

// RAID_MANAGE_SPARE.
inline constexpr Field kSparePdId = kRequest.number(5, 2);
inline constexpr Field kSpareArrayNumber = kRequest.number(7, 2);
inline constexpr Field kSpareType = kRequest.number(9, 1);  // assign only
}  // namespace request

// ------------------------------------------------------------------- answers

namespace answer {
// What an answer carries outside its record: the controller named again,
// the item named again, an LD's new id, and the configuration commands'
// outcome byte.
inline constexpr Field kCtrlId = kData.number(0, 4);
inline constexpr Field kItemId = kData.number(4, 2);
inline constexpr Field kOutcome = kData.number(0, 1);
inline constexpr Field kCreatedLdId = kData.number(1, 2);

inline constexpr Block kCtrlList = kData.inner(0, 1 + 4 * 10);
inline constexpr List kCtrlIds = kCtrlList.list(0, 1, 4, 4, 10);

// PD, LD and array lists.
inline constexpr Block kIdList = kData.inner(4, 1 + 2 * 255);
inline constexpr List kIds = kIdList.list(0, 1, 2, 2, 255);

namespace ctrl {
inline constexpr Block kRecord = kData.inner(4, 504);
inline constexpr Field kName = kRecord.text(0, 80);
inline constexpr Field kSerialNumber = kRecord.text(80, 48);
inline constexpr Field kPackageVersion = kRecord.text(128, 34);
inline constexpr Field kBiosVersion = kRecord.text(162, 34);
inline constexpr Field kUefiVersion = kRecord.text(196, 34);
inline constexpr Field kExpanderVersion = kRecord.text(230, 34);
inline constexpr Field kNvdataVersion = kRecord.text(264, 34);
inline constexpr Field kCpldVersion = kRecord.text(298, 34);
inline constexpr Field kVenId = kRecord.number(428, 2);
inline constexpr Field kDevId = kRecord.number(430, 2);
inline constexpr Field kSvenId = kRecord.number(432, 2);
inline constexpr Field kSdevId = kRecord.number(434, 2);
inline constexpr Field kTmmStatus = kRecord.number(436, 2);
inline constexpr Field kRocTemperature = kRecord.number(438, 1);
inline constexpr Field kExpanderTemperature = kRecord.number(439, 1);
inline constexpr Field kWwn = kRecord.text(443, 20);
inline constexpr Field kHardwareRevision = kRecord.text(463, 2);
inline constexpr Field kCacheSize = kRecord.number(465, 2);
inline constexpr Field kMemorySize = kRecord.number(467, 2);
inline constexpr Field kMode = kRecord.number(469, 1);
inline constexpr Field kDriverVersion = kRecord.text(470, 34);
}  // namespace ctrl

namespace health {
inline constexpr Block kRecord = kData.inner(4, 28);
inline constexpr Field kLdOptimal = kRecord.number(0, 2);
inline constexpr Field kLdCritical = kRecord.number(2, 2);
inline constexpr Field kLdOffline = kRecord.number(4, 2);
inline constexpr Field kPdOptimal = kRecord.number(8, 2);
inline constexpr Field kPdPredictiveFailure = kRecord.number(10, 2);
inline constexpr Field kPdFailed = kRecord.number(12, 2);
inline constexpr Field kBbuPresent = kRecord.number(14, 2);
inline constexpr Field kBbuState = kRecord.number(16, 1);
inline constexpr Field kNvramErrors = kRecord.number(18, 2);
inline constexpr Field kCtrlStatus = kRecord.number(20, 1);
inline constexpr Field kCtrlHealth = kRecord.number(21, 1);
inline constexpr Field kLdWarning = kRecord.number(22, 2);
inline constexpr Field kPdWarning = kRecord.number(24, 2);
inline constexpr Field kPdCritical = kRecord.number(26, 2);
}  // namespace health

namespace pd {
inline constexpr Block kRecord = kData.inner(6, 284);
inline constexpr Field kType = kRecord.number(0, 1);
inline constexpr Field kState = kRecord.number(1, 1);
inline constexpr Field kVendorId = kRecord.text(2, 8);
inline constexpr Field kProductId = kRecord.text(10, 16);
inline constexpr Field kSerialNumber = kRecord.text(52, 20);
inline constexpr Field kRevisionLevel = kRecord.text(100, 4);
inline constexpr Field kSlotNumber = kRecord.number(104, 1);
inline constexpr Field kDevicePresence = kRecord.number(105, 1);
inline constexpr Field kLedStatus = kRecord.number(106, 1);
inline constexpr Field kInterfaceType = kRecord.number(107, 1);
inline constexpr Field kCache = kRecord.number(108, 1);
inline constexpr Field kDeviceSpeed = kRecord.number(109, 1);
inline constexpr Field kSize = kRecord.number(110, 8);  // 512-byte blocks
inline constexpr Field kBlockSize = kRecord.number(118, 4);
inline constexpr Field kLinkSpeed = kRecord.number(122, 1);
inline constexpr Field kPowerState = kRecord.number(123, 1);
inline constexpr Field kTemperature = kRecord.number(124, 1);
inline constexpr Field kSmart = kRecord.number(125, 1);
inline constexpr Field kRotationSpeed = kRecord.number(134, 4);
inline constexpr Field kUsage = kRecord.number(138, 1);
inline constexpr Field kModel = kRecord.text(139, 50);
inline constexpr Field kFirmwareVersion = kRecord.text(189, 10);
inline constexpr Field kUniqueId = kRecord.text(199, 34);
inline constexpr Field kArrayNumber = kRecord.number(233, 2);  // 0xFFFF: none
}  // namespace pd

namespace ld {
inline constexpr Block kRecord = kData.inner(6, 937);
inline constexpr Field kName = kRecord.text(0, 66);
inline constexpr Field kRaidType = kRecord.number(66, 1);
inline constexpr Field kState = kRecord.number(67, 1);
inline constexpr Field kStripeSize = kRecord.number(68, 1);
inline constexpr Field kAccessPolicy = kRecord.number(69, 1);
inline constexpr Field kReadPolicy = kRecord.number(70, 1);
inline constexpr Field kDefaultWritePolicy = kRecord.number(71, 1);
inline constexpr Field kCurrentWritePolicy = kRecord.number(72, 1);
inline constexpr Field kCachePolicy = kRecord.number(73, 1);
inline constexpr Field kBgi = kRecord.number(74, 1);
inline constexpr Field kProgress = kRecord.number(77, 1);
inline constexpr Field kBadBlocks = kRecord.number(78, 1);
inline constexpr Field kSize = kRecord.number(79, 8);  // 512-byte blocks
// 32 places; a reader taking more reads on into the following fields.
inline constexpr List kSpares = kRecord.list(91, 92, 2, 2, 32);
inline constexpr Field kArrayNumber = kRecord.number(156, 2);  // 0xFFFF: none
inline constexpr Field kDriveType = kRecord.number(158, 1);
inline constexpr Field kAcceleratorType = kRecord.number(159, 1);
// 255 elements of 3 bytes: a 16-bit id, then its type.
inline constexpr List kElements = kRecord.list(168, 169, 3, 2, 255);
inline constexpr Field kElementId = Block{0, 3}.number(0, 2);
inline constexpr Field kElementType = Block{0, 3}.number(2, 1);
}  // namespace ld

namespace array {
inline constexpr Block kRecord = kData.inner(6, 800);
inline constexpr Field kType = kRecord.number(0, 1);
inline constexpr Field kSpareType = kRecord.number(1, 1);
inline constexpr Field kTotalSize = kRecord.number(2, 8);
inline constexpr Field kBlockSize = kRecord.number(10, 8);
inline constexpr Field kFreeSize = kRecord.number(18, 8);
inline constexpr Field kMedia = kRecord.number(26, 1);
inline constexpr Field kInterfaceType = kRecord.number(27, 1);
inline constexpr Field kAccelerationMode = kRecord.number(28, 1);
// 128 places each; a reader taking more reads on into the following list.
inline constexpr List kSpares = kRecord.list(29, 30, 2, 2, 128);
inline constexpr List kPds = kRecord.list(286, 287, 2, 2, 128);
inline constexpr List kLds = kRecord.list(543, 544, 2, 2, 128);
}  // namespace array

namespace bbu {
inline constexpr Block kRecord = kData.inner(4, 9);
inline constexpr Field kStatus = kRecord.number(1, 2);
inline constexpr Field kTemperature = kRecord.number(3, 2);
inline constexpr Field kVoltage = kRecord.number(5, 2);
inline constexpr Field kCurrent = kRecord.number(7, 2);
}  // namespace bbu

// The controller's properties; the set request carries the same four.
namespace properties {
inline constexpr Block kRecord = kData.inner(0, 4);
inline constexpr Field kRebuildPriority = kRecord.number(0, 1);
inline constexpr Field kIrp = kRecord.number(1, 1);
inline constexpr Field kSpareMode = kRecord.number(2, 1);
inline constexpr Field kReadCacheRatio = kRecord.number(3, 1);
}  // namespace properties
}  // namespace answer

static_assert(request::kPropertiesValues.size == answer::properties::kRecord.size);

}  // namespace raid_layout
