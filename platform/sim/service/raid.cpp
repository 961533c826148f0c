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

State g_state;

const char *name_of(uint16_t command);

namespace rq = raid_layout::request;
namespace an = raid_layout::answer;

constexpr std::size_t kMaxListed = an::kIds.room;  // count byte of an id list
constexpr std::size_t kMaxArrayPds = an::array::kPds.room;
// An array's spares are its LDs' spares, so they fit an LD record's places.
constexpr std::size_t kMaxArraySpares = an::ld::kSpares.room;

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

void erase_id(std::vector<uint16_t> &ids, uint16_t id) {
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
}

uint64_t sat_add(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

uint64_t sat_mul(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

uint64_t pd_bytes(const Pd &p) { return sat_mul(p.size_blocks, 512); }

// A PD is used when an LD or an array names it.
bool pd_used(const Controller &c, uint16_t id) {
    for (const Ld &l : c.lds) {
        if (contains(l.spares, id)) return true;
        for (const Element &e : l.elements) {
            if ((e.type == kElementData || e.type == kElementSpare) && e.id == id) return true;
        }
    }
    return std::any_of(c.arrays.begin(), c.arrays.end(), [&](const Array &a) {
        return contains(a.pds, id) || contains(a.spares, id);
    });
}

bool pd_free(const Controller &c, const Pd &p) {
    return p.state == kPdUnconfiguredGood && !pd_used(c, p.id);
}

// Hands a PD back to the pool once nothing names it any more.
void release_pd(Controller &c, uint16_t id) {
    Pd *p = find_id(c.pds, id);
    if (p != nullptr && !pd_used(c, id)) {
        p->state = kPdUnconfiguredGood;
        p->usage = kUsageUnassigned;
    }
}

uint16_t pd_array(const Controller &c, uint16_t id) {
    for (const Array &a : c.arrays) {
        if (contains(a.pds, id) || contains(a.spares, id)) return a.id;
    }
    return kNone;
}

// The lowest id that none of `items` has, or nothing when all are taken.
template <typename T>
std::optional<uint16_t> free_id(const std::vector<T> &items) {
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
            if (n >= 6 && n % 2 == 0) return n - 2;
            break;
        case 10:  // RAID 60, two spans
            if (n >= 8 && n % 2 == 0) return n - 4;
            break;
        default:
            break;
    }
    return std::nullopt;
}

// Media and interface of an array follow its PDs when they all agree.
void describe_array(const Controller &c, Array &a) {
    auto media_of = [](uint8_t type) -> uint8_t { return type == 1 ? 1 : type == 0 ? 2 : 0; };
    auto interface_of = [](uint8_t i) -> uint8_t {
        return i == 2 ? 1 : i == 3 ? 2 : i == 5 ? 3 : 0;
    };
    std::optional<uint8_t> media, interface_type;
    bool mixed_media = false, mixed_interface = false;
    for (uint16_t id : a.pds) {
        const Pd *p = find_id(c.pds, id);
        if (p == nullptr) continue;
        if (media && *media != media_of(p->type)) mixed_media = true;
        if (interface_type && *interface_type != interface_of(p->interface_type)) {
            mixed_interface = true;
        }
        media = media_of(p->type);
        interface_type = interface_of(p->interface_type);
    }
    a.media = mixed_media ? 0 : media.value_or(0);
    a.interface_type = mixed_interface ? 0 : interface_type.value_or(0);
}

// One request being answered.
struct Call {
    const Request &request;
    Response &response;
    Payload in;
    RecordWriter out;
};

// The answer's length when `b` is the last block it writes.
void answer_to(Call &call, uint32_t end) { call.response.length = static_cast<uint16_t>(end); }

Controller *controller_of(Call &call) {
    auto id = call.in.number(rq::kCtrlId);
    if (!id) return nullptr;
    for (Controller &c : g_state.controllers) {
        if (c.target() == call.request.target && c.id == static_cast<int32_t>(*id)) return &c;
    }
    return nullptr;
}

// Every controller of the family, also past the list's places.
int32_t ctrl_list(Call &call) {
    std::vector<uint32_t> ids;
    for (const Controller &c : g_state.controllers) {
        if (c.target() == call.request.target) ids.push_back(static_cast<uint32_t>(c.id));
    }
    call.out.block(an::kCtrlList).put(an::kCtrlIds, ids, ids.size());
    answer_to(call, an::kCtrlList.at + an::kCtrlIds.entry(ids.size()));
    return kOk;
}

void id_list(Call &call, const std::vector<uint16_t> &ids) {
    call.out.block(an::kIdList).put(an::kIds, ids, ids.size());
    answer_to(call, an::kIdList.at + an::kIds.entry(ids.size()));
}

template <typename T>
std::vector<uint16_t> ids_of(const std::vector<T> &items) {
    std::vector<uint16_t> ids;
    for (const T &x : items) ids.push_back(x.id);
    return ids;
}

int32_t ctrl_info(Call &call, const Controller &c) {
    namespace f = an::ctrl;
    const CtrlInfo &i = c.info;
    RecordWriter o = call.out.block(f::kRecord);
    o.put(f::kName, i.name);
    o.put(f::kSerialNumber, i.serial);
    o.put(f::kPackageVersion, i.package_version);
    o.put(f::kBiosVersion, i.bios_version);
    o.put(f::kUefiVersion, i.uefi_version);
    o.put(f::kExpanderVersion, i.expander_version);
    o.put(f::kNvdataVersion, i.nvdata_version);
    o.put(f::kCpldVersion, i.cpld_version);
    o.put(f::kVenId, i.pci_vendor);
    o.put(f::kDevId, i.pci_device);
    o.put(f::kSvenId, i.pci_subvendor);
    o.put(f::kSdevId, i.pci_subdevice);
    o.put(f::kTmmStatus, i.tmm_status);
    o.put(f::kRocTemperature, i.roc_temperature);
    o.put(f::kExpanderTemperature, i.expander_temperature);
    o.put(f::kWwn, i.wwn);
    o.put(f::kHardwareRevision, i.hardware_revision);
    o.put(f::kCacheSize, i.cache_size);
    o.put(f::kMemorySize, i.memory_size);
    o.put(f::kMode, i.mode);
    o.put(f::kDriverVersion, i.driver_version);
    answer_to(call, f::kRecord.end());
    return kOk;
}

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
    auto predictive = [&](const Pd &p) { return !failed(p) && p.smart != 0; };
    auto optimal = [&](const Pd &p) {
        return !failed(p) && !predictive(p) && p.state != kPdOffline;
    };
    namespace f = an::health;
    RecordWriter o = call.out.block(f::kRecord);
    o.put(f::kLdOptimal, h.ld_optimal.value_or(ld_state({3})));
    o.put(f::kLdCritical, h.ld_critical.value_or(ld_state({1, 2})));
    o.put(f::kLdOffline, h.ld_offline.value_or(ld_state({0})));
    o.put(f::kPdOptimal, h.pd_optimal.value_or(count(c.pds, optimal)));
    o.put(f::kPdPredictiveFailure, h.pd_predictive.value_or(count(c.pds, predictive)));
    o.put(f::kPdFailed, h.pd_failed.value_or(count(c.pds, failed)));
    o.put(f::kBbuPresent, h.bbu_present.value_or(c.bbu ? 1 : 0));
    o.put(f::kBbuState, h.bbu_state);
    o.put(f::kNvramErrors, h.nvram_errors);
    o.put(f::kCtrlStatus, h.controller_status);
    o.put(f::kCtrlHealth, h.controller_health);
    o.put(f::kLdWarning, h.ld_warning);
    o.put(f::kPdWarning, h.pd_warning);
    o.put(f::kPdCritical, h.pd_critical);
    answer_to(call, f::kRecord.end());
    return kOk;
}

int32_t bbu_info(Call &call, const Controller &c) {
    namespace f = an::bbu;
    if (!c.bbu) return kNoDevice;
    RecordWriter o = call.out.block(f::kRecord);
    o.put(f::kStatus, c.bbu->status);
    o.put(f::kTemperature, c.bbu->temperature);
    o.put(f::kVoltage, c.bbu->voltage);
    o.put(f::kCurrent, c.bbu->current);
    answer_to(call, f::kRecord.end());
    return kOk;
}

// The item a per-item query names.
std::optional<uint16_t> item_id(const Call &call) {
    auto id = call.in.number(rq::kItemId);
    if (!id) return std::nullopt;
    return static_cast<uint16_t>(*id);
}

int32_t pd_info(Call &call, Controller &c) {
    namespace f = an::pd;
    auto id = item_id(call);
    if (!id) return kBadRequest;
    const Pd *p = find_id(c.pds, *id);
    if (p == nullptr) return kNoDevice;
    call.out.put(an::kItemId, p->id);
    RecordWriter o = call.out.block(f::kRecord);
    o.put(f::kType, p->type);
    o.put(f::kState, p->state);
    o.put(f::kVendorId, p->vendor_id);
    o.put(f::kProductId, p->product_id);
    o.put(f::kSerialNumber, p->serial);
    o.put(f::kRevisionLevel, p->revision);
    o.put(f::kSlotNumber, p->slot);
    o.put(f::kDevicePresence, p->presence);
    o.put(f::kLedStatus, p->led_status);
    o.put(f::kInterfaceType, p->interface_type);
    o.put(f::kCache, p->cache);
    o.put(f::kDeviceSpeed, p->device_speed);
    o.put(f::kSize, p->size_blocks);
    o.put(f::kBlockSize, p->block_size);
    o.put(f::kLinkSpeed, p->link_speed);
    o.put(f::kPowerState, p->power_state);
    o.put(f::kTemperature, p->temperature);
    o.put(f::kSmart, p->smart);
    o.put(f::kRotationSpeed, p->rotation_speed);
    o.put(f::kUsage, p->usage);
    o.put(f::kModel, p->model);
    o.put(f::kFirmwareVersion, p->firmware_version);
    o.put(f::kUniqueId, p->unique_id);
    o.put(f::kArrayNumber, pd_array(c, p->id));
    answer_to(call, f::kRecord.end());
    return kOk;
}

int32_t ld_info(Call &call, Controller &c) {
    namespace f = an::ld;
    auto id = item_id(call);
    if (!id) return kBadRequest;
    const Ld *l = find_id(c.lds, *id);
    if (l == nullptr) return kNoDevice;
    // The Microsemi family keeps spares on the array, shared by its LDs.
    std::vector<uint16_t> spares = l->spares;
    if (l->array != kNone) {
        if (const Array *a = find_id(c.arrays, l->array)) spares = a->spares;
    }
    call.out.put(an::kItemId, l->id);
    RecordWriter o = call.out.block(f::kRecord);
    o.put(f::kName, l->name);
    o.put(f::kRaidType, l->raid_type);
    o.put(f::kState, l->state);
    o.put(f::kStripeSize, l->stripe_size);
    o.put(f::kAccessPolicy, l->access_policy);
    o.put(f::kReadPolicy, l->read_policy);
    o.put(f::kDefaultWritePolicy, l->default_write_policy);
    o.put(f::kCurrentWritePolicy, l->current_write_policy);
    o.put(f::kCachePolicy, l->cache_policy);
    o.put(f::kBgi, l->bgi);
    o.put(f::kProgress, l->progress);
    o.put(f::kBadBlocks, l->bad_blocks);
    o.put(f::kSize, l->size_blocks);
    o.put(f::kSpares, spares, spares.size());
    o.put(f::kArrayNumber, l->array);
    o.put(f::kDriveType, l->drive_type);
    o.put(f::kAcceleratorType, l->accelerator_type);
    std::vector<uint16_t> element_ids;
    for (const Element &e : l->elements) element_ids.push_back(e.id);
    o.put(f::kElements, element_ids, element_ids.size());
    for (std::size_t i = 0; i < l->elements.size(); ++i) {
        RecordWriter entry = o.block(Block{f::kElements.entry(i), f::kElements.stride});
        entry.put(f::kElementType, l->elements[i].type);
    }
    answer_to(call, f::kRecord.end());
    return kOk;
}

int32_t array_info(Call &call, Controller &c) {
    namespace f = an::array;
    auto id = item_id(call);
    if (!id) return kBadRequest;
    const Array *a = find_id(c.arrays, *id);
    if (a == nullptr) return kNoDevice;
    std::vector<uint16_t> lds;
    for (const Ld &l : c.lds) {
        if (l.array == a->id) lds.push_back(l.id);
    }
    call.out.put(an::kItemId, a->id);
    RecordWriter o = call.out.block(f::kRecord);
    o.put(f::kType, a->type);
    o.put(f::kSpareType, a->spare_type);
    o.put(f::kTotalSize, a->total_size);
    o.put(f::kBlockSize, a->block_size);
    o.put(f::kFreeSize, a->free_size);
    o.put(f::kMedia, a->media);
    o.put(f::kInterfaceType, a->interface_type);
    o.put(f::kAccelerationMode, a->acceleration_mode);
    // Each list keeps to its places.
    auto list = [&](const List &l, const std::vector<uint16_t> &ids) {
        o.put(l, ids, std::min<std::size_t>(ids.size(), l.room));
    };
    list(f::kSpares, a->spares);
    list(f::kPds, a->pds);
    list(f::kLds, lds);
    answer_to(call, f::kRecord.end());
    return kOk;
}

// PD ids of a request: all distinct, all known and all free.
int32_t check_free_pds(const Controller &c, const std::vector<uint16_t> &ids) {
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

void take_pds(Controller &c, const std::vector<uint16_t> &ids) {
    for (uint16_t id : ids) {
        Pd *p = find_id(c.pds, id);
        p->state = kPdOnline;
        p->usage = kUsageData;
    }
}

int32_t create_ld(Call &call, Controller &c) {
    if (!call.in.has(0, rq::kLdBlock.end())) return kBadRequest;
    const Payload in = call.in.block(rq::kLdBlock);
    const List &pds = rq::kBlockPds;
    std::size_t n = *in.u8(pds.count);
    if (n == 0 || n > pds.room) return kBadRequest;
    std::vector<uint16_t> ids;
    for (std::size_t i = 0; i < n; ++i) ids.push_back(*in.u16(pds.entry(i)));
    auto level = static_cast<uint8_t>(*in.number(rq::kBlockRaidLevel));
    auto disks = data_disks(level, n);
    auto size = static_cast<int64_t>(*in.number(rq::kBlockLdSize));
    if (!disks || size < 0) return kBadRequest;
    if (int32_t st = check_free_pds(c, ids); st != kOk) return st;

    uint64_t smallest = UINT64_MAX;
    uint64_t raw = 0;
    for (uint16_t id : ids) {
        const Pd *p = find_id(c.pds, id);
        smallest = std::min(smallest, p->size_blocks);
        raw = sat_add(raw, pd_bytes(*p));
    }
    uint64_t capacity = sat_mul(smallest, *disks);
    uint64_t blocks = size == 0 ? capacity : static_cast<uint64_t>(size);
    if (blocks > capacity || blocks == 0) return kConflict;

    auto ld_id = free_id(c.lds);
    if (!ld_id || c.lds.size() >= kMaxListed) return kConflict;
    std::optional<uint16_t> array_id;
    if (c.vendor == kVendorMicrosemi) {
        array_id = free_id(c.arrays);
        if (!array_id || c.arrays.size() >= kMaxListed) return kConflict;
    }

    Ld l;
    l.id = *ld_id;
    l.name = *in.text(rq::kBlockName);
    l.raid_type = level;
    l.state = 3;  // OPTIMAL
    l.stripe_size = static_cast<uint8_t>(*in.number(rq::kBlockStripSize));
    l.size_blocks = blocks;
    l.accelerator_type = static_cast<uint8_t>(*in.number(rq::kBlockAccelerator));
    for (uint16_t id : ids) l.elements.push_back({id, kElementData});
    if (array_id) {
        Array a;
        a.id = *array_id;
        a.block_size = 512;
        a.total_size = raw;
        a.pds = ids;
        // What the LD takes of each PD, in bytes, over all its PDs.
        uint64_t used = sat_mul(sat_mul(blocks / *disks + (blocks % *disks != 0), n), 512);
        a.free_size = raw > used ? raw - used : 0;
        describe_array(c, a);
        l.array = a.id;
        c.arrays.push_back(std::move(a));
    }
    c.lds.push_back(std::move(l));
    take_pds(c, ids);
    call.out.put(an::kCreatedLdId, *ld_id);
    answer_to(call, an::kCreatedLdId.end());
    return kOk;
}

int32_t delete_ld(Call &call, Controller &c) {
    auto id = item_id(call);
    if (!id) return kBadRequest;
    auto it = std::find_if(c.lds.begin(), c.lds.end(), [&](const Ld &l) { return l.id == *id; });
    if (it == c.lds.end()) return kNoDevice;
    Ld gone = std::move(*it);
    c.lds.erase(it);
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
    for (uint16_t pd : pds) release_pd(c, pd);
    answer_to(call, an::kOutcome.end());
    return kOk;
}

int32_t ctrl_properties(Call &call, Controller &c) {
    namespace f = an::properties;
    auto op = call.in.number(rq::kOperation);
    if (!op) return kBadRequest;
    Properties &p = c.properties;
    if (*op == 1) {
        const Block &values = rq::kPropertiesValues;
        if (!call.in.has(values.at, values.size)) return kBadRequest;
        const Payload in = call.in.block(values);
        auto value = [&](const Field &field) { return static_cast<uint8_t>(*in.number(field)); };
        Properties next{value(f::kRebuildPriority), value(f::kIrp), value(f::kSpareMode),
                        value(f::kReadCacheRatio)};
        if (next.rebuild_priority > 3 || next.irp > 1 || next.spare_activation_mode > 1 ||
            next.read_cache_ratio > 100) {
            return kBadRequest;
        }
        p = next;
    } else if (*op != 0) {
        return kBadRequest;
    }
    RecordWriter o = call.out.block(f::kRecord);
    o.put(f::kRebuildPriority, p.rebuild_priority);
    o.put(f::kIrp, p.irp);
    o.put(f::kSpareMode, p.spare_activation_mode);
    o.put(f::kReadCacheRatio, p.read_cache_ratio);
    answer_to(call, f::kRecord.end());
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
    const List &listed = rq::kArrayPds;
    if (!in.has(0, listed.first)) return kBadRequest;
    auto op = static_cast<uint8_t>(*in.number(rq::kOperation));
    auto number = static_cast<uint16_t>(*in.number(rq::kArrayNumber));
    std::size_t n = *in.u8(listed.count);
    if (!in.has(listed.first, listed.stride * n)) return kBadRequest;
    std::vector<uint16_t> ids;
    for (std::size_t i = 0; i < n; ++i) ids.push_back(*in.u16(listed.entry(i)));
    Array *a = find_id(c.arrays, number);

    switch (op) {
        case kArrayCreate: {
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
            if (n == 0 || a->pds.size() + n > kMaxArrayPds) return kBadRequest;
            if (int32_t st = check_free_pds(c, ids); st != kOk) return st;
            for (uint16_t id : ids) {
                uint64_t bytes = pd_bytes(*find_id(c.pds, id));
                a->total_size = sat_add(a->total_size, bytes);
                a->free_size = sat_add(a->free_size, bytes);
                a->pds.push_back(id);
            }
            describe_array(c, *a);
            take_pds(c, ids);
            break;
        }
        case kArrayRemovePds: {
            if (a == nullptr) return kNoDevice;
            if (n == 0 || n >= a->pds.size()) return kBadRequest;  // delete empties an array
            for (std::size_t i = 0; i < n; ++i) {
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
                a->total_size = a->total_size > bytes ? a->total_size - bytes : 0;
                a->free_size = a->free_size > bytes ? a->free_size - bytes : 0;
                erase_id(a->pds, id);
            }
            describe_array(c, *a);
            for (uint16_t id : ids) release_pd(c, id);
            break;
        }
        case kArrayDelete: {
            if (a == nullptr) return kNoDevice;
            if (std::any_of(c.lds.begin(), c.lds.end(),
                            [&](const Ld &l) { return l.array == number; })) {
                return kConflict;
            }
            std::vector<uint16_t> pds = a->pds;
            pds.insert(pds.end(), a->spares.begin(), a->spares.end());
            c.arrays.erase(c.arrays.begin() + (a - c.arrays.data()));
            for (uint16_t id : pds) release_pd(c, id);
            break;
        }
        default:
            return kBadRequest;
    }
    answer_to(call, an::kOutcome.end());
    return kOk;
}

// RAID_MANAGE_SPARE operations and spare types.
enum SpareOp : uint8_t { kSpareAssign = 0, kSpareRemove = 1 };
constexpr uint8_t kSpareAutoReplace = 1;
constexpr uint8_t kSpareDedicated = 2;

int32_t manage_spare(Call &call, Controller &c) {
    const Payload &in = call.in;
    if (!in.has(0, rq::kSpareType.offset)) return kBadRequest;
    auto op = static_cast<uint8_t>(*in.number(rq::kOperation));
    auto pd_id = static_cast<uint16_t>(*in.number(rq::kSparePdId));
    Array *a = find_id(c.arrays, static_cast<uint16_t>(*in.number(rq::kSpareArrayNumber)));
    Pd *p = find_id(c.pds, pd_id);
    if (op == kSpareAssign) {
        auto type = in.as<uint8_t>(rq::kSpareType);
        if (!type || (*type != kSpareAutoReplace && *type != kSpareDedicated)) return kBadRequest;
        if (a == nullptr || p == nullptr) return kNoDevice;
        if (!pd_free(c, *p) || a->spares.size() >= kMaxArraySpares) return kConflict;
        if (!a->spares.empty() && a->spare_type != *type) return kConflict;
        a->spares.push_back(pd_id);
        a->spare_type = *type;
        p->state = kPdHotSpare;
        p->usage = *type == kSpareAutoReplace ? kUsageAutoReplaceSpare : kUsageStandbySpare;
    } else if (op == kSpareRemove) {
        if (a == nullptr || p == nullptr || !contains(a->spares, pd_id)) return kNoDevice;
        erase_id(a->spares, pd_id);
        if (a->spares.empty()) a->spare_type = 0;
        release_pd(c, pd_id);
    } else {
        return kBadRequest;
    }
    answer_to(call, an::kOutcome.end());
    return kOk;
}

// Commands whose outcome the tool reads from data byte 0.
bool outcome_in_data(uint16_t command) {
    return command == kCreateLd || command == kDeleteLd || command == kManageArray ||
           command == kManageSpare;
}

int32_t answer(Call &call) {
    uint16_t command = call.request.command;
    if (name_of(command) == nullptr) return kUnsupported;
    if (microsemi_only(command) && call.request.target != kTargetMicrosemi) return kUnsupported;
    if (command == kGetCtrlList) return ctrl_list(call);
    Controller *c = controller_of(call);
    if (c == nullptr) return call.in.has(rq::kCtrlId) ? kNoController : kBadRequest;
    // Answers name their controller, as the request did, except where the
    // tool takes data byte 0 as the outcome: there 0 must mean success.
    if (!outcome_in_data(command)) call.out.put(an::kCtrlId, static_cast<uint32_t>(c->id));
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

void load(const nlohmann::json &section) { g_state = parse_scenario(section); }

bool handles(const Request &request) {
    return request.status == 0 &&
           (request.target == kTargetBroadcom || request.target == kTargetMicrosemi);
}

void handle(const Request &request, Response &response) {
    std::size_t length = std::min<std::size_t>(request.length, request.data.size());
    Call call{request, response, Payload(request.data.first(length)), RecordWriter(response.data)};
    int32_t outcome = answer(call);
    response.status = outcome;
    if (outcome != kOk) {
        // A failed answer carries no record, only its code.
        std::fill(response.data.begin(), response.data.end(), uint8_t{0});
        response.length = 0;
        if (outcome_in_data(request.command)) {
            RecordWriter(response.data).put(an::kOutcome, static_cast<uint32_t>(outcome));
            response.length = static_cast<uint16_t>(an::kOutcome.end());
        }
    }
}

namespace {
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

const char *command_name(uint16_t command) {
    const char *name = name_of(command);
    return name != nullptr ? name : "RAID_UNKNOWN";
}

}  // namespace simd::raid
