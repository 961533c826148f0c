// RAID controllers of the simulated component service: answers the RAID
// command family for target 9 (Broadcom RAID) and 12 (Microsemi RAID) from
// the scenario's controllers, and keeps what the configuration commands
// change for the life of the service.
#include <algorithm>
#include <utility>

#include "handler.h"
#include "raid_model.h"
#include "raid_wire.h"

namespace simd::raid {
namespace {

// Set as a whole by load, then read and changed in place by the command functions. Pointers from
// find_id and controller_of lead into its vectors, so they go stale when the vector they point
// into grows or loses items.
State g_state;

// Declared early because answer uses it to tell whether a command is known; the definition stands
// near the end.
const char *name_of(uint16_t command);

// Where the fixed records start in the response payload.
constexpr std::size_t kCtrlInfoAt = 4;
// Answers report the full record size as their length, even where the code fills only some of the
// fields.
constexpr std::size_t kCtrlInfoSize = 504;
// Bytes 0 to 3 hold the controller id and bytes 4 and 5 the id of the item, so the record starts
// at 6.
constexpr std::size_t kRecordAt = 6;  // PD, LD and array records
constexpr std::size_t kPdInfoSize = 284;
constexpr std::size_t kLdInfoSize = 937;
constexpr std::size_t kArrayInfoSize = 800;

// RAID_CREATE_LD request: the block starts at payload byte 5.
constexpr std::size_t kBlockAt = 5;
// 5 + 476 = 481 bytes. A shorter create request is refused outright.
constexpr std::size_t kCreateLength = kBlockAt + 476;
// Offset within the block. An entry takes three bytes with the PD id in its last two, so 128
// entries end at 92 + 3 * 128 = 476, exactly the end of the block.
constexpr std::size_t kBlockPdTable = 92;
constexpr std::size_t kBlockPdEntries = 128;

// create_ld and manage_array refuse to go past this, so the count in id_list still fits its byte.
constexpr std::size_t kMaxListed = 255;  // count byte of an id list
constexpr std::size_t kMaxArrayPds = 128;
// At two bytes per id, 32 spares fill bytes 92 to 155 of the LD record, right up to the array id
// at 156.
constexpr std::size_t kMaxArraySpares = 32;

bool microsemi_only(uint16_t command) {
    switch (command) {
        case kCtrlProperties:
        case kGetArrayList:
        case kGetArrayInfo:
        case kManageArray:
        case kManageSpare:
            return true;
        default:
            return false;
    }
}

// Gives a pointer to the first match inside the vector, or null. Do not keep it across a push_back
// or erase on the same vector.
template <typename T>
T *find_id(std::vector<T> &items, uint16_t id) {
    auto it = std::find_if(items.begin(), items.end(), [&](const T &x) { return x.id == id; });
    return it == items.end() ? nullptr : &*it;
}

template <typename T>
const T *find_id(const std::vector<T> &items, uint16_t id) {
    auto it = std::find_if(items.begin(), items.end(), [&](const T &x) { return x.id == id; });
    return it == items.end() ? nullptr : &*it;
}

bool contains(const std::vector<uint16_t> &ids, uint16_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Removes every copy of the id and keeps the order of the rest. An id that is not there changes
// nothing.
void erase_id(std::vector<uint16_t> &ids, uint16_t id) {
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
}

// Sums stop at UINT64_MAX instead of wrapping, so a huge size in the scenario cannot turn into a
// small total that passes a later comparison.
uint64_t sat_add(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

uint64_t sat_mul(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

// Counts 512 bytes per block whatever the PD's block_size says, in line with the 512 that
// create_ld and manage_array store in an array.
uint64_t pd_bytes(const Pd &p) { return sat_mul(p.size_blocks, 512); }

// A PD is used when an LD or an array names it.
bool pd_used(const Controller &c, uint16_t id) {
    for (const Ld &l : c.lds) {
        if (contains(l.spares, id)) return true;
        for (const Element &e : l.elements) {
            // An element of any other type does not make the PD with that id count as used.
            if ((e.type == kElementData || e.type == kElementSpare) && e.id == id) return true;
        }
    }
    return std::any_of(c.arrays.begin(), c.arrays.end(), [&](const Array &a) {
        return contains(a.pds, id) || contains(a.spares, id);
    });
}

// Both tests are needed: a PD marked good may still be named by an LD or array, and an unnamed one
// may be in some other state.
bool pd_free(const Controller &c, const Pd &p) {
    return p.state == kPdUnconfiguredGood && !pd_used(c, p.id);
}

// Hands a PD back to the pool once nothing names it any more.
void release_pd(Controller &c, uint16_t id) {
    Pd *p = find_id(c.pds, id);
    // Callers must first remove the LD, array or list entry that named the PD. Otherwise pd_used
    // still finds it and the PD keeps its old state. An id without a PD is passed over.
    if (p != nullptr && !pd_used(c, id)) {
        p->state = kPdUnconfiguredGood;
        p->usage = kUsageUnassigned;
    }
}

// Finds the array by search, as data PD or spare, because the PD itself holds no link to it. kNone
// means no array.
uint16_t pd_array(const Controller &c, uint16_t id) {
    for (const Array &a : c.arrays) {
        if (contains(a.pds, id) || contains(a.spares, id)) return a.id;
    }
    return kNone;
}

// The lowest id that none of `items` has, or nothing when all are taken.
template <typename T>
std::optional<uint16_t> free_id(const std::vector<T> &items) {
    // kNone is left out because it stands for "no array". With ids 0, 1 and 3 in use the result is
    // 2, so ids of deleted items are handed out again.
    for (uint32_t id = 0; id < kNone; ++id) {
        if (std::none_of(items.begin(), items.end(), [&](const T &x) { return x.id == id; })) {
            return static_cast<uint16_t>(id);
        }
    }
    return std::nullopt;
}

// Data disks of a RAID level and the PD counts it accepts; nothing for a
// level the controllers do not know.
std::optional<std::size_t> data_disks(uint8_t level, std::size_t n) {
    // The level is a code of the protocol and not the RAID number: 2 means RAID 5 and 8 means RAID
    // 10. A PD count that does not suit the level breaks out to the same nullopt as an unknown
    // level.
    switch (level) {
        case 0:  // RAID 0
            if (n >= 1) return n;
            break;
        case 1:  // RAID 1
            if (n >= 2 && n % 2 == 0) return n / 2;
            break;
        case 2:  // RAID 5
            if (n >= 3) return n - 1;
            break;
        case 3:  // RAID 6
            if (n >= 4) return n - 2;
            break;
        case 8:  // RAID 10
            if (n >= 4 && n % 2 == 0) return n / 2;
            break;
        case 9:  // RAID 50, two spans
            // Two spans give up one disk each, so 6 PDs leave 4 for data.
            if (n >= 6 && n % 2 == 0) return n - 2;
            break;
        case 10:  // RAID 60, two spans
            // Two spans give up two disks each, so 8 PDs leave 4 for data.
            if (n >= 8 && n % 2 == 0) return n - 4;
            break;
        default:
            break;
    }
    return std::nullopt;
}

// Media and interface of an array follow its PDs when they all agree.
void describe_array(const Controller &c, Array &a) {
    // PDs and arrays number their media differently: PD type 1 stays 1, type 0 becomes 2, and
    // anything else becomes 0. The interface codes are translated in the same way below.
    auto media_of = [](uint8_t type) -> uint8_t { return type == 1 ? 1 : type == 0 ? 2 : 0; };
    auto interface_of = [](uint8_t i) -> uint8_t {
        return i == 2 ? 1 : i == 3 ? 2 : i == 5 ? 3 : 0;
    };
    std::optional<uint8_t> media, interface_type;
    bool mixed_media = false, mixed_interface = false;
    for (uint16_t id : a.pds) {
        const Pd *p = find_id(c.pds, id);
        if (p == nullptr) continue;
        // Compares with the PD before it, and the flag stays set. For media 1, 2, 2 the last two
        // agree, yet the array is still mixed and reports 0.
        if (media && *media != media_of(p->type)) mixed_media = true;
        if (interface_type && *interface_type != interface_of(p->interface_type)) {
            mixed_interface = true;
        }
        media = media_of(p->type);
        interface_type = interface_of(p->interface_type);
    }
    // 0 covers a mixed array, an unknown type and an array without any known PD.
    a.media = mixed_media ? 0 : media.value_or(0);
    a.interface_type = mixed_interface ? 0 : interface_type.value_or(0);
}

// One request being answered.
struct Call {
    const Request &request;
    Response &response;
    Payload in;
    Out out;
};

// Null means either a request too short for an id or no such controller; answer tells the two
// apart. The target must match as well, so a controller of one family is not reachable through the
// other's target.
Controller *controller_of(Call &call) {
    auto id = call.in.u32(0);
    if (!id) return nullptr;
    for (Controller &c : g_state.controllers) {
        if (c.target() == call.request.target && c.id == static_cast<int32_t>(*id)) return &c;
    }
    return nullptr;
}

int32_t ctrl_list(Call &call) {
    std::size_t n = 0;
    for (const Controller &c : g_state.controllers) {
        if (c.target() != call.request.target) continue;
        // Byte 0 is kept for the count, which is known only after the loop. Two controllers fill
        // bytes 1 to 8 and give a length of 9.
        call.out.u32(1 + 4 * n, static_cast<uint32_t>(c.id));
        ++n;
    }
    call.out.u8(0, static_cast<uint8_t>(n));
    call.response.length = static_cast<uint16_t>(1 + 4 * n);
    return kOk;
}

// Follows the controller id that answer has put in bytes 0 to 3. Three ids give 5 + 2 * 3 = 11
// bytes.
void id_list(Call &call, const std::vector<uint16_t> &ids) {
    call.out.u8(4, static_cast<uint8_t>(ids.size()));
    for (std::size_t i = 0; i < ids.size(); ++i) call.out.u16(5 + 2 * i, ids[i]);
    call.response.length = static_cast<uint16_t>(5 + 2 * ids.size());
}

template <typename T>
std::vector<uint16_t> ids_of(const std::vector<T> &items) {
    std::vector<uint16_t> ids;
    for (const T &x : items) ids.push_back(x.id);
    return ids;
}

int32_t ctrl_info(Call &call, const Controller &c) {
    const CtrlInfo &i = c.info;
    Out &o = call.out;
    // The offsets added to r below are relative to the record. The total length is 4 + 504 = 508.
    const std::size_t r = kCtrlInfoAt;
    o.text(r + 0, 80, i.name);
    o.text(r + 80, 48, i.serial);
    o.text(r + 128, 34, i.package_version);
    o.text(r + 162, 34, i.bios_version);
    o.text(r + 196, 34, i.uefi_version);
    o.text(r + 230, 34, i.expander_version);
    o.text(r + 264, 34, i.nvdata_version);
    o.text(r + 298, 34, i.cpld_version);
    o.u16(r + 428, i.pci_vendor);
    o.u16(r + 430, i.pci_device);
    o.u16(r + 432, i.pci_subvendor);
    o.u16(r + 434, i.pci_subdevice);
    o.u16(r + 436, i.tmm_status);
    o.u8(r + 438, i.roc_temperature);
    o.u8(r + 439, i.expander_temperature);
    o.text(r + 443, 20, i.wwn);
    o.text(r + 463, 2, i.hardware_revision);
    o.u16(r + 465, i.cache_size);
    o.u16(r + 467, i.memory_size);
    o.u8(r + 469, i.mode);
    o.text(r + 470, 34, i.driver_version);
    call.response.length = static_cast<uint16_t>(r + kCtrlInfoSize);
    return kOk;
}

// A figure set in the scenario wins over the counted one. Without it the count is made afresh for
// each request, so LDs created or deleted since the start show up.
int32_t ctrl_health(Call &call, const Controller &c) {
    const Health &h = c.health;
    auto count = [](const auto &items, auto pred) {
        return static_cast<uint16_t>(std::count_if(items.begin(), items.end(), pred));
    };
    auto ld_state = [&](std::initializer_list<uint8_t> states) {
        return count(c.lds, [&](const Ld &l) {
            return std::find(states.begin(), states.end(), l.state) != states.end();
        });
    };
    auto failed = [](const Pd &p) { return p.state == kPdFailed || p.state == kPdUnconfiguredBad; };
    // The groups do not overlap: a failed PD with a SMART warning counts as failed only. An
    // offline PD without a warning falls into none of the three.
    auto predictive = [&](const Pd &p) { return !failed(p) && p.smart != 0; };
    auto optimal = [&](const Pd &p) {
        return !failed(p) && !predictive(p) && p.state != kPdOffline;
    };
    Out &o = call.out;
    // LD state 3 counts as optimal, 1 and 2 as critical and 0 as offline. An LD in any other state
    // is left out of these figures.
    o.u16(4, h.ld_optimal.value_or(ld_state({3})));
    o.u16(6, h.ld_critical.value_or(ld_state({1, 2})));
    o.u16(8, h.ld_offline.value_or(ld_state({0})));
    o.u16(12, h.pd_optimal.value_or(count(c.pds, optimal)));
    o.u16(14, h.pd_predictive.value_or(count(c.pds, predictive)));
    o.u16(16, h.pd_failed.value_or(count(c.pds, failed)));
    o.u16(18, h.bbu_present.value_or(c.bbu ? 1 : 0));
    o.u8(20, h.bbu_state);
    o.u16(22, h.nvram_errors);
    o.u8(24, h.controller_status);
    o.u8(25, h.controller_health);
    o.u16(26, h.ld_warning);
    o.u16(28, h.pd_warning);
    o.u16(30, h.pd_critical);
    call.response.length = 32;
    return kOk;
}

int32_t bbu_info(Call &call, const Controller &c) {
    if (!c.bbu) return kNoDevice;
    call.out.u16(5, c.bbu->status);
    call.out.u16(7, c.bbu->temperature);
    call.out.u16(9, c.bbu->voltage);
    call.out.u16(11, c.bbu->current);
    call.response.length = 13;
    return kOk;
}

int32_t pd_info(Call &call, Controller &c) {
    // The item id follows the four-byte controller id. A request too short to hold it gives
    // kBadRequest, and an id nobody has gives kNoDevice.
    auto id = call.in.u16(4);
    if (!id) return kBadRequest;
    const Pd *p = find_id(c.pds, *id);
    if (p == nullptr) return kNoDevice;
    Out &o = call.out;
    const std::size_t r = kRecordAt;
    o.u16(4, p->id);
    o.u8(r + 0, p->type);
    o.u8(r + 1, p->state);
    o.text(r + 2, 8, p->vendor_id);
    o.text(r + 10, 16, p->product_id);
    o.text(r + 52, 20, p->serial);
    o.text(r + 100, 4, p->revision);
    o.u8(r + 104, p->slot);
    o.u8(r + 105, p->presence);
    o.u8(r + 106, p->led_status);
    o.u8(r + 107, p->interface_type);
    o.u8(r + 108, p->cache);
    o.u8(r + 109, p->device_speed);
    o.u64(r + 110, p->size_blocks);
    o.u32(r + 118, p->block_size);
    o.u8(r + 122, p->link_speed);
    o.u8(r + 123, p->power_state);
    o.u8(r + 124, p->temperature);
    o.u8(r + 125, p->smart);
    o.u32(r + 134, p->rotation_speed);
    o.u8(r + 138, p->usage);
    o.text(r + 139, 50, p->model);
    o.text(r + 189, 10, p->firmware_version);
    o.text(r + 199, 34, p->unique_id);
    // Looked up at answer time, so it follows array changes without a copy in the PD that would
    // need updating.
    o.u16(r + 233, pd_array(c, p->id));
    call.response.length = static_cast<uint16_t>(r + kPdInfoSize);
    return kOk;
}

int32_t ld_info(Call &call, Controller &c) {
    auto id = call.in.u16(4);
    if (!id) return kBadRequest;
    const Ld *l = find_id(c.lds, *id);
    if (l == nullptr) return kNoDevice;
    // The Microsemi family keeps spares on the array, shared by its LDs.
    std::vector<uint16_t> spares = l->spares;
    // An LD whose array cannot be found keeps its own spare list in the answer.
    if (l->array != kNone) {
        if (const Array *a = find_id(c.arrays, l->array)) spares = a->spares;
    }
    Out &o = call.out;
    const std::size_t r = kRecordAt;
    o.u16(4, l->id);
    o.text(r + 0, 66, l->name);
    o.u8(r + 66, l->raid_type);
    o.u8(r + 67, l->state);
    o.u8(r + 68, l->stripe_size);
    o.u8(r + 69, l->access_policy);
    o.u8(r + 70, l->read_policy);
    o.u8(r + 71, l->default_write_policy);
    o.u8(r + 72, l->current_write_policy);
    o.u8(r + 73, l->cache_policy);
    o.u8(r + 74, l->bgi);
    o.u8(r + 77, l->progress);
    o.u8(r + 78, l->bad_blocks);
    o.u64(r + 79, l->size_blocks);
    o.u8(r + 91, static_cast<uint8_t>(spares.size()));
    for (std::size_t i = 0; i < spares.size(); ++i) o.u16(r + 92 + 2 * i, spares[i]);
    o.u16(r + 156, l->array);
    o.u8(r + 158, l->drive_type);
    o.u8(r + 159, l->accelerator_type);
    o.u8(r + 168, static_cast<uint8_t>(l->elements.size()));
    for (std::size_t i = 0; i < l->elements.size(); ++i) {
        // An element takes three bytes, the id and then the type: element 2 has its id at 175 and
        // 176 and its type at 177.
        o.u16(r + 169 + 3 * i, l->elements[i].id);
        o.u8(r + 171 + 3 * i, l->elements[i].type);
    }
    call.response.length = static_cast<uint16_t>(r + kLdInfoSize);
    return kOk;
}

int32_t array_info(Call &call, Controller &c) {
    auto id = call.in.u16(4);
    if (!id) return kBadRequest;
    const Array *a = find_id(c.arrays, *id);
    if (a == nullptr) return kNoDevice;
    std::vector<uint16_t> lds;
    // The link is kept on the LD side only, so the array's LDs are collected by a scan.
    for (const Ld &l : c.lds) {
        if (l.array == a->id) lds.push_back(l.id);
    }
    Out &o = call.out;
    const std::size_t r = kRecordAt;
    o.u16(4, a->id);
    o.u8(r + 0, a->type);
    o.u8(r + 1, a->spare_type);
    o.u64(r + 2, a->total_size);
    o.u64(r + 10, a->block_size);
    o.u64(r + 18, a->free_size);
    o.u8(r + 26, a->media);
    o.u8(r + 27, a->interface_type);
    o.u8(r + 28, a->acceleration_mode);
    // A list is one count byte and room for 128 ids, 257 bytes in all. That is why the lists start
    // at 29, 286 and 543, and the last ends at 800, the record size. The cut at 128 keeps a long
    // list out of the next field; a controller may hold up to 255 LDs.
    auto list = [&](std::size_t at, const std::vector<uint16_t> &ids) {
        std::size_t n = std::min<std::size_t>(ids.size(), 128);
        o.u8(r + at, static_cast<uint8_t>(n));
        for (std::size_t i = 0; i < n; ++i) o.u16(r + at + 1 + 2 * i, ids[i]);
    };
    list(29, a->spares);
    list(286, a->pds);
    list(543, lds);
    call.response.length = static_cast<uint16_t>(r + kArrayInfoSize);
    return kOk;
}

// PD ids of a request: all distinct, all known and all free.
int32_t check_free_pds(const Controller &c, const std::vector<uint16_t> &ids) {
    // Each id is compared with those before it, since a PD listed twice would pass the free test
    // both times. The first bad id decides the code. Nothing is changed here, so callers can still
    // refuse.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (std::find(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(i), ids[i]) !=
            ids.begin() + static_cast<std::ptrdiff_t>(i)) {
            return kBadRequest;
        }
        const Pd *p = find_id(c.pds, ids[i]);
        if (p == nullptr) return kNoDevice;
        if (!pd_free(c, *p)) return kConflict;
    }
    return kOk;
}

// The ids must have passed check_free_pds for this controller, because the lookup is used without
// a null test.
void take_pds(Controller &c, const std::vector<uint16_t> &ids) {
    for (uint16_t id : ids) {
        Pd *p = find_id(c.pds, id);
        p->state = kPdOnline;
        p->usage = kUsageData;
    }
}

// Makes every check before the first change to the controller, so a refused request leaves LDs,
// arrays and PDs as they were.
int32_t create_ld(Call &call, Controller &c) {
    const Payload &in = call.in;
    // This one length check covers the fixed fields and the whole PD table, which is what lets the
    // reads below be used without testing them.
    if (!in.has(0, kCreateLength)) return kBadRequest;
    std::size_t n = *in.u8(kBlockAt + 87);
    if (n == 0 || n > kBlockPdEntries) return kBadRequest;
    std::vector<uint16_t> ids;
    for (std::size_t i = 0; i < n; ++i)
        ids.push_back(*in.u16(kBlockAt + kBlockPdTable + 1 + 3 * i));
    uint8_t level = *in.u8(kBlockAt + 70);
    auto disks = data_disks(level, n);
    // Read as signed so that a value with the top bit set is refused as negative. Zero is valid
    // and asks for the full capacity.
    auto size = static_cast<int64_t>(*in.u64(kBlockAt + 74));
    if (!disks || size < 0) return kBadRequest;
    if (int32_t st = check_free_pds(c, ids); st != kOk) return st;

    uint64_t smallest = UINT64_MAX;
    uint64_t raw = 0;
    for (uint16_t id : ids) {
        const Pd *p = find_id(c.pds, id);
        // The smallest PD sets what each one contributes. For RAID 5 on PDs of 1000, 1200 and 1000
        // blocks the capacity is 1000 * 2 = 2000 blocks, while raw counts the bytes of all 3200.
        smallest = std::min(smallest, p->size_blocks);
        raw = sat_add(raw, pd_bytes(*p));
    }
    uint64_t capacity = sat_mul(smallest, *disks);
    uint64_t blocks = size == 0 ? capacity : static_cast<uint64_t>(size);
    // The zero test catches PDs without any size, for which a request for full capacity also comes
    // to 0.
    if (blocks > capacity || blocks == 0) return kConflict;

    // Both ids are found before anything is stored, so running out of array ids cannot leave an LD
    // without its array.
    auto ld_id = free_id(c.lds);
    if (!ld_id || c.lds.size() >= kMaxListed) return kConflict;
    std::optional<uint16_t> array_id;
    // Only this family gets an array made for the new LD. For others the PDs are tied to the LD
    // through its elements alone.
    if (c.vendor == kVendorMicrosemi) {
        array_id = free_id(c.arrays);
        if (!array_id || c.arrays.size() >= kMaxListed) return kConflict;
    }

    Ld l;
    l.id = *ld_id;
    l.name = *in.text(kBlockAt + 4, 66);
    l.raid_type = level;
    l.state = 3;  // OPTIMAL
    l.stripe_size = *in.u8(kBlockAt + 71);
    l.size_blocks = blocks;
    l.accelerator_type = *in.u8(kBlockAt + 88);
    for (uint16_t id : ids) l.elements.push_back({id, kElementData});
    if (array_id) {
        Array a;
        a.id = *array_id;
        a.block_size = 512;
        a.total_size = raw;
        a.pds = ids;
        // What the LD takes of each PD, in bytes, over all its PDs.
        uint64_t used = sat_mul(sat_mul(blocks / *disks + (blocks % *disks != 0), n), 512);
        // With the PDs above and all 2000 blocks, each PD gives 1000 blocks, so used is 1000 * 3 *
        // 512 = 1,536,000 of 1,638,400 bytes and 102,400 stay free. The share per PD is rounded
        // up: 1001 blocks on two data disks take 501 each.
        a.free_size = raw > used ? raw - used : 0;
        describe_array(c, a);
        l.array = a.id;
        c.arrays.push_back(std::move(a));
    }
    c.lds.push_back(std::move(l));
    take_pds(c, ids);
    // The new id goes behind the outcome byte, which makes the answer three bytes long.
    call.out.u16(1, *ld_id);
    call.response.length = 3;
    return kOk;
}

int32_t delete_ld(Call &call, Controller &c) {
    auto id = call.in.u16(4);
    if (!id) return kBadRequest;
    auto it = std::find_if(c.lds.begin(), c.lds.end(), [&](const Ld &l) { return l.id == *id; });
    if (it == c.lds.end()) return kNoDevice;
    // Moved out before the erase, which ends the use of the iterator, because its array and PD ids
    // are still needed below.
    Ld gone = std::move(*it);
    c.lds.erase(it);
    // The ids are only collected at this point. Duplicates do no harm, as releasing a PD twice
    // gives the same result.
    std::vector<uint16_t> pds = gone.spares;
    for (const Element &e : gone.elements) pds.push_back(e.id);
    // An array goes with its last LD, as on the controller itself.
    if (gone.array != kNone && std::none_of(c.lds.begin(), c.lds.end(),
                                            [&](const Ld &l) { return l.array == gone.array; })) {
        auto a = std::find_if(c.arrays.begin(), c.arrays.end(),
                              [&](const Array &x) { return x.id == gone.array; });
        if (a != c.arrays.end()) {
            pds.insert(pds.end(), a->pds.begin(), a->pds.end());
            pds.insert(pds.end(), a->spares.begin(), a->spares.end());
            c.arrays.erase(a);
        }
    }
    // Comes after the LD and perhaps its array are gone, since release_pd skips a PD that is still
    // named. PDs of an array that other LDs share therefore stay in use.
    for (uint16_t pd : pds) release_pd(c, pd);
    call.response.length = 1;
    return kOk;
}

int32_t ctrl_properties(Call &call, Controller &c) {
    auto op = call.in.u8(4);
    if (!op) return kBadRequest;
    Properties &p = c.properties;
    // Operation 1 stores new values and 0 only reads. Both answer with the values then in force.
    if (*op == 1) {
        if (!call.in.has(10, 4)) return kBadRequest;
        // Checked as a separate copy, so one value out of range leaves all four settings
        // unchanged. The order of the bytes must match the order of the fields in Properties.
        Properties next{*call.in.u8(10), *call.in.u8(11), *call.in.u8(12), *call.in.u8(13)};
        if (next.rebuild_priority > 3 || next.irp > 1 || next.spare_activation_mode > 1 ||
            next.read_cache_ratio > 100) {
            return kBadRequest;
        }
        p = next;
    } else if (*op != 0) {
        return kBadRequest;
    }
    // The four values replace the controller id that answer wrote to bytes 0 to 3.
    call.out.u8(0, p.rebuild_priority);
    call.out.u8(1, p.irp);
    call.out.u8(2, p.spare_activation_mode);
    call.out.u8(3, p.read_cache_ratio);
    call.response.length = 4;
    return kOk;
}

// RAID_MANAGE_ARRAY operations.
enum ArrayOp : uint8_t {
    kArrayCreate = 0,
    kArrayAddPds = 1,
    kArrayRemovePds = 2,
    kArrayDelete = 3
};

int32_t manage_array(Call &call, Controller &c) {
    const Payload &in = call.in;
    // The fixed head is the controller id, the operation at 4, the array number at 5 and 6, and
    // the PD count at 7. The ids follow from byte 8, so three of them need 14 bytes.
    if (!in.has(0, 8)) return kBadRequest;
    uint8_t op = *in.u8(4);
    uint16_t number = *in.u16(5);
    std::size_t n = *in.u8(7);
    if (!in.has(8, 2 * n)) return kBadRequest;
    std::vector<uint16_t> ids;
    for (std::size_t i = 0; i < n; ++i) ids.push_back(*in.u16(8 + 2 * i));
    // Looked up once for all operations: create needs it to be null, the others need it set.
    Array *a = find_id(c.arrays, number);

    switch (op) {
        case kArrayCreate: {
            // The caller picks the array number here, unlike in create_ld. kNone is refused
            // because an LD with that value counts as having no array.
            if (number == kNone || n == 0 || n > kMaxArrayPds) return kBadRequest;
            if (a != nullptr || c.arrays.size() >= kMaxListed) return kConflict;
            if (int32_t st = check_free_pds(c, ids); st != kOk) return st;
            Array fresh;
            fresh.id = number;
            fresh.block_size = 512;
            fresh.pds = ids;
            for (uint16_t id : ids)
                fresh.total_size = sat_add(fresh.total_size, pd_bytes(*find_id(c.pds, id)));
            fresh.free_size = fresh.total_size;
            describe_array(c, fresh);
            c.arrays.push_back(std::move(fresh));
            take_pds(c, ids);
            break;
        }
        case kArrayAddPds: {
            if (a == nullptr) return kNoDevice;
            // The limit is for the array as a whole: with 126 PDs in place, two more fit and three
            // are refused.
            if (n == 0 || a->pds.size() + n > kMaxArrayPds) return kBadRequest;
            if (int32_t st = check_free_pds(c, ids); st != kOk) return st;
            for (uint16_t id : ids) {
                uint64_t bytes = pd_bytes(*find_id(c.pds, id));
                a->total_size = sat_add(a->total_size, bytes);
                a->free_size = sat_add(a->free_size, bytes);
                a->pds.push_back(id);
            }
            // The new PDs may differ in media or interface, so the array is described again.
            describe_array(c, *a);
            take_pds(c, ids);
            break;
        }
        case kArrayRemovePds: {
            if (a == nullptr) return kNoDevice;
            if (n == 0 || n >= a->pds.size()) return kBadRequest;  // delete empties an array
            for (std::size_t i = 0; i < n; ++i) {
                // Membership and duplicates are checked for the whole list before anything is
                // removed. A repeated id would otherwise take its size off the totals twice.
                if (!contains(a->pds, ids[i])) return kNoDevice;
                if (std::find(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(i), ids[i]) !=
                    ids.begin() + static_cast<std::ptrdiff_t>(i)) {
                    return kBadRequest;
                }
            }
            // A PD that carries an LD stays.
            for (const Ld &l : c.lds) {
                for (const Element &e : l.elements) {
                    if (contains(ids, e.id)) return kConflict;
                }
            }
            for (uint16_t id : ids) {
                uint64_t bytes = pd_bytes(*find_id(c.pds, id));
                // Stops at 0 instead of wrapping round when the stored total is smaller than the
                // PD.
                a->total_size = a->total_size > bytes ? a->total_size - bytes : 0;
                a->free_size = a->free_size > bytes ? a->free_size - bytes : 0;
                erase_id(a->pds, id);
            }
            describe_array(c, *a);
            // Runs after the ids have left a->pds, because a PD still listed there would not be
            // released.
            for (uint16_t id : ids) release_pd(c, id);
            break;
        }
        case kArrayDelete: {
            if (a == nullptr) return kNoDevice;
            // The LDs must be deleted first. Deleting the last one removes the array along with
            // it.
            if (std::any_of(c.lds.begin(), c.lds.end(),
                            [&](const Ld &l) { return l.array == number; })) {
                return kConflict;
            }
            // Copied because the erase below makes the array's own lists unusable, and the PDs can
            // be released only once the array is gone.
            std::vector<uint16_t> pds = a->pds;
            pds.insert(pds.end(), a->spares.begin(), a->spares.end());
            // Turns the pointer into an index, as erase wants an iterator.
            c.arrays.erase(c.arrays.begin() + (a - c.arrays.data()));
            for (uint16_t id : pds) release_pd(c, id);
            break;
        }
        default:
            return kBadRequest;
    }
    call.response.length = 1;
    return kOk;
}

// RAID_MANAGE_SPARE operations and spare types.
enum SpareOp : uint8_t { kSpareAssign = 0, kSpareRemove = 1 };
constexpr uint8_t kSpareAutoReplace = 1;
constexpr uint8_t kSpareDedicated = 2;

int32_t manage_spare(Call &call, Controller &c) {
    const Payload &in = call.in;
    // Nine bytes hold the controller id, operation, PD id and array id. The spare type at byte 9
    // is read for an assignment only, so a removal may leave it out.
    if (!in.has(0, 9)) return kBadRequest;
    uint8_t op = *in.u8(4);
    uint16_t pd_id = *in.u16(5);
    Array *a = find_id(c.arrays, *in.u16(7));
    Pd *p = find_id(c.pds, pd_id);
    if (op == kSpareAssign) {
        auto type = in.u8(9);
        if (!type || (*type != kSpareAutoReplace && *type != kSpareDedicated)) return kBadRequest;
        if (a == nullptr || p == nullptr) return kNoDevice;
        if (!pd_free(c, *p) || a->spares.size() >= kMaxArraySpares) return kConflict;
        // An array stores one type for all its spares, so a further spare must have the type of
        // those already there.
        if (!a->spares.empty() && a->spare_type != *type) return kConflict;
        a->spares.push_back(pd_id);
        a->spare_type = *type;
        p->state = kPdHotSpare;
        p->usage = *type == kSpareAutoReplace ? kUsageAutoReplaceSpare : kUsageStandbySpare;
    } else if (op == kSpareRemove) {
        if (a == nullptr || p == nullptr || !contains(a->spares, pd_id)) return kNoDevice;
        erase_id(a->spares, pd_id);
        // Clears the type with the last spare, so the next assignment may choose either one.
        if (a->spares.empty()) a->spare_type = 0;
        release_pd(c, pd_id);
    } else {
        return kBadRequest;
    }
    call.response.length = 1;
    return kOk;
}

// Commands whose outcome the tool reads from data byte 0.
bool outcome_in_data(uint16_t command) {
    return command == kCreateLd || command == kDeleteLd || command == kManageArray ||
           command == kManageSpare;
}

int32_t answer(Call &call) {
    uint16_t command = call.request.command;
    // Comes first so that an unknown command is unsupported whatever controller it names.
    if (name_of(command) == nullptr) return kUnsupported;
    if (microsemi_only(command) && call.request.target != kTargetMicrosemi) return kUnsupported;
    // Handled before the lookup because a list request names no controller.
    if (command == kGetCtrlList) return ctrl_list(call);
    Controller *c = controller_of(call);
    // A request with at least four bytes did carry an id, so that id is what was not found. A
    // shorter one is malformed.
    if (c == nullptr) return call.in.has(0, 4) ? kNoController : kBadRequest;
    // Answers name their controller, as the request did, except where the
    // tool takes data byte 0 as the outcome: there 0 must mean success.
    if (!outcome_in_data(command)) call.out.u32(0, static_cast<uint32_t>(c->id));
    switch (command) {
        case kGetCtrlInfo:
            return ctrl_info(call, *c);
        case kGetPdList:
            id_list(call, ids_of(c->pds));
            return kOk;
        case kGetPdInfo:
            return pd_info(call, *c);
        case kGetLdList:
            id_list(call, ids_of(c->lds));
            return kOk;
        case kGetLdInfo:
            return ld_info(call, *c);
        case kGetBbuInfo:
            return bbu_info(call, *c);
        case kCreateLd:
            return create_ld(call, *c);
        case kDeleteLd:
            return delete_ld(call, *c);
        case kCtrlProperties:
            return ctrl_properties(call, *c);
        case kGetCtrlHealth:
            return ctrl_health(call, *c);
        case kGetArrayList:
            id_list(call, ids_of(c->arrays));
            return kOk;
        case kGetArrayInfo:
            return array_info(call, *c);
        case kManageArray:
            return manage_array(call, *c);
        case kManageSpare:
            return manage_spare(call, *c);
        default:
            return kUnsupported;
    }
}

}  // namespace

// If parse_scenario throws, the assignment does not take place and the earlier state stays. On
// success, changes made by configuration commands are lost.
void load(const nlohmann::json &section) { g_state = parse_scenario(section); }

bool handles(const Request &request) {
    return request.status == 0 &&
           (request.target == kTargetBroadcom || request.target == kTargetMicrosemi);
}

void handle(const Request &request, Response &response) {
    // The stated length may be larger than the data at hand, so the smaller of the two limits what
    // the command functions can read.
    std::size_t length = std::min<std::size_t>(request.length, request.data.size());
    Call call{request, response, Payload(request.data.first(length)), Out(response.data)};
    int32_t outcome = answer(call);
    response.status = outcome;
    // Also wipes what was written before the failure, such as the controller id that answer puts
    // in first.
    if (outcome != kOk) {
        // A failed answer carries no record, only its code.
        std::fill(response.data.begin(), response.data.end(), uint8_t{0});
        response.length = 0;
        if (outcome_in_data(request.command)) {
            // Commands whose outcome sits in the data repeat the code here, cut to its low eight
            // bits, while status keeps the full value.
            response.data[0] = static_cast<uint8_t>(outcome);
            response.length = 1;
        }
    }
}

namespace {
// Doubles as the list of known commands: null makes answer reply kUnsupported. A new command needs
// an entry here as well as a case in answer.
const char *name_of(uint16_t command) {
    switch (command) {
        case kGetCtrlList:
            return "RAID_GET_CTRL_LIST";
        case kGetCtrlInfo:
            return "RAID_GET_CTRL_INFO";
        case kGetPdList:
            return "RAID_GET_PD_LIST";
        case kGetPdInfo:
            return "RAID_GET_PD_INFO";
        case kGetLdList:
            return "RAID_GET_LD_LIST";
        case kGetLdInfo:
            return "RAID_GET_LD_INFO";
        case kGetBbuInfo:
            return "RAID_GET_BBU_INFO";
        case kCreateLd:
            return "RAID_CREATE_LD";
        case kDeleteLd:
            return "RAID_DELETE_LD";
        case kCtrlProperties:
            return "RAID_CTRL_PROPERTIES";
        case kGetCtrlHealth:
            return "RAID_GET_CTRL_HEALTH";
        case kGetArrayList:
            return "RAID_GET_ARRAY_LIST";
        case kGetArrayInfo:
            return "RAID_GET_ARRAY_INFO";
        case kManageArray:
            return "RAID_MANAGE_ARRAY";
        case kManageSpare:
            return "RAID_MANAGE_SPARE";
        default:
            return nullptr;
    }
}
}  // namespace

// Replaces the null that name_of gives for an unknown command with a fixed text, so the result can
// be printed without a test.
const char *command_name(uint16_t command) {
    const char *name = name_of(command);
    return name != nullptr ? name : "RAID_UNKNOWN";
}

}  // namespace simd::raid
