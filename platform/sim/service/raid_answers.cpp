// The answer records of the simulated RAID controllers, written field by
// field where raid_layout.h places them.
#include <algorithm>

#include "raid_ops.h"

namespace simd::raid {

// Every controller of the family, also past the list's places.
int32_t ctrl_list(Call &call, const State &state) {
    std::vector<uint32_t> ids;
    for (const Controller &c : state.controllers) {
        // Both families share the state, so a request for target 9 must not list the controllers
        // of target 12.
        if (c.target() == call.request.target) ids.push_back(static_cast<uint32_t>(c.id));
    }
    // The count handed over is the number of matches, and the answer's length below is worked out
    // from the same number.
    call.out.block(an::kCtrlList).put(an::kCtrlIds, ids, ids.size());
    answer_to(call, an::kCtrlList.at + an::kCtrlIds.entry(ids.size()));
    return kOk;
}

// Shared by the PD, LD and array lists. The answer ends right after the last id, so its length
// grows with the list; an empty list still answers, with a count of 0.
void id_list(Call &call, const std::vector<uint16_t> &ids) {
    call.out.block(an::kIdList).put(an::kIds, ids, ids.size());
    answer_to(call, an::kIdList.at + an::kIds.entry(ids.size()));
}

// Copies the controller's description as it stands; nothing here is computed from its PDs or LDs.
int32_t ctrl_info(Call &call, const Controller &c) {
    namespace f = an::ctrl;
    const CtrlInfo &i = c.info;
    // Field offsets below are relative to this block and not to the start of the response, while
    // the length passed to answer_to is counted from the response's start.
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

// Counters are worked out from the current PDs and LDs unless the scenario fixes them. A fixed
// value wins even when it is 0, and then no longer follows what the configuration commands change.
int32_t ctrl_health(Call &call, const Controller &c) {
    const Health &h = c.health;
    auto count = [](const auto &items, auto pred) {
        return static_cast<uint16_t>(std::count_if(items.begin(), items.end(), pred));
    };
    // Counts the LDs whose state is one of those listed. A state outside 0 to 3 falls into none of
    // the three LD counters.
    auto ld_state = [&](std::initializer_list<uint8_t> states) {
        return count(c.lds, [&](const Ld &l) {
            return std::find(states.begin(), states.end(), l.state) != states.end();
        });
    };
    // The three PD classes are tested in this order so that no PD is counted twice. Take a failed
    // PD with a SMART warning, an online one with a warning, a clean online one and a clean
    // offline one: they give failed 1, predictive 1 and optimal 1, and the offline PD is in no
    // counter.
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
    // From here on the values come straight from the scenario, with nothing derived to fall back
    // on.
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
    // A controller without a battery unit has no record to give, which differs from a record of
    // zeros.
    if (!c.bbu) return kNoDevice;
    RecordWriter o = call.out.block(f::kRecord);
    o.put(f::kStatus, c.bbu->status);
    o.put(f::kTemperature, c.bbu->temperature);
    o.put(f::kVoltage, c.bbu->voltage);
    o.put(f::kCurrent, c.bbu->current);
    answer_to(call, f::kRecord.end());
    return kOk;
}

// The id check comes first: a request without an id is malformed, while an id that no PD has is
// kNoDevice. ld_info and array_info follow the same pattern.
int32_t pd_info(Call &call, const Controller &c) {
    namespace f = an::pd;
    auto id = item_id(call);
    if (!id) return kBadRequest;
    const Pd *p = find_id(c.pds, *id);
    if (p == nullptr) return kNoDevice;
    // The item's id is repeated outside the record, next to the controller id that answer() has
    // already put.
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
    // Looked up among the controller's arrays on each request, since a PD does not carry its
    // array's number.
    o.put(f::kArrayNumber, pd_array(c, p->id));
    answer_to(call, f::kRecord.end());
    return kOk;
}

int32_t ld_info(Call &call, const Controller &c) {
    namespace f = an::ld;
    auto id = item_id(call);
    if (!id) return kBadRequest;
    const Ld *l = find_id(c.lds, *id);
    if (l == nullptr) return kNoDevice;
    // The Microsemi family keeps spares on the array, shared by its LDs.
    std::vector<uint16_t> spares = l->spares;
    // An LD with no array, or whose array number is not found, keeps its own spare list.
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
    // The list writer takes plain ids, so the ids are pulled out of the elements first and the
    // types are filled in afterwards.
    std::vector<uint16_t> element_ids;
    for (const Element &e : l->elements) element_ids.push_back(e.id);
    o.put(f::kElements, element_ids, element_ids.size());
    for (std::size_t i = 0; i < l->elements.size(); ++i) {
        // Narrows the record to the entry at index i, because the type's offset is counted from
        // the start of its entry. The ids written above sit in the same entries, one stride apart.
        RecordWriter entry = o.block(Block{f::kElements.entry(i), f::kElements.stride});
        entry.put(f::kElementType, l->elements[i].type);
    }
    answer_to(call, f::kRecord.end());
    return kOk;
}

int32_t array_info(Call &call, const Controller &c) {
    namespace f = an::array;
    auto id = item_id(call);
    if (!id) return kBadRequest;
    const Array *a = find_id(c.arrays, *id);
    if (a == nullptr) return kNoDevice;
    // The array does not store its LDs. They are found by their array number, so an LD just
    // created or deleted shows up without further bookkeeping.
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
        // The count is capped along with the ids: with room for 4, a list of 6 is reported as 4,
        // and the reader is not sent past the list's end.
        o.put(l, ids, std::min<std::size_t>(ids.size(), l.room));
    };
    list(f::kSpares, a->spares);
    list(f::kPds, a->pds);
    list(f::kLds, lds);
    // The length is that of the whole record, however short the lists are.
    answer_to(call, f::kRecord.end());
    return kOk;
}

}  // namespace simd::raid
