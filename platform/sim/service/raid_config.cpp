// The configuration commands of the simulated RAID controllers: LDs,
// arrays, spares and the controller's properties, with the rules of the
// controller's state they keep.
#include <algorithm>
#include <utility>

#include "raid_ops.h"

namespace simd::raid {
namespace {

// Also the ceiling on how many LDs or arrays a controller may have, so that every one of them can
// be listed.
constexpr std::size_t kMaxListed = an::kIds.room;  // count byte of an id list
constexpr std::size_t kMaxArrayPds = an::array::kPds.room;
// An array's spares are its LDs' spares, so they fit an LD record's places.
constexpr std::size_t kMaxArraySpares = an::ld::kSpares.room;

// Sums stick at UINT64_MAX. A wrapped sum would make a huge array look tiny.
uint64_t sat_add(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

// Same rule for products, which capacity checks rely on: a wrapped capacity could refuse a size
// that fits.
uint64_t sat_mul(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

// PD sizes are counted in blocks of 512 bytes, whatever the PD's own block size says: 1000 blocks
// give 512,000 bytes.
uint64_t pd_bytes(const Pd &p) { return sat_mul(p.size_blocks, 512); }

// A PD is used when an LD or an array names it.
bool pd_used(const Controller &c, uint16_t id) {
    for (const Ld &l : c.lds) {
        if (contains(l.spares, id)) return true;
        for (const Element &e : l.elements) {
            // Elements of other types do not hold a PD, so their id is not compared.
            if ((e.type == kElementData || e.type == kElementSpare) && e.id == id) return true;
        }
    }
    return std::any_of(c.arrays.begin(), c.arrays.end(), [&](const Array &a) {
        return contains(a.pds, id) || contains(a.spares, id);
    });
}

// Both tests are needed: a PD that nothing names may still be failed or offline, and one in good
// state may already be listed by the scenario.
bool pd_free(const Controller &c, const Pd &p) {
    return p.state == kPdUnconfiguredGood && !pd_used(c, p.id);
}

// Hands a PD back to the pool once nothing names it any more.
void release_pd(Controller &c, uint16_t id) {
    Pd *p = find_id(c.pds, id);
    // Callers must first take the PD out of the LD or array that named it, or it still counts as
    // used and nothing happens. Releasing twice does no harm.
    if (p != nullptr && !pd_used(c, id)) {
        p->state = kPdUnconfiguredGood;
        p->usage = kUsageUnassigned;
    }
}

// The lowest id that none of `items` has, or nothing when all are taken.
template <typename T>
std::optional<uint16_t> free_id(const std::vector<T> &items) {
    // kNone is left out because it marks "no array" in an LD. With 0, 1 and 3 taken the result is
    // 2, so the number of a deleted item is given out again.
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
            // Half the disks hold copies, so the count must be even: 4 PDs give 2 data disks, 3
            // are refused.
            if (n >= 2 && n % 2 == 0) return n / 2;
            break;
        case 2:  // RAID 5
            // One disk's worth goes to parity, so 4 PDs give 3.
            if (n >= 3) return n - 1;
            break;
        case 3:  // RAID 6
            if (n >= 4) return n - 2;
            break;
        case 8:  // RAID 10
            if (n >= 4 && n % 2 == 0) return n / 2;
            break;
        case 9:  // RAID 50, two spans
            // Each span is a RAID 5 of at least three PDs and loses one to parity: 6 PDs give 4.
            if (n >= 6 && n % 2 == 0) return n - 2;
            break;
        case 10:  // RAID 60, two spans
            // Each span is a RAID 6 of at least four PDs and loses two: 8 PDs give 4.
            if (n >= 8 && n % 2 == 0) return n - 4;
            break;
        default:
            break;
    }
    return std::nullopt;
}

// Media and interface of an array follow its PDs when they all agree.
void describe_array(const Controller &c, Array &a) {
    // Translates the PD's code into the array's, where the numbers differ: 1 stays 1, 0 becomes 2,
    // and the rest become 0. The interface codes are mapped likewise below.
    auto media_of = [](uint8_t type) -> uint8_t { return type == 1 ? 1 : type == 0 ? 2 : 0; };
    auto interface_of = [](uint8_t i) -> uint8_t {
        return i == 2 ? 1 : i == 3 ? 2 : i == 5 ? 3 : 0;
    };
    std::optional<uint8_t> media, interface_type;
    bool mixed_media = false, mixed_interface = false;
    for (uint16_t id : a.pds) {
        const Pd *p = find_id(c.pds, id);
        if (p == nullptr) continue;
        // Each PD is compared with the one before it, and the flag stays set once raised. Types 1,
        // 0, 0 map to 1, 2, 2: the second PD raises it, and the third, though it agrees with the
        // second, does not clear it.
        if (media && *media != media_of(p->type)) mixed_media = true;
        if (interface_type && *interface_type != interface_of(p->interface_type)) {
            mixed_interface = true;
        }
        media = media_of(p->type);
        interface_type = interface_of(p->interface_type);
    }
    // 0 covers mixed PDs, an unknown code and an array whose PDs were not found.
    a.media = mixed_media ? 0 : media.value_or(0);
    a.interface_type = mixed_interface ? 0 : interface_type.value_or(0);
}

// PD ids of a request: all distinct, all known and all free.
int32_t check_free_pds(const Controller &c, const std::vector<uint16_t> &ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Looks for the id among those before it: in 4, 7, 4 the third is found at the front.
        // Nothing marks a PD as taken during this loop, so a repeated id would otherwise pass as
        // free twice.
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

// Expects ids that check_free_pds has passed, since the lookup result is used without a null test.
void take_pds(Controller &c, const std::vector<uint16_t> &ids) {
    for (uint16_t id : ids) {
        Pd *p = find_id(c.pds, id);
        p->state = kPdOnline;
        p->usage = kUsageData;
    }
}

}  // namespace

int32_t create_ld(Call &call, Controller &c) {
    // The whole block must be there. The fixed fields inside it are then read without further
    // tests.
    if (!call.in.has(0, rq::kLdBlock.end())) return kBadRequest;
    const Payload in = call.in.block(rq::kLdBlock);
    const List &pds = rq::kBlockPds;
    std::size_t n = *in.u8(pds.count);
    // The count comes from the request, so it is held to the list's places before any entry is
    // read.
    if (n == 0 || n > pds.room) return kBadRequest;
    std::vector<uint16_t> ids;
    for (std::size_t i = 0; i < n; ++i) ids.push_back(*in.u16(pds.entry(i)));
    auto level = static_cast<uint8_t>(*in.number(rq::kBlockRaidLevel));
    auto disks = data_disks(level, n);
    auto size = static_cast<int64_t>(*in.number(rq::kBlockLdSize));
    // The size is signed on the wire; a negative one would turn into a huge block count when made
    // unsigned.
    if (!disks || size < 0) return kBadRequest;
    // Past this point every id is known to exist, which the lookups below depend on.
    if (int32_t st = check_free_pds(c, ids); st != kOk) return st;

    uint64_t smallest = UINT64_MAX;
    uint64_t raw = 0;
    for (uint16_t id : ids) {
        const Pd *p = find_id(c.pds, id);
        smallest = std::min(smallest, p->size_blocks);
        raw = sat_add(raw, pd_bytes(*p));
    }
    // Each PD contributes only as much as the smallest one. RAID 5 over PDs of 1000, 1000, 900 and
    // 1000 blocks gives 900 * 3 = 2700.
    uint64_t capacity = sat_mul(smallest, *disks);
    // A requested size of 0 means all there is: 2700 in that case, while asking for 2701 is a
    // conflict.
    uint64_t blocks = size == 0 ? capacity : static_cast<uint64_t>(size);
    // Zero blocks are left only when a PD has no size at all.
    if (blocks > capacity || blocks == 0) return kConflict;

    auto ld_id = free_id(c.lds);
    // All refusals come before the first change, here and for the array below, so a failed request
    // leaves the controller as it was.
    if (!ld_id || c.lds.size() >= kMaxListed) return kConflict;
    std::optional<uint16_t> array_id;
    // Only this vendor's LDs sit on an array, so a new LD brings its own.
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
        // With 3 PDs of 1000 blocks in RAID 5 and an LD of 1001 blocks, each PD gives 1001 / 2
        // rounded up, 501. That is 1503 blocks or 769,536 bytes used out of 1,536,000, leaving
        // 766,464 free.
        a.free_size = raw > used ? raw - used : 0;
        describe_array(c, a);
        // The number is copied before the array is moved into the list.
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
    // Taken out of the list first: its array number and PDs are still needed after the erase.
    Ld gone = std::move(*it);
    c.lds.erase(it);
    std::vector<uint16_t> pds = gone.spares;
    // A PD may be collected twice, as an element and as an array member; release_pd gives the same
    // result both times.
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
    // Runs last, when neither the LD nor a dropped array names the PDs. If other LDs keep the
    // array alive, its PDs still count as used and stay as they are.
    for (uint16_t pd : pds) release_pd(c, pd);
    answer_to(call, an::kOutcome.end());
    return kOk;
}

int32_t ctrl_properties(Call &call, Controller &c) {
    namespace f = an::properties;
    auto op = call.in.number(rq::kOperation);
    if (!op) return kBadRequest;
    // A reference, so the record written at the end shows the new values after a change and the
    // current ones after a plain read.
    Properties &p = c.properties;
    if (*op == 1) {
        const Block &values = rq::kPropertiesValues;
        // Checked before the four values are read, because the lambda below does not test for a
        // missing field.
        if (!call.in.has(values.at, values.size)) return kBadRequest;
        const Payload in = call.in.block(values);
        auto value = [&](const Field &field) { return static_cast<uint8_t>(*in.number(field)); };
        Properties next{value(f::kRebuildPriority), value(f::kIrp), value(f::kSpareMode),
                        value(f::kReadCacheRatio)};
        // The new values are checked as a set before any is stored: a cache ratio of 101 also
        // leaves the rebuild priority unchanged. Being unsigned, they need no lower bound.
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

namespace {

// RAID_MANAGE_ARRAY operations.
enum ArrayOp : uint8_t {
    kArrayCreate = 0,
    kArrayAddPds = 1,
    kArrayRemovePds = 2,
    kArrayDelete = 3
};

// What a manage-array request names: its array (null when there is none
// with that number) and its PD ids.
struct ArrayRequest {
    uint16_t number;
    // Points into the controller's array list, so it must not be used after an array is added to
    // or erased from that list.
    Array *array;
    std::vector<uint16_t> ids;
};

int32_t create_array(Controller &c, const ArrayRequest &r) {
    const std::size_t n = r.ids.size();
    // The caller picks the number here, unlike in create_ld. kNone is refused because an LD uses
    // it for "no array".
    if (r.number == kNone || n == 0 || n > kMaxArrayPds) return kBadRequest;
    if (r.array != nullptr || c.arrays.size() >= kMaxListed) return kConflict;
    if (int32_t st = check_free_pds(c, r.ids); st != kOk) return st;
    Array fresh;
    fresh.id = r.number;
    fresh.block_size = 512;
    fresh.pds = r.ids;
    // The lookup cannot fail, as check_free_pds has just found every id.
    for (uint16_t id : r.ids)
        fresh.total_size = sat_add(fresh.total_size, pd_bytes(*find_id(c.pds, id)));
    // No LD is on a new array yet, so all of it is free.
    fresh.free_size = fresh.total_size;
    describe_array(c, fresh);
    c.arrays.push_back(std::move(fresh));
    take_pds(c, r.ids);
    return kOk;
}

int32_t add_array_pds(Controller &c, const ArrayRequest &r) {
    Array *a = r.array;
    const std::size_t n = r.ids.size();
    if (a == nullptr) return kNoDevice;
    // The limit is on the old and new PDs together. PDs already in the array need no test of their
    // own: they are in use, so check_free_pds refuses them.
    if (n == 0 || a->pds.size() + n > kMaxArrayPds) return kBadRequest;
    if (int32_t st = check_free_pds(c, r.ids); st != kOk) return st;
    for (uint16_t id : r.ids) {
        uint64_t bytes = pd_bytes(*find_id(c.pds, id));
        a->total_size = sat_add(a->total_size, bytes);
        a->free_size = sat_add(a->free_size, bytes);
        a->pds.push_back(id);
    }
    // The new PDs may differ from the old ones and turn the array's media or interface to mixed.
    describe_array(c, *a);
    take_pds(c, r.ids);
    return kOk;
}

int32_t remove_array_pds(Controller &c, const ArrayRequest &r) {
    Array *a = r.array;
    const std::vector<uint16_t> &ids = r.ids;
    const std::size_t n = ids.size();
    if (a == nullptr) return kNoDevice;
    if (n == 0 || n >= a->pds.size()) return kBadRequest;  // delete empties an array
    for (std::size_t i = 0; i < n; ++i) {
        if (!contains(a->pds, ids[i])) return kNoDevice;
        // Without this, an id listed twice would have its size subtracted twice.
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
        // Stops at 0, since an unsigned difference below zero would wrap to an enormous size.
        a->total_size = a->total_size > bytes ? a->total_size - bytes : 0;
        a->free_size = a->free_size > bytes ? a->free_size - bytes : 0;
        erase_id(a->pds, id);
    }
    describe_array(c, *a);
    // Only after the ids have left the array's list, or release_pd would find them still in use.
    for (uint16_t id : ids) release_pd(c, id);
    return kOk;
}

int32_t delete_array(Controller &c, const ArrayRequest &r) {
    Array *a = r.array;
    if (a == nullptr) return kNoDevice;
    // LDs have to be deleted first; deleting the last one already takes the array with it, so this
    // serves arrays without LDs.
    if (std::any_of(c.lds.begin(), c.lds.end(), [&](const Ld &l) { return l.array == r.number; })) {
        return kConflict;
    }
    // Copied because the erase below ends the life of the array that `a` points to.
    std::vector<uint16_t> pds = a->pds;
    pds.insert(pds.end(), a->spares.begin(), a->spares.end());
    c.arrays.erase(c.arrays.begin() + (a - c.arrays.data()));
    for (uint16_t id : pds) release_pd(c, id);
    return kOk;
}

}  // namespace

int32_t manage_array(Call &call, Controller &c) {
    const Payload &in = call.in;
    const List &listed = rq::kArrayPds;
    // Covers everything ahead of the first listed PD, so the operation, the array number and the
    // count can be read without further tests.
    if (!in.has(0, listed.first)) return kBadRequest;
    auto op = static_cast<uint8_t>(*in.number(rq::kOperation));
    ArrayRequest r{static_cast<uint16_t>(*in.number(rq::kArrayNumber)), nullptr, {}};
    std::size_t n = *in.u8(listed.count);
    // The list must be as long as its count says; a request cut short is refused whole and not run
    // with the ids that arrived.
    if (!in.has(listed.first, listed.stride * n)) return kBadRequest;
    for (std::size_t i = 0; i < n; ++i) r.ids.push_back(*in.u16(listed.entry(i)));
    r.array = find_id(c.arrays, r.number);
    // Stands for an operation outside the four known ones.
    int32_t status = kBadRequest;
    switch (op) {
        case kArrayCreate:
            status = create_array(c, r);
            break;
        case kArrayAddPds:
            status = add_array_pds(c, r);
            break;
        case kArrayRemovePds:
            status = remove_array_pds(c, r);
            break;
        case kArrayDelete:
            status = delete_array(c, r);
            break;
        default:
            break;
    }
    // Only success sets a length here. For a failure, handle() writes the code into the data
    // itself.
    if (status == kOk) answer_to(call, an::kOutcome.end());
    return status;
}

namespace {
// RAID_MANAGE_SPARE operations and spare types.
enum SpareOp : uint8_t { kSpareAssign = 0, kSpareRemove = 1 };
// Types start at 1, since 0 on an array means that it has no spares.
constexpr uint8_t kSpareAutoReplace = 1;
constexpr uint8_t kSpareDedicated = 2;

}  // namespace

int32_t manage_spare(Call &call, Controller &c) {
    const Payload &in = call.in;
    // Asks for the fields up to the type but not the type itself, which only an assignment needs.
    // A removal may leave it out.
    if (!in.has(0, rq::kSpareType.offset)) return kBadRequest;
    auto op = static_cast<uint8_t>(*in.number(rq::kOperation));
    auto pd_id = static_cast<uint16_t>(*in.number(rq::kSparePdId));
    Array *a = find_id(c.arrays, static_cast<uint16_t>(*in.number(rq::kSpareArrayNumber)));
    Pd *p = find_id(c.pds, pd_id);
    if (op == kSpareAssign) {
        auto type = in.as<uint8_t>(rq::kSpareType);
        if (!type || (*type != kSpareAutoReplace && *type != kSpareDedicated)) return kBadRequest;
        if (a == nullptr || p == nullptr) return kNoDevice;
        // A PD that is already a spare elsewhere is not free, so it serves one array at a time.
        if (!pd_free(c, *p) || a->spares.size() >= kMaxArraySpares) return kConflict;
        // All spares of an array share one type: with a dedicated spare in place, an auto-replace
        // one is refused until the list is empty.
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
        // After the erase, so the PD goes back to unconfigured and unassigned unless something
        // else still names it.
        release_pd(c, pd_id);
    } else {
        return kBadRequest;
    }
    answer_to(call, an::kOutcome.end());
    return kOk;
}

}  // namespace simd::raid
