// The service's RAID handler, driven through its interface with requests
// built byte by byte, as the tool sends them.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "handler.h"

using nlohmann::json;

namespace {

// The request's target byte selects the controller family. Target 9 answers for the scenario's
// vendor 1 controllers and target 12 for its vendor 2 controllers, so tests use 9 and 12 in
// requests but 1 and 2 in JSON.
constexpr uint8_t kBroadcom = 9;
constexpr uint8_t kMicrosemi = 12;

// The enum is unscoped so that a name converts to the `uint16_t command` of `send` without a cast.
// Number 8 must stay out of this list as long as BadAddressesFail and RaidRouting use it as an
// unknown command.
enum : uint16_t {
    CTRL_LIST = 1,
    CTRL_INFO = 2,
    PD_LIST = 3,
    PD_INFO = 4,
    LD_LIST = 5,
    LD_INFO = 6,
    BBU_INFO = 7,
    CREATE_LD = 9,
    DELETE_LD = 10,
    CTRL_PROPERTIES = 37,
    CTRL_HEALTH = 46,
    ARRAY_LIST = 47,
    ARRAY_INFO = 48,
    MANAGE_ARRAY = 49,
    MANAGE_SPARE = 50,
};

// Little-endian request payload under construction.
struct Bytes {
    // The bytes appended so far. The calls return a reference to the builder, so
    // `Bytes().i32(0).b` names a member of a temporary: pass it on or copy it within the same
    // statement, because a reference kept longer would dangle.
    std::vector<uint8_t> b;
    // Keeps the low 8 bits and drops the rest silently, so an oversized value is cut rather than
    // reported.
    Bytes &u8(unsigned v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // The shift binds tighter than the mask, so this appends the low byte, then bits 8 to 15. For
    // example, 4660 (0x1234) becomes 0x34, 0x12.
    Bytes &u16(unsigned v) { return u8(v & 0xFF).u8(v >> 8 & 0xFF); }
    Bytes &u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    // Negative ids go out in two's complement: controller -2 becomes FE FF FF FF.
    Bytes &i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
};

// What the handler left behind. `data` is the whole output area, not just the bytes the answer
// claims, so tests can also check that nothing was written past a record.
struct Answer {
    int32_t status = 0;
    uint16_t length = 0;
    std::vector<uint8_t> data;

    // `at` throws when an offset lies past the area, so a wrong offset fails the test instead of
    // reading stray memory. The wider readers are built on the same check.
    unsigned u8(std::size_t at) const { return data.at(at); }
    unsigned u16(std::size_t at) const { return data.at(at) | data.at(at + 1) << 8; }
    uint32_t u32(std::size_t at) const {
        return u16(at) | static_cast<uint32_t>(u16(at + 2)) << 16;
    }
    // The high half must be widened before the shift, since shifting a 32-bit value by 32 is
    // undefined. A size of 4294967296 is stored as low word 0 and high word 1.
    uint64_t u64(std::size_t at) const {
        return u32(at) | static_cast<uint64_t>(u32(at + 4)) << 32;
    }
    // A text field exactly as stored: its bytes up to the first zero.
    std::string text(std::size_t at, std::size_t width) const {
        // The width bounds the loop as well as the zero byte, because a field may be filled to its
        // last byte. Without it, reading the 8-byte "ABCDEFGH" would run on into the product id
        // that follows.
        std::string s;
        for (std::size_t i = 0; i < width && data.at(at + i) != 0; ++i) s += char(data.at(at + i));
        return s;
    }
    // Checks the half-open range from `from` up to but not including `to`, both counted from the
    // start of the data and not from a record. An empty range counts as zero.
    bool zero(std::size_t from, std::size_t to) const {
        for (std::size_t i = from; i < to; ++i) {
            if (data.at(i) != 0) return false;
        }
        return true;
    }
    // Entry i is the two bytes at 5 + 2 * i, so the ids 7 and 20 would sit at offsets 5 and 7. The
    // stored order is kept, which lets tests pin the order of a list; a count of 0 gives an empty
    // vector.
    std::vector<unsigned> ids() const {  // an id list: count at 4, ids from 5
        std::vector<unsigned> v;
        for (unsigned i = 0; i < u8(4); ++i) v.push_back(u16(5 + 2 * i));
        return v;
    }
};

// Sends one request as the core would: the whole 65538-byte payload area,
// `length` saying how much of it the client filled.
Answer send(uint16_t command, uint8_t target, const std::vector<uint8_t> &payload, int length = -1,
            const std::vector<uint8_t> &beyond = {}) {
    // Bytes the caller does not supply are zero. The copies below do not check for room, so
    // `payload` and `beyond` together must fit in `kDataSize`.
    std::vector<uint8_t> in(simd::kDataSize, 0);
    std::copy(payload.begin(), payload.end(), in.begin());
    // `beyond` lands directly after `payload`, wherever `length` ends. That puts plausible bytes
    // where a handler that ignores `length` would find them.
    std::copy(beyond.begin(), beyond.end(), in.begin() + static_cast<long>(payload.size()));
    std::vector<uint8_t> out(simd::kDataSize, 0);
    simd::Request rq;
    rq.command = command;
    rq.target = target;
    // A negative `length` means the real payload size. Any other value is sent as given, so a test
    // can claim fewer bytes than the buffer holds.
    rq.length = static_cast<uint16_t>(length < 0 ? payload.size() : static_cast<unsigned>(length));
    rq.data = in;
    simd::Response rs;
    rs.data = out;
    // EXPECT rather than ASSERT, because gtest's fatal checks need a function returning void. A
    // request the handler does not claim is recorded as a failure and still passed on.
    EXPECT_TRUE(simd::raid::handles(rq));
    simd::raid::handle(rq, rs);
    // The result is taken from `out`, so the handler has to write through `rs.data` into this
    // buffer for a test to see anything.
    return {rs.status, rs.length, out};
}

// For commands addressed by controller alone: a 4-byte payload. What these answers carry is read
// from offset 4.
Answer ask(uint16_t command, uint8_t target, int32_t ctrl) {
    return send(command, target, Bytes().i32(ctrl).b);
}

// For commands that also name a PD, LD or array: a 6-byte payload. The records in these answers
// are read from offset 6, which is why `r` is 6 in most tests and 4 for controller info.
Answer ask(uint16_t command, uint8_t target, int32_t ctrl, unsigned id) {
    return send(command, target, Bytes().i32(ctrl).u16(id).b);
}

// RAID_CREATE_LD as the tool builds it: controller, the byte 1, the block.
std::vector<uint8_t> create_request(int32_t ctrl, const std::vector<unsigned> &pds,
                                    unsigned level = 0, int64_t size = 0,
                                    const std::string &name = "test", unsigned strip = 7,
                                    unsigned accelerator = 2, int count = -1) {
    std::vector<uint8_t> p = Bytes().i32(ctrl).u8(1).b;
    // The block is just large enough for the id bytes of 128 PD entries: the last id takes bytes
    // 93 + 3 * 127 = 474 and 475. With the 5 bytes before it, a full request is 481 bytes.
    std::vector<uint8_t> block(476, 0);
    // No terminator is written; the zeros already in the block end the name. Only 66 bytes fit
    // before the level at byte 70, which is stored afterwards and would overwrite a longer name.
    std::copy(name.begin(), name.end(), block.begin() + 4);
    block[70] = static_cast<uint8_t>(level);
    block[71] = static_cast<uint8_t>(strip);
    // Stores the size little-endian in bytes 74 to 81. 1500 (0x5DC) gives DC, 05 and six zeros,
    // and -1 gives eight 0xFF bytes, which is how the negative size case reaches the handler.
    for (int i = 0; i < 8; ++i)
        block[74 + i] = static_cast<uint8_t>(static_cast<uint64_t>(size) >> (8 * i));
    // By default the count matches the list. Passing `count` makes the two disagree, as the case
    // claiming 129 PDs with only one id filled in does.
    block[87] = static_cast<uint8_t>(count < 0 ? pds.size() : static_cast<unsigned>(count));
    block[88] = static_cast<uint8_t>(accelerator);
    block[90] = block[91] = 0xFF;
    // Entries are three bytes apart and only the two id bytes are set; the third stays zero. The
    // limit of 128 keeps a longer list from writing past the block.
    for (std::size_t i = 0; i < pds.size() && i < 128; ++i) {
        block[93 + 3 * i] = static_cast<uint8_t>(pds[i]);
        block[94 + 3 * i] = static_cast<uint8_t>(pds[i] >> 8);
    }
    p.insert(p.end(), block.begin(), block.end());
    return p;
}

// Operations are 0 create, 1 add, 2 remove and 3 delete. The payload is 8 bytes plus 2 for each
// PD, so two PDs make 12 bytes. The count byte comes from the list, so a mismatch has to be made
// by shortening `length` in `send`.
std::vector<uint8_t> manage_array(int32_t ctrl, unsigned op, unsigned array,
                                  const std::vector<unsigned> &pds) {
    Bytes b;
    b.i32(ctrl).u8(op).u16(array).u8(static_cast<unsigned>(pds.size()));
    for (unsigned id : pds) b.u16(id);
    return b.b;
}

// Operation 0 assigns a spare and 1 removes it. A negative `type` leaves the last byte out, giving
// 9 bytes instead of 10: that is the normal form for a removal and an incomplete one for an
// assignment.
std::vector<uint8_t> manage_spare(int32_t ctrl, unsigned op, unsigned pd, unsigned array,
                                  int type = -1) {
    Bytes b;
    b.i32(ctrl).u8(op).u16(pd).u16(array);
    if (type >= 0) b.u8(static_cast<unsigned>(type));
    return b.b;
}

// Two controllers per family are enough to show that ids are per family.
json scenario() {
    // Tests depend on these device roles. On vendor 1, PDs 4 and 5 carry LD 1, 6 and 7 are free, 8
    // has failed and 9 is LD 1's spare. On vendor 2, PDs 0 and 1 carry array 7, 2 is its spare, 3
    // and 4 are free HDDs and 5 is a free SSD. Fields left out are deliberate inputs too, since
    // several checks rely on the defaults. Changing a state, size or id here shifts expected
    // values in many tests.
    return json::parse(R"({
      "controllers": [
        { "id": 0, "vendor": 1,
          "info": { "name": "Ctrl A", "serial": "SN-B0", "package_version": "24.1",
                    "bios_version": "7.1", "uefi_version": "7.2", "expander_version": "3.3",
                    "nvdata_version": "4.4", "cpld_version": "5.5",
                    "pci_vendor_id": 43981, "pci_device_id": 9, "pci_subvendor_id": 43982,
                    "pci_subdevice_id": 257, "tmm_status_mb": 0, "roc_temperature": 255,
                    "expander_temperature": 254, "wwn": "5aaaaaa000000001",
                    "hardware_revision": "B", "cache_size_mb": 4096, "memory_size_mb": 8192,
                    "mode": 1, "driver_version": "1.4.2" },
          "health": { "pd_failed": 9, "bbu_state": 5, "nvram_errors": 2 },
          "bbu": { "status": 4660, "temperature": 31, "voltage": 3900, "current": 65535 },
          "pds": [
            { "id": 4, "type": 0, "state": 6, "vendor_id": "ABCDEFGH", "product_id": "0123456789ABCDEF",
              "serial": "S4", "revision": "RV01", "slot": 3, "presence": 1, "led_status": 2,
              "interface": 2, "cache": 1, "device_speed": 4, "size_blocks": 4294967296,
              "block_size": 512, "link_speed": 3, "power_state": 255, "temperature": 36,
              "smart": 0, "rotation_speed": 7200, "usage": 1, "model": "M4",
              "firmware_version": "FW4", "unique_id": "U4" },
            { "id": 5, "state": 6, "size_blocks": 4194304 },
            { "id": 6, "state": 0, "size_blocks": 4194304, "smart": 1 },
            { "id": 7, "state": 0, "size_blocks": 8388608 },
            { "id": 8, "state": 4 },
            { "id": 9, "state": 2, "size_blocks": 4194304 }
          ],
          "lds": [
            { "id": 1, "name": "boot", "raid_type": 1, "state": 3, "stripe_size": 5,
              "access_policy": 1, "read_policy": 1, "default_write_policy": 2,
              "current_write_policy": 1, "cache_policy": 1, "bgi": 1, "progress": 40,
              "bad_blocks": 3, "size_blocks": 4194304, "spares": [9],
              "drive_type": 1, "accelerator_type": 3,
              "elements": [ { "id": 4, "type": 2 }, { "id": 5, "type": 2 }, { "id": 70, "type": 1 } ] }
          ] },
        { "id": 3, "vendor": 1 },
        { "id": 0, "vendor": 2,
          "info": { "name": "Ctrl B", "wwn": "5aaaaaa000000002", "mode": 3 },
          "health": { "controller_status": 4, "controller_health": 2, "ld_warning": 1,
                      "pd_warning": 2, "pd_critical": 3 },
          "properties": { "rebuild_priority": 2, "irp": 1, "spare_activation_mode": 1,
                          "read_cache_ratio": 30 },
          "pds": [
            { "id": 0, "state": 6, "type": 1, "interface": 3, "size_blocks": 2000 },
            { "id": 1, "state": 6, "type": 1, "interface": 3, "size_blocks": 2000 },
            { "id": 2, "state": 2, "usage": 2 },
            { "id": 3, "state": 0, "type": 0, "interface": 2, "size_blocks": 1000 },
            { "id": 4, "state": 0, "type": 0, "interface": 2, "size_blocks": 1000 },
            { "id": 5, "state": 0, "type": 1, "interface": 5, "size_blocks": 3000 }
          ],
          "lds": [ { "id": 2, "name": "data", "state": 1, "array": 7,
                     "elements": [ { "id": 0, "type": 2 }, { "id": 1, "type": 2 } ] } ],
          "arrays": [
            { "id": 7, "type": 0, "spare_type": 1, "total_size": 2048000, "block_size": 512,
              "free_size": 1024, "media": 1, "interface": 2, "acceleration_mode": 1,
              "pds": [0, 1], "spares": [2] }
          ] },
        { "id": -2, "vendor": 2 }
      ]
    })");
}

// The handler's state belongs to the process, not to an object, so the scenario is loaded again
// before each test of this fixture. Creates and deletes made by one test therefore do not reach
// the next. Tests written with plain TEST load their own scenario or do without one.
class Raid : public ::testing::Test {
  protected:
    void SetUp() override { simd::raid::load(scenario()); }
};

// The answer has the count in byte 0 and 4-byte ids from byte 1. Controller 0 appears in both
// lists, while 3 and -2 appear only in their own family's.
TEST_F(Raid, ControllerListIsPerFamily) {
    Answer b = send(CTRL_LIST, kBroadcom, {});
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(b.u8(0), 2u);
    EXPECT_EQ(b.u32(1), 0u);
    EXPECT_EQ(b.u32(5), 3u);
    Answer m = send(CTRL_LIST, kMicrosemi, {});
    EXPECT_EQ(m.u8(0), 2u);
    EXPECT_EQ(m.u32(1), 0u);
    EXPECT_EQ(static_cast<int32_t>(m.u32(5)), -2);
    // Two ids end at 1 + 2 * 4 = 9; nothing may follow them.
    EXPECT_TRUE(m.zero(9, 64));
}

TEST_F(Raid, ControllerInfoFields) {
    Answer a = ask(CTRL_INFO, kBroadcom, 0);
    ASSERT_EQ(a.status, 0);
    // The record follows the 4-byte controller id's place; adding `r` keeps the numbers below
    // equal to offsets within the record.
    const std::size_t r = 4;
    EXPECT_EQ(a.text(r + 0, 80), "Ctrl A");
    EXPECT_EQ(a.text(r + 80, 48), "SN-B0");
    EXPECT_EQ(a.text(r + 128, 34), "24.1");
    EXPECT_EQ(a.text(r + 162, 34), "7.1");
    EXPECT_EQ(a.text(r + 196, 34), "7.2");
    EXPECT_EQ(a.text(r + 230, 34), "3.3");
    EXPECT_EQ(a.text(r + 264, 34), "4.4");
    EXPECT_EQ(a.text(r + 298, 34), "5.5");
    // The scenario sets nothing for this stretch, so it has to read as zero and not as leftovers.
    EXPECT_TRUE(a.zero(r + 332, r + 428));
    EXPECT_EQ(a.u16(r + 428), 43981u);
    EXPECT_EQ(a.u16(r + 430), 9u);
    EXPECT_EQ(a.u16(r + 432), 43982u);
    EXPECT_EQ(a.u16(r + 434), 257u);
    EXPECT_EQ(a.u16(r + 436), 0u);
    EXPECT_EQ(a.u8(r + 438), 255u);
    EXPECT_EQ(a.u8(r + 439), 254u);
    EXPECT_EQ(a.text(r + 443, 20), "5aaaaaa000000001");
    EXPECT_EQ(a.text(r + 463, 2), "B");
    EXPECT_EQ(a.u16(r + 465), 4096u);
    EXPECT_EQ(a.u16(r + 467), 8192u);
    EXPECT_EQ(a.u8(r + 469), 1u);
    EXPECT_EQ(a.text(r + 470, 34), "1.4.2");
    // The last field starts at 470 and is 34 bytes wide, so the record ends at 504. The second
    // argument is an offset into the data, not into the record.
    EXPECT_TRUE(a.zero(r + 504, 1024));

    // The same id in the other family is another controller.
    Answer m = ask(CTRL_INFO, kMicrosemi, 0);
    EXPECT_EQ(m.text(r, 80), "Ctrl B");
    EXPECT_EQ(m.u8(r + 469), 3u);
}

// Counts are worked out from the LDs and PDs, and a value in the scenario's health section
// replaces the derived one. PD 8 is the only failed PD, yet the answer must say 9 because
// `pd_failed` is given.
TEST_F(Raid, HealthCountsFollowDevicesUnlessGiven) {
    Answer b = ask(CTRL_HEALTH, kBroadcom, 0);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(b.u16(4), 1u);   // LD 1 optimal
    EXPECT_EQ(b.u16(6), 0u);   // critical
    EXPECT_EQ(b.u16(8), 0u);   // offline
    // PD 6 is left out because it is counted as a SMART warning instead, and PD 8 because it has
    // failed. A free PD (7) and a hot spare (9) both count as good.
    EXPECT_EQ(b.u16(12), 4u);  // PDs 4, 5, 7, 9
    EXPECT_EQ(b.u16(14), 1u);  // PD 6 reports SMART
    EXPECT_EQ(b.u16(16), 9u);  // given by the scenario
    EXPECT_EQ(b.u16(18), 1u);  // the BBU exists
    EXPECT_EQ(b.u8(20), 5u);
    EXPECT_EQ(b.u16(22), 2u);
    EXPECT_EQ(b.u8(24), 1u);  // status OK by default

    Answer m = ask(CTRL_HEALTH, kMicrosemi, 0);
    EXPECT_EQ(m.u16(6), 1u);   // LD 2 degraded
    EXPECT_EQ(m.u16(18), 0u);  // no BBU
    EXPECT_EQ(m.u8(24), 4u);
    EXPECT_EQ(m.u8(25), 2u);
    EXPECT_EQ(m.u16(26), 1u);
    EXPECT_EQ(m.u16(28), 2u);
    EXPECT_EQ(m.u16(30), 3u);
}

TEST_F(Raid, PhysicalDeviceListAndRecord) {
    Answer list = ask(PD_LIST, kBroadcom, 0);
    EXPECT_EQ(list.ids(), (std::vector<unsigned>{4, 5, 6, 7, 8, 9}));
    Answer a = ask(PD_INFO, kBroadcom, 0, 4);
    ASSERT_EQ(a.status, 0);
    // The record starts after 6 bytes, the length of a request with a controller and a PD id.
    const std::size_t r = 6;
    EXPECT_EQ(a.u8(r + 0), 0u);
    EXPECT_EQ(a.u8(r + 1), 6u);
    // Fields the scenario fills to the last byte carry no terminator.
    EXPECT_EQ(a.text(r + 2, 8), "ABCDEFGH");
    EXPECT_EQ(a.text(r + 10, 16), "0123456789ABCDEF");
    EXPECT_TRUE(a.zero(r + 26, r + 52));
    EXPECT_EQ(a.text(r + 52, 20), "S4");
    EXPECT_EQ(a.text(r + 100, 4), "RV01");
    EXPECT_EQ(a.u8(r + 104), 3u);
    EXPECT_EQ(a.u8(r + 105), 1u);
    EXPECT_EQ(a.u8(r + 106), 2u);
    EXPECT_EQ(a.u8(r + 107), 2u);
    EXPECT_EQ(a.u8(r + 108), 1u);
    EXPECT_EQ(a.u8(r + 109), 4u);
    // 4294967296 is 2 to the power 32, the smallest size whose low four bytes are all zero with a
    // bit above them, so a size stored in 32 bits would read back as 0.
    EXPECT_EQ(a.u64(r + 110), 4294967296ull);
    EXPECT_EQ(a.u32(r + 118), 512u);
    EXPECT_EQ(a.u8(r + 122), 3u);
    EXPECT_EQ(a.u8(r + 123), 255u);
    EXPECT_EQ(a.u8(r + 124), 36u);
    EXPECT_EQ(a.u8(r + 125), 0u);
    EXPECT_EQ(a.u32(r + 134), 7200u);
    EXPECT_EQ(a.u8(r + 138), 1u);
    EXPECT_EQ(a.text(r + 139, 50), "M4");
    EXPECT_EQ(a.text(r + 189, 10), "FW4");
    EXPECT_EQ(a.text(r + 199, 34), "U4");
    // 0xFFFF stands for no array, which is why the scenario loader refuses an array with id 65535.
    EXPECT_EQ(a.u16(r + 233), 0xFFFFu);  // in no array
    EXPECT_TRUE(a.zero(r + 235, 1024));

    // A Microsemi PD shows the array that holds it, data or spare.
    EXPECT_EQ(ask(PD_INFO, kMicrosemi, 0, 1).u16(r + 233), 7u);
    EXPECT_EQ(ask(PD_INFO, kMicrosemi, 0, 2).u16(r + 233), 7u);
    EXPECT_EQ(ask(PD_INFO, kMicrosemi, 0, 3).u16(r + 233), 0xFFFFu);
}

TEST_F(Raid, LogicalDeviceRecord) {
    EXPECT_EQ(ask(LD_LIST, kBroadcom, 0).ids(), std::vector<unsigned>{1});
    Answer a = ask(LD_INFO, kBroadcom, 0, 1);
    ASSERT_EQ(a.status, 0);
    const std::size_t r = 6;
    EXPECT_EQ(a.text(r, 66), "boot");
    // In scenario terms: RAID type, state, stripe size, access, read, default write, current write
    // and cache policy, then bgi. The 2 at byte 71 tells the default write policy from the current
    // one, which is 1.
    const unsigned bytes[] = {1, 3, 5, 1, 1, 2, 1, 1, 1};  // records bytes 66 to 74
    for (unsigned i = 0; i < 9; ++i) EXPECT_EQ(a.u8(r + 66 + i), bytes[i]) << "byte " << 66 + i;
    EXPECT_EQ(a.u8(r + 77), 40u);
    EXPECT_EQ(a.u8(r + 78), 3u);
    EXPECT_EQ(a.u64(r + 79), 4194304u);
    // The spare table is a count at byte 91 followed by 2-byte ids from 92.
    EXPECT_EQ(a.u8(r + 91), 1u);
    EXPECT_EQ(a.u16(r + 92), 9u);
    EXPECT_EQ(a.u16(r + 156), 0xFFFFu);
    EXPECT_EQ(a.u8(r + 158), 1u);
    EXPECT_EQ(a.u8(r + 159), 3u);
    // The element table is a count at 168, then three bytes per entry from 169: a 2-byte id and a
    // type. The third entry is at 169 + 2 * 3 = 175, and the table ends at 178. Its id 70 is no PD
    // on this controller, which is accepted because its type is 1; a type 2 element must name a
    // PD.
    EXPECT_EQ(a.u8(r + 168), 3u);
    EXPECT_EQ(a.u16(r + 169), 4u);
    EXPECT_EQ(a.u8(r + 171), 2u);
    EXPECT_EQ(a.u16(r + 172), 5u);
    EXPECT_EQ(a.u16(r + 175), 70u);
    EXPECT_EQ(a.u8(r + 177), 1u);
    EXPECT_TRUE(a.zero(r + 178, 1024));

    // A Microsemi LD names its array and shows that array's spares.
    Answer m = ask(LD_INFO, kMicrosemi, 0, 2);
    // LD 2 lists no spares in the scenario, so the one shown here can only come from array 7.
    EXPECT_EQ(m.u16(r + 156), 7u);
    EXPECT_EQ(m.u8(r + 91), 1u);
    EXPECT_EQ(m.u16(r + 92), 2u);
}

TEST_F(Raid, ArrayRecordListsItsDevices) {
    EXPECT_EQ(ask(ARRAY_LIST, kMicrosemi, 0).ids(), std::vector<unsigned>{7});
    Answer a = ask(ARRAY_INFO, kMicrosemi, 0, 7);
    ASSERT_EQ(a.status, 0);
    const std::size_t r = 6;
    EXPECT_EQ(a.u8(r + 0), 0u);
    EXPECT_EQ(a.u8(r + 1), 1u);
    EXPECT_EQ(a.u64(r + 2), 2048000u);
    EXPECT_EQ(a.u64(r + 10), 512u);
    EXPECT_EQ(a.u64(r + 18), 1024u);
    EXPECT_EQ(a.u8(r + 26), 1u);
    EXPECT_EQ(a.u8(r + 27), 2u);
    EXPECT_EQ(a.u8(r + 28), 1u);
    // The record holds three lists, each a count byte followed by 2-byte ids: spares at 29, data
    // PDs at 286 and LDs at 543. The first two have room for 128 ids: 30 + 2 * 128 = 286 and 287 +
    // 2 * 128 = 543.
    EXPECT_EQ(a.u8(r + 29), 1u);
    EXPECT_EQ(a.u16(r + 30), 2u);
    EXPECT_EQ(a.u8(r + 286), 2u);
    EXPECT_EQ(a.u16(r + 287), 0u);
    EXPECT_EQ(a.u16(r + 289), 1u);
    EXPECT_EQ(a.u8(r + 543), 1u);
    EXPECT_EQ(a.u16(r + 544), 2u);
}

TEST_F(Raid, BatteryRecord) {
    Answer a = ask(BBU_INFO, kBroadcom, 0);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.u8(4), 0u);
    // The values are two bytes wide and start at the odd offset 5. 65535 checks that the largest
    // 16-bit value comes through unchanged.
    EXPECT_EQ(a.u16(5), 4660u);
    EXPECT_EQ(a.u16(7), 31u);
    EXPECT_EQ(a.u16(9), 3900u);
    EXPECT_EQ(a.u16(11), 65535u);
    // A controller without a BBU says so and sends no values.
    Answer none = ask(BBU_INFO, kMicrosemi, 0);
    EXPECT_NE(none.status, 0);
    EXPECT_TRUE(none.zero(0, 64));
}

TEST_F(Raid, BadAddressesFail) {
    struct Case {
        const char *what;
        uint16_t command;
        uint8_t target;
        std::vector<uint8_t> payload;
    };
    // Rows are built so that the named fault is what stops them. Controller 3, for instance,
    // exists on target 9, so asking target 12 for it shows that the lookup respects the family.
    const Case cases[] = {
        {"controller of the other family", CTRL_INFO, kMicrosemi, Bytes().i32(3).b},
        {"unknown controller", PD_LIST, kBroadcom, Bytes().i32(1).b},
        {"unknown PD", PD_INFO, kBroadcom, Bytes().i32(0).u16(1).b},
        {"unknown LD", LD_INFO, kBroadcom, Bytes().i32(0).u16(2).b},
        {"unknown array", ARRAY_INFO, kMicrosemi, Bytes().i32(0).u16(8).b},
        {"no controller id", CTRL_HEALTH, kBroadcom, {}},
        {"PD id missing", PD_INFO, kBroadcom, Bytes().i32(0).b},
        {"Microsemi-only command on target 9", ARRAY_LIST, kBroadcom, Bytes().i32(0).b},
        {"properties on target 9", CTRL_PROPERTIES, kBroadcom, Bytes().i32(0).u8(0).b},
        {"spare on target 9", MANAGE_SPARE, kBroadcom, manage_spare(0, 0, 6, 0, 1)},
        {"array op on target 9", MANAGE_ARRAY, kBroadcom, manage_array(0, 0, 1, {6})},
        {"unknown command", 8, kBroadcom, Bytes().i32(0).b},
    };
    for (const Case &c : cases) {
        Answer a = send(c.command, c.target, c.payload);
        EXPECT_NE(a.status, 0) << c.what;
        // Byte 0 is left out of the check because a refused change reports its failure there. No
        // other data may accompany an error.
        EXPECT_TRUE(a.zero(1, 1024)) << c.what;
    }
}

TEST_F(Raid, ReadsStayInsideThePayload) {
    // The id bytes are there, but `length` does not cover them.
    Answer pd = send(PD_INFO, kBroadcom, Bytes().i32(0).b, 4, Bytes().u16(4).b);
    EXPECT_NE(pd.status, 0);
    // Here `length` covers only the first of the two id bytes; half an id must not be completed
    // from the byte beyond.
    Answer ld = send(LD_INFO, kBroadcom, Bytes().i32(0).b, 5, Bytes().u16(1).b);
    EXPECT_NE(ld.status, 0);
    Answer ctrl = send(CTRL_INFO, kBroadcom, {}, 3, Bytes().i32(0).b);
    EXPECT_NE(ctrl.status, 0);
    std::vector<uint8_t> create = create_request(0, {6, 7});
    // One byte short of the full 481. The missing byte belongs to an unused PD entry, so the whole
    // block is required even when its tail carries nothing.
    Answer cut = send(CREATE_LD, kBroadcom, std::vector<uint8_t>(create.begin(), create.end() - 1));
    EXPECT_NE(cut.status, 0);
    // A PD count that claims more ids than were sent.
    std::vector<uint8_t> ma = manage_array(0, 0, 1, {3, 4});
    // The count byte says 2 and both ids are in the buffer, but 11 of the 12 bytes are declared.
    // PDs 3 and 4 are free and array 1 is new, so only the length can cause the refusal.
    Answer short_ids = send(MANAGE_ARRAY, kMicrosemi, ma, static_cast<int>(ma.size()) - 1);
    EXPECT_NE(short_ids.status, 0);
    // The cut request must not have left a partly built array behind.
    EXPECT_EQ(ask(ARRAY_LIST, kMicrosemi, 0).ids(), std::vector<unsigned>{7});
    Answer spare = send(MANAGE_SPARE, kMicrosemi, manage_spare(0, 0, 3, 7));  // no spare type
    EXPECT_NE(spare.status, 0);
}

TEST_F(Raid, CreateThenDeleteOnBroadcom) {
    Answer made = send(CREATE_LD, kBroadcom, create_request(0, {6, 7}, 1, 0, "mirror"));
    ASSERT_EQ(made.status, 0);
    EXPECT_EQ(made.u8(0), 0u);
    unsigned id = made.u16(1);
    EXPECT_EQ(id, 0u);  // the lowest free id
    // The list follows the order of creation and is not sorted: the new LD 0 comes after LD 1.
    EXPECT_EQ(ask(LD_LIST, kBroadcom, 0).ids(), (std::vector<unsigned>{1, 0}));

    Answer ld = ask(LD_INFO, kBroadcom, 0, id);
    const std::size_t r = 6;
    EXPECT_EQ(ld.text(r, 66), "mirror");
    EXPECT_EQ(ld.u8(r + 66), 1u);
    EXPECT_EQ(ld.u8(r + 67), 3u);
    EXPECT_EQ(ld.u8(r + 68), 7u);
    // PD 6 has 4194304 blocks and PD 7 has 8388608, so the smaller one sets the size.
    EXPECT_EQ(ld.u64(r + 79), 4194304u);  // size 0: all a mirror of the smaller PD holds
    EXPECT_EQ(ld.u8(r + 159), 2u);
    EXPECT_EQ(ld.u8(r + 168), 2u);
    EXPECT_EQ(ld.u16(r + 169), 6u);
    EXPECT_EQ(ld.u16(r + 172), 7u);
    // The state is byte 1 of the record, which starts at 6. Other tests write the same offset as
    // 7.
    EXPECT_EQ(ask(PD_INFO, kBroadcom, 0, 7).u8(6 + 1), 6u);  // ONLINE
    EXPECT_EQ(ask(CTRL_HEALTH, kBroadcom, 0).u16(4), 2u);

    // Its PDs are taken now.
    EXPECT_NE(send(CREATE_LD, kBroadcom, create_request(0, {7})).status, 0);

    Answer del = send(DELETE_LD, kBroadcom, Bytes().i32(0).u16(id).b);
    EXPECT_EQ(del.status, 0);
    EXPECT_EQ(del.u8(0), 0u);
    EXPECT_EQ(ask(LD_LIST, kBroadcom, 0).ids(), std::vector<unsigned>{1});
    EXPECT_NE(ask(LD_INFO, kBroadcom, 0, id).status, 0);
    EXPECT_EQ(ask(PD_INFO, kBroadcom, 0, 7).u8(6 + 1), 0u);
    // The second delete finds no LD and must report it twice over, in the status and in data byte
    // 0.
    Answer again = send(DELETE_LD, kBroadcom, Bytes().i32(0).u16(id).b);
    EXPECT_NE(again.status, 0);
    EXPECT_NE(again.u8(0), 0u);
    // Freed PDs can be used again.
    EXPECT_EQ(send(CREATE_LD, kBroadcom, create_request(0, {7}, 0, 100)).status, 0);
}

// The tool reads the outcome of these commands from data byte 0, so a
// success must leave it 0 whatever the controller id's low byte is.
TEST(RaidOutcome, SuccessIsZeroInDataByteZeroForAnyControllerId) {
    // The ids are chosen for their low bytes: 261 is 0x105, which begins with 05, and -2 begins
    // with FE. An answer that left the request's controller id at the start of its data would show
    // a non-zero byte 0 even though the command worked.
    simd::raid::load(json::parse(R"({ "controllers": [
      { "id": 261, "vendor": 1,
        "pds": [ { "id": 1, "state": 6, "size_blocks": 4096 }, { "id": 2, "size_blocks": 4096 } ],
        "lds": [ { "id": 0, "elements": [ { "id": 1, "type": 2 } ] } ] },
      { "id": -2, "vendor": 2,
        "pds": [ { "id": 1, "size_blocks": 4096 }, { "id": 2, "size_blocks": 4096 } ] } ] })"));
    struct Case {
        const char *what;
        uint16_t command;
        uint8_t target;
        std::vector<uint8_t> payload;
    };
    // In order: each step works on what the previous ones left.
    const Case cases[] = {
        {"delete LD", DELETE_LD, kBroadcom, Bytes().i32(261).u16(0).b},
        {"create LD", CREATE_LD, kBroadcom, create_request(261, {2})},
        {"create array", MANAGE_ARRAY, kMicrosemi, manage_array(-2, 0, 4, {1})},
        {"assign spare", MANAGE_SPARE, kMicrosemi, manage_spare(-2, 0, 2, 4, 1)},
        {"remove spare", MANAGE_SPARE, kMicrosemi, manage_spare(-2, 1, 2, 4)},
        {"delete array", MANAGE_ARRAY, kMicrosemi, manage_array(-2, 3, 4, {})},
    };
    for (const Case &c : cases) {
        Answer a = send(c.command, c.target, c.payload);
        EXPECT_EQ(a.status, 0) << c.what;
        EXPECT_EQ(a.u8(0), 0u) << c.what;
    }
    // The new LD takes id 0 again, so the list alone cannot tell it from the deleted one. The next
    // check does: its first element is PD 2, where the old LD had PD 1.
    EXPECT_EQ(ask(LD_LIST, kBroadcom, 261).ids(), std::vector<unsigned>{0});
    EXPECT_EQ(ask(LD_INFO, kBroadcom, 261, 0).u16(6 + 169), 2u);
    EXPECT_TRUE(ask(ARRAY_LIST, kMicrosemi, -2).ids().empty());
}

TEST_F(Raid, DeletingAnLdFreesItsDevices) {
    ASSERT_EQ(send(DELETE_LD, kBroadcom, Bytes().i32(0).u16(1).b).status, 0);
    // Elements and the dedicated spare go back to the pool; 70 was no PD.
    for (unsigned pd : {4u, 5u, 9u}) {
        EXPECT_EQ(ask(PD_INFO, kBroadcom, 0, pd).u8(7), 0u) << "PD " << pd;
    }
    // Level 2 is RAID 5, which needs at least three PDs, so this create works only if 4, 5 and 9
    // were all released.
    EXPECT_EQ(send(CREATE_LD, kBroadcom, create_request(0, {4, 5, 9}, 2)).status, 0);
}

TEST_F(Raid, RefusedCreatesChangeNothing) {
    struct Case {
        const char *what;
        std::vector<uint8_t> request;
    };
    // The size limit is tested at its edge. Level 0 uses the smaller PD's size from both PDs, 2 *
    // 4194304 = 8388608 blocks, so 8388609 is one too many even though PD 7 has spare room. In the
    // same way, 129 is one more than the 128 entries of the PD table.
    const Case cases[] = {
        {"no PD", create_request(0, {})},
        {"unknown PD", create_request(0, {6, 99})},
        {"PD in use", create_request(0, {6, 4})},
        {"failed PD", create_request(0, {8})},
        {"hot spare", create_request(0, {9})},
        {"PD twice", create_request(0, {6, 6})},
        {"RAID 1 with one PD", create_request(0, {6}, 1)},
        {"RAID 5 with two PDs", create_request(0, {6, 7}, 2)},
        {"RAID level without a name", create_request(0, {6, 7}, 4)},
        {"larger than the PDs hold", create_request(0, {6, 7}, 0, 8388609)},
        {"negative size", create_request(0, {6, 7}, 0, -1)},
        {"PD count beyond the table", create_request(0, {6}, 0, 0, "x", 0, 0, 129)},
        {"unknown controller", create_request(5, {6})},
    };
    for (const Case &c : cases) {
        Answer a = send(CREATE_LD, kBroadcom, c.request);
        EXPECT_NE(a.status, 0) << c.what;
        EXPECT_NE(a.u8(0), 0u) << c.what;
    }
    // LD 1 is still the only LD and PD 6, which many of the rows name, is still free: a request
    // has to be checked in full before anything is changed.
    EXPECT_EQ(ask(LD_LIST, kBroadcom, 0).ids(), std::vector<unsigned>{1});
    EXPECT_EQ(ask(PD_INFO, kBroadcom, 0, 6).u8(7), 0u);
}

TEST_F(Raid, MicrosemiCreateMakesAnArrayThatGoesWithItsLastLd) {
    // Unlike Broadcom, this family puts an LD on an array, so the create has to make one from PDs
    // 3 and 4. The test reads its id from the LD record rather than assuming a number.
    Answer made = send(CREATE_LD, kMicrosemi, create_request(0, {3, 4}, 0, 1500));
    ASSERT_EQ(made.status, 0);
    unsigned id = made.u16(1);
    Answer ld = ask(LD_INFO, kMicrosemi, 0, id);
    unsigned array = ld.u16(6 + 156);
    EXPECT_NE(array, 0xFFFFu);
    EXPECT_EQ(ask(ARRAY_LIST, kMicrosemi, 0).ids(), (std::vector<unsigned>{7, array}));
    Answer a = ask(ARRAY_INFO, kMicrosemi, 0, array);
    const std::size_t r = 6;
    // Array sizes are in bytes while PD and LD sizes are in blocks. The two PDs give 2 * 1000
    // blocks, times the default 512 bytes.
    EXPECT_EQ(a.u64(r + 2), 2000u * 512);
    EXPECT_EQ(a.u64(r + 18), 500u * 512);  // 750 blocks of each PD are taken
    // Arrays use other codes than PDs: a PD of type 0 shows up as media 2, and PD interface 2 as
    // array interface 1.
    EXPECT_EQ(a.u8(r + 26), 2u);           // HDD
    EXPECT_EQ(a.u8(r + 27), 1u);           // SAS
    EXPECT_EQ(a.u8(r + 286), 2u);
    EXPECT_EQ(a.u8(r + 543), 1u);
    EXPECT_EQ(a.u16(r + 544), id);
    EXPECT_EQ(ask(PD_INFO, kMicrosemi, 0, 3).u16(6 + 233), array);

    ASSERT_EQ(send(DELETE_LD, kMicrosemi, Bytes().i32(0).u16(id).b).status, 0);
    // Deleting the only LD removes the array as well and frees its PDs. Array 7 still holds LD 2
    // and stays.
    EXPECT_EQ(ask(ARRAY_LIST, kMicrosemi, 0).ids(), std::vector<unsigned>{7});
    EXPECT_EQ(ask(PD_INFO, kMicrosemi, 0, 3).u16(6 + 233), 0xFFFFu);
    EXPECT_EQ(ask(PD_INFO, kMicrosemi, 0, 3).u8(7), 0u);
}

TEST_F(Raid, ArrayOperations) {
    auto op = [](unsigned o, unsigned array, std::vector<unsigned> pds) {
        return send(MANAGE_ARRAY, kMicrosemi, manage_array(0, o, array, pds));
    };
    const std::size_t r = 6;
    ASSERT_EQ(op(0, 20, {3}).status, 0);  // create
    Answer a = ask(ARRAY_INFO, kMicrosemi, 0, 20);
    EXPECT_EQ(a.u64(r + 2), 1000u * 512);
    // Free size equals total size, because an array made by this command has no LD yet.
    EXPECT_EQ(a.u64(r + 18), 1000u * 512);
    EXPECT_EQ(ask(PD_INFO, kMicrosemi, 0, 3).u8(7), 6u);

    ASSERT_EQ(op(1, 20, {4, 5}).status, 0);  // add
    a = ask(ARRAY_INFO, kMicrosemi, 0, 20);
    EXPECT_EQ(a.u8(r + 286), 3u);
    // An array's total is the plain sum of its PDs, 1000 + 1000 + 3000 blocks, unlike a striped
    // LD, which counts the smallest PD for each member.
    EXPECT_EQ(a.u64(r + 2), 5000u * 512);
    EXPECT_EQ(a.u8(r + 26), 0u);  // HDDs and an SSD
    EXPECT_EQ(a.u8(r + 27), 0u);

    ASSERT_EQ(op(2, 20, {5}).status, 0);  // remove
    a = ask(ARRAY_INFO, kMicrosemi, 0, 20);
    // With the SSD gone, the total and the media type are worked out again: 2000 blocks, HDD only.
    EXPECT_EQ(a.u8(r + 286), 2u);
    EXPECT_EQ(a.u64(r + 2), 2000u * 512);
    EXPECT_EQ(a.u8(r + 26), 2u);
    EXPECT_EQ(ask(PD_INFO, kMicrosemi, 0, 5).u8(7), 0u);

    struct Case {
        const char *what;
        unsigned op, array;
        std::vector<unsigned> pds;
    };
    // These rows depend on the steps above: array 20 now holds PDs 3 and 4, and PD 5 is free
    // again. PD 0 belongs to array 7, which carries LD 2, so it can be neither added elsewhere nor
    // removed.
    const Case refused[] = {
        {"create an existing array", 0, 20, {5}},
        {"create with a PD of another array", 0, 21, {3}},
        {"create with no PD", 0, 21, {}},
        {"create array 0xFFFF", 0, 0xFFFF, {5}},
        {"add to an unknown array", 1, 21, {5}},
        {"add a used PD", 1, 20, {0}},
        {"remove a PD that is no member", 2, 20, {5}},
        {"remove every PD", 2, 20, {3, 4}},
        {"remove a PD carrying an LD", 2, 7, {0}},
        {"delete an array holding an LD", 3, 7, {}},
        {"unknown operation", 4, 20, {}},
    };
    for (const Case &c : refused) {
        Answer x = op(c.op, c.array, c.pds);
        EXPECT_NE(x.status, 0) << c.what;
        EXPECT_NE(x.u8(0), 0u) << c.what;
    }
    EXPECT_EQ(ask(ARRAY_INFO, kMicrosemi, 0, 20).u8(r + 286), 2u);

    ASSERT_EQ(op(3, 20, {}).status, 0);  // delete
    EXPECT_EQ(ask(ARRAY_LIST, kMicrosemi, 0).ids(), std::vector<unsigned>{7});
    EXPECT_EQ(ask(PD_INFO, kMicrosemi, 0, 4).u8(7), 0u);
}

TEST_F(Raid, SpareOperations) {
    auto spare = [](unsigned op, unsigned pd, unsigned array, int type) {
        return send(MANAGE_SPARE, kMicrosemi, manage_spare(0, op, pd, array, type));
    };
    const std::size_t r = 6;
    // The type must be 1 here, since array 7 already has a spare and its spare type is 1.
    ASSERT_EQ(spare(0, 3, 7, 1).status, 0);
    Answer a = ask(ARRAY_INFO, kMicrosemi, 0, 7);
    EXPECT_EQ(a.u8(r + 29), 2u);
    // PD 2 keeps the first place at byte 30, and the new spare is appended at 32.
    EXPECT_EQ(a.u16(r + 32), 3u);
    Answer pd = ask(PD_INFO, kMicrosemi, 0, 3);
    EXPECT_EQ(pd.u8(r + 1), 2u);    // HOT SPARE
    // The PD's usage is the spare type plus one: type 1 gives 2 here, and type 2 gives 3 at the
    // end of the test.
    EXPECT_EQ(pd.u8(r + 138), 2u);  // auto-replace spare
    EXPECT_EQ(ask(LD_INFO, kMicrosemi, 0, 2).u8(r + 91), 2u);

    struct Case {
        const char *what;
        unsigned op, pd, array;
        int type;
    };
    // The spare assigned above must still be in place, as the first row repeats it. PD 4 is free,
    // so the rows that use it fail for the array, the type or the operation and not for the PD.
    const Case refused[] = {
        {"PD already a spare", 0, 3, 7, 1},
        {"PD in use", 0, 0, 7, 1},
        {"unknown PD", 0, 40, 7, 1},
        {"unknown array", 0, 4, 9, 1},
        {"spare type other than the array's", 0, 4, 7, 2},
        {"unknown spare type", 0, 4, 7, 3},
        {"remove a PD that is no spare", 1, 4, 7, -1},
        {"unknown operation", 2, 3, 7, -1},
    };
    for (const Case &c : refused) {
        Answer x = spare(c.op, c.pd, c.array, c.type);
        EXPECT_NE(x.status, 0) << c.what;
        EXPECT_NE(x.u8(0), 0u) << c.what;
    }

    ASSERT_EQ(spare(1, 3, 7, -1).status, 0);
    ASSERT_EQ(spare(1, 2, 7, -1).status, 0);
    a = ask(ARRAY_INFO, kMicrosemi, 0, 7);
    EXPECT_EQ(a.u8(r + 29), 0u);
    // Removing the last spare clears the array's spare type. That is why type 2, refused above
    // while array 7 still had spares, is accepted next.
    EXPECT_EQ(a.u8(r + 1), 0u);  // no spares, no spare type
    EXPECT_EQ(ask(PD_INFO, kMicrosemi, 0, 2).u8(r + 1), 0u);
    ASSERT_EQ(spare(0, 4, 7, 2).status, 0);  // a fresh type now fits
    EXPECT_EQ(ask(PD_INFO, kMicrosemi, 0, 4).u8(r + 138), 3u);
}

TEST_F(Raid, ControllerProperties) {
    auto props = [](const std::vector<uint8_t> &p) { return send(CTRL_PROPERTIES, kMicrosemi, p); };
    Answer now = props(Bytes().i32(0).u8(0).b);
    ASSERT_EQ(now.status, 0);
    // The values start at byte 0 with no controller id before them, in the order rebuild priority,
    // irp, spare activation mode, read cache ratio.
    EXPECT_EQ(std::vector<unsigned>({now.u8(0), now.u8(1), now.u8(2), now.u8(3)}),
              (std::vector<unsigned>{2, 1, 1, 30}));

    // Operation 1 writes. Five zero bytes separate it from the values, so these take bytes 10 to
    // 13 of a 14-byte payload.
    auto set = [](unsigned a, unsigned b, unsigned c, unsigned d) {
        return Bytes().i32(0).u8(1).u8(0).u32(0).u8(a).u8(b).u8(c).u8(d).b;
    };
    ASSERT_EQ(props(set(3, 0, 0, 100)).status, 0);
    now = props(Bytes().i32(0).u8(0).b);
    EXPECT_EQ(std::vector<unsigned>({now.u8(0), now.u8(1), now.u8(2), now.u8(3)}),
              (std::vector<unsigned>{3, 0, 0, 100}));

    // The first four rows go one past a limit each: 3, 1, 1 and 100 are the largest values
    // accepted. The other two are an unknown operation and a write without its values.
    const std::vector<uint8_t> refused[] = {
        set(4, 0, 0, 0),   set(0, 2, 0, 0),        set(0, 0, 2, 0),
        set(0, 0, 0, 101), Bytes().i32(0).u8(2).b, Bytes().i32(0).u8(1).b,  // values not sent
    };
    for (const auto &p : refused) EXPECT_NE(props(p).status, 0);
    // Several refused writes carried 0 as the first value. Reading 3 and 100 again shows that no
    // part of a refused write was stored.
    now = props(Bytes().i32(0).u8(0).b);
    EXPECT_EQ(now.u8(0), 3u);
    EXPECT_EQ(now.u8(3), 100u);
}

TEST(RaidRouting, HandlesRaidTargetsWithGroupZero) {
    struct Case {
        uint8_t target;
        int32_t status;
        bool handled;
    };
    // Both conditions count: the target must be 9 or 12 and the request's status must be 0. The
    // rows break one at a time.
    const Case cases[] = {{9, 0, true},  {12, 0, true},  {0, 0, false},
                          {9, 1, false}, {12, 1, false}, {10, 0, false}};
    std::vector<uint8_t> data(simd::kDataSize, 0);
    for (const Case &c : cases) {
        simd::Request rq;
        rq.command = 3;
        rq.target = c.target;
        rq.status = c.status;
        rq.data = data;
        EXPECT_EQ(simd::raid::handles(rq), c.handled) << int(c.target) << "/" << c.status;
    }
    EXPECT_STREQ(simd::raid::command_name(50), "RAID_MANAGE_SPARE");
    // An unknown command still gets a non-null name, so a caller can print the result without
    // checking it.
    EXPECT_NE(simd::raid::command_name(8), nullptr);
}

TEST(RaidScenario, EmptyAndAbsentSectionsHaveNoControllers) {
    // A null section, an empty object and an empty list must behave alike. The controller list
    // then answers with a count of 0, while a command that names a controller fails.
    for (const json &section : {json(), json::object(), json{{"controllers", json::array()}}}) {
        simd::raid::load(section);
        EXPECT_EQ(send(CTRL_LIST, kBroadcom, {}).u8(0), 0u);
        EXPECT_NE(ask(PD_LIST, kMicrosemi, 0).status, 0);
    }
}

TEST(RaidScenario, ErrorsNameThePlace) {
    struct Case {
        const char *scenario;
        const char *pointer;
        const char *message;
    };
    // Pointers start at /raid although `load` receives only that section. A slash inside a key is
    // written ~1, as JSON Pointer requires, so "a/b" becomes a~1b. Text limits differ by field:
    // the 80-byte controller name takes 79 bytes and so keeps a terminator, while the 8-byte
    // vendor id may be filled completely.
    const Case cases[] = {
        {R"([])", "/raid", "must be an object"},
        {R"({"controlers": []})", "/raid/controlers", "unknown key"},
        {R"({"controllers": {}})", "/raid/controllers", "must be an array"},
        {R"({"controllers": [{"vendor": 1}]})", "/raid/controllers/0/id", "is required"},
        {R"({"controllers": [{"id": 0, "vendor": 3}]})", "/raid/controllers/0/vendor",
         "must be an integer from 1 to 2"},
        {R"({"controllers": [{"id": 0, "vendor": 1, "pds": [{"id": 1, "state": 256}]}]})",
         "/raid/controllers/0/pds/0/state", "must be an integer from 0 to 255"},
        {R"({"controllers": [{"id": 0, "vendor": 1, "pds": [{"id": 1, "state": "6"}]}]})",
         "/raid/controllers/0/pds/0/state", "must be an integer from 0 to 255"},
        {R"({"controllers": [{"id": 0, "vendor": 1, "pds": [{"id": 1, "slot": 1.5}]}]})",
         "/raid/controllers/0/pds/0/slot", "must be an integer from 0 to 255"},
        {R"({"controllers": [{"id": 0, "vendor": 1, "pds": [{"id": -1}]}]})",
         "/raid/controllers/0/pds/0/id", "must be an integer from 0 to 65535"},
        {R"({"controllers": [{"id": 0, "vendor": 1, "pds": [{"id": 1, "vendor_id": "ABCDEFGHI"}]}]})",
         "/raid/controllers/0/pds/0/vendor_id", "must be a string of at most 8 bytes"},
        {R"({"controllers": [{"id": 0, "vendor": 1, "info": {"name": 5}}]})",
         "/raid/controllers/0/info/name", "must be a string of at most 79 bytes"},
        {R"({"controllers": [{"id": 0, "vendor": 1, "info": {"hardware_revision": "AB"}}]})",
         "/raid/controllers/0/info/hardware_revision", "must be a string of at most 1 bytes"},
        {R"({"controllers": [{"id": 0, "vendor": 1, "pds": [{"id": 1}, {"id": 1}]}]})",
         "/raid/controllers/0/pds/1/id", "repeats the id 1"},
        {R"({"controllers": [{"id": 0, "vendor": 1}, {"id": 0, "vendor": 1}]})",
         "/raid/controllers/1/id", "repeats the id 0 of vendor 1"},
        {R"({"controllers": [{"id": 0, "vendor": 1, "lds": [{"id": 0, "spares": [3]}]}]})",
         "/raid/controllers/0/lds/0/spares/0", "no PD 3 on this controller"},
        {R"({"controllers": [{"id": 0, "vendor": 1, "lds": [{"id": 0, "elements": [{"id": 3, "type": 2}]}]}]})",
         "/raid/controllers/0/lds/0/elements/0/id", "no PD 3 on this controller"},
        {R"({"controllers": [{"id": 0, "vendor": 1, "lds": [{"id": 0, "elements": [{"id": 3, "typ": 2}]}]}]})",
         "/raid/controllers/0/lds/0/elements/0/typ", "unknown key"},
        {R"({"controllers": [{"id": 0, "vendor": 1, "arrays": []}]})", "/raid/controllers/0/arrays",
         "arrays exist on vendor 2 controllers only"},
        {R"({"controllers": [{"id": 0, "vendor": 1, "properties": {}}]})",
         "/raid/controllers/0/properties", "properties exist on vendor 2 controllers only"},
        {R"({"controllers": [{"id": 0, "vendor": 2, "lds": [{"id": 0, "spares": []}]}]})",
         "/raid/controllers/0/lds/0/spares", "spares of a vendor 2 LD belong to its array"},
        {R"({"controllers": [{"id": 0, "vendor": 2, "lds": [{"id": 0, "array": 4}]}]})",
         "/raid/controllers/0/lds/0/array", "no array 4 on this controller"},
        {R"({"controllers": [{"id": 0, "vendor": 2, "pds": [{"id": 1}],
             "arrays": [{"id": 0, "pds": [1]}, {"id": 1, "spares": [1]}]}]})",
         "/raid/controllers/0/arrays/1/spares/0", "PD 1 already belongs to an array"},
        {R"({"controllers": [{"id": 0, "vendor": 2, "arrays": [{"id": 65535}]}]})",
         "/raid/controllers/0/arrays/0/id", "must be an integer from 0 to 65534"},
        {R"({"controllers": [{"id": 0, "vendor": 1, "bbu": {"status": 70000}}]})",
         "/raid/controllers/0/bbu/status", "must be an integer from 0 to 65535"},
        {R"({"controllers": [{"id": 0, "vendor": 1, "health": {"a/b": 1}}]})",
         "/raid/controllers/0/health/a~1b", "unknown key"},
    };
    for (const Case &c : cases) {
        try {
            simd::raid::load(json::parse(c.scenario));
            // Reached only when `load` accepts the scenario. The failure does not stop the loop,
            // so the remaining cases still run; an exception of another type would end the test.
            ADD_FAILURE() << "accepted: " << c.scenario;
        } catch (const simd::ScenarioError &e) {
            EXPECT_EQ(e.pointer, c.pointer) << c.scenario;
            EXPECT_STREQ(e.what(), c.message) << c.scenario;
        }
    }
}

TEST(RaidScenario, LongLdElementTablesAndFullTexts) {
    // 66 bytes fill the name field with no terminator, so reading it back also shows that the RAID
    // type behind it is not taken as text.
    json ld = {{"id", 0}, {"name", std::string(66, 'n')}, {"elements", json::array()}};
    // 255 is the most the one-byte count can hold. Type 1 lets the ids 1000 to 1254 pass although
    // this controller has no PDs.
    for (int i = 0; i < 255; ++i) ld["elements"].push_back({{"id", 1000 + i}, {"type", 1}});
    // Braced key and value pairs become JSON objects and other braced lists become arrays, so the
    // nesting depth matters here.
    simd::raid::load({{"controllers", {{{"id", 0}, {"vendor", 1}, {"lds", {ld}}}}}});
    Answer a = ask(LD_INFO, kBroadcom, 0, 0);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.text(6, 66), std::string(66, 'n'));
    EXPECT_EQ(a.u8(6 + 168), 255u);
    // The last entry has index 254: its id is at 169 + 762 = 931 and its type at 933. The zero
    // check below starts at 937, which is 169 + 3 * 256.
    EXPECT_EQ(a.u16(6 + 169 + 3 * 254), 1254u);
    EXPECT_EQ(a.u8(6 + 171 + 3 * 254), 1u);
    EXPECT_TRUE(a.zero(6 + 937, 2048));
}

// The sample scenario shipped with the project has something in every report.
TEST(RaidScenario, SampleScenarioLoads) {
    std::ifstream file(SAMPLE_SCENARIO);
    // Stops here when the file cannot be opened, so the message shows the path instead of a parse
    // error.
    ASSERT_TRUE(file) << SAMPLE_SCENARIO;
    json doc = json::parse(file);
    simd::raid::load(doc.at("raid"));
    for (uint8_t target : {kBroadcom, kMicrosemi}) {
        Answer ctrls = send(CTRL_LIST, target, {});
        // ASSERT, because the id read next means something only if a controller is listed.
        ASSERT_EQ(ctrls.u8(0), 1u);
        int32_t id = static_cast<int32_t>(ctrls.u32(1));
        EXPECT_EQ(ask(CTRL_INFO, target, id).status, 0);
        EXPECT_EQ(ask(CTRL_HEALTH, target, id).status, 0);
        EXPECT_EQ(ask(BBU_INFO, target, id).status, 0);
        Answer pds = ask(PD_LIST, target, id);
        EXPECT_GE(pds.ids().size(), 4u);
        // Every id a list reports must also be answered by the matching info command, which ties
        // the lists to the records.
        for (unsigned pd : pds.ids()) EXPECT_EQ(ask(PD_INFO, target, id, pd).status, 0);
        Answer lds = ask(LD_LIST, target, id);
        EXPECT_GE(lds.ids().size(), 1u);
        for (unsigned ld : lds.ids()) EXPECT_EQ(ask(LD_INFO, target, id, ld).status, 0);
    }
    // Arrays are asked for on target 12 alone, as target 9 refuses the command. The controller id
    // is fetched again because the one in the loop is out of scope.
    Answer arrays =
        ask(ARRAY_LIST, kMicrosemi, static_cast<int32_t>(send(CTRL_LIST, kMicrosemi, {}).u32(1)));
    EXPECT_GE(arrays.ids().size(), 1u);
}

}  // namespace
