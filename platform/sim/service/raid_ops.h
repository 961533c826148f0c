// The parts of the RAID handler its three files share: the request being
// answered and the lookups every operation uses. Internal to the service.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "handler.h"
#include "raid_model.h"
#include "raid_wire.h"

namespace simd::raid {

namespace rq = raid_layout::request;
namespace an = raid_layout::answer;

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

inline bool contains(const std::vector<uint16_t> &ids, uint16_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

inline void erase_id(std::vector<uint16_t> &ids, uint16_t id) {
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
}

// One request being answered.
struct Call {
    const Request &request;
    Response &response;
    Payload in;
    RecordWriter out;
};

// The answer's length when `b` is the last block it writes.
inline void answer_to(Call &call, uint32_t end) {
    call.response.length = static_cast<uint16_t>(end);
}

// The item a per-item query names.
inline std::optional<uint16_t> item_id(const Call &call) {
    auto id = call.in.number(rq::kItemId);
    if (!id) return std::nullopt;
    return static_cast<uint16_t>(*id);
}

inline uint16_t pd_array(const Controller &c, uint16_t id) {
    for (const Array &a : c.arrays) {
        if (contains(a.pds, id) || contains(a.spares, id)) return a.id;
    }
    return kNone;
}

template <typename T>
std::vector<uint16_t> ids_of(const std::vector<T> &items) {
    std::vector<uint16_t> ids;
    for (const T &x : items) ids.push_back(x.id);
    return ids;
}

// The record writers (raid_answers.cpp): each fills its answer and says how
// far it reaches; a status other than kOk leaves no record.
int32_t ctrl_list(Call &call, const State &state);
void id_list(Call &call, const std::vector<uint16_t> &ids);
int32_t ctrl_info(Call &call, const Controller &c);
int32_t ctrl_health(Call &call, const Controller &c);
int32_t bbu_info(Call &call, const Controller &c);
int32_t pd_info(Call &call, const Controller &c);
int32_t ld_info(Call &call, const Controller &c);
int32_t array_info(Call &call, const Controller &c);

// The configuration commands (raid_config.cpp): each changes the
// controller's state or refuses the request whole.
int32_t create_ld(Call &call, Controller &c);
int32_t delete_ld(Call &call, Controller &c);
int32_t ctrl_properties(Call &call, Controller &c);
int32_t manage_array(Call &call, Controller &c);
int32_t manage_spare(Call &call, Controller &c);

}  // namespace simd::raid
