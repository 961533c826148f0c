// Reading the "raid" section of a scenario into the controller state. Every
// key is known and every value is checked against the width of the wire
// field it fills, so that a scenario cannot make a record lie.
#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

#include "handler.h"
#include "raid_model.h"

namespace simd::raid {
namespace {

using nlohmann::json;

[[noreturn]] void fail(const std::string &pointer, const std::string &message) {
    throw ScenarioError(pointer, message);
}

// Reads an integer that lies within low to high, or fails naming that range. By default T sets the
// range, so a uint8_t field takes 0 to 255 and refuses 256. A number written as 1.0 is a float to
// the library and is refused too.
template <typename T>
T integer(const json &value, const std::string &pointer, T low = std::numeric_limits<T>::min(),
          T high = std::numeric_limits<T>::max()) {
    bool ok = value.is_number_integer();
    // Negative values are handled apart because the other branch compares in uint64_t, where -1
    // would turn into the largest value.
    if (ok && !value.is_number_unsigned() && value.get<int64_t>() < 0) {
        if constexpr (std::is_signed_v<T>) {
            ok = value.get<int64_t>() >= static_cast<int64_t>(low);
        } else {
            ok = false;
        }
    } else if (ok) {
        uint64_t v = value.is_number_unsigned() ? value.get<uint64_t>()
                                                : static_cast<uint64_t>(value.get<int64_t>());
        // The lower bound is compared only when it is above zero: cast to uint64_t, the int32_t
        // minimum would become huge and a plain 5 would be refused.
        ok = v <= static_cast<uint64_t>(high) && (!(low > T{0}) || v >= static_cast<uint64_t>(low));
    }
    if (!ok) {
        fail(pointer,
             "must be an integer from " + std::to_string(low) + " to " + std::to_string(high));
    }
    if (value.is_number_unsigned()) return static_cast<T>(value.get<uint64_t>());
    return static_cast<T>(value.get<int64_t>());
}

// One JSON object being read: every key must be taken by the caller, so
// that leftovers are reported as unknown.
class Object {
  public:
    // Keeps a reference to the JSON value, not a copy, so the document must outlive the object.
    Object(const json &value, std::string pointer) : value_(value), pointer_(std::move(pointer)) {
        if (!value_.is_object()) fail(pointer_, "must be an object");
    }

    const std::string &pointer() const { return pointer_; }
    std::string at(const std::string &key) const { return json_pointer_child(pointer_, key); }

    // Returns null only when the key is absent. A key given as JSON null still yields a pointer,
    // so "bbu": null reaches the type check of its reader and fails there. Recording the key here
    // is what done() relies on.
    const json *take(const std::string &key) {
        auto it = value_.find(key);
        if (it == value_.end()) return nullptr;
        taken_.insert(key);
        return &*it;
    }

    const json &need(const std::string &key) {
        const json *v = take(key);
        if (v == nullptr) fail(at(key), "is required");
        return *v;
    }

    // T is deduced from the member, so changing a member's width also changes which values a
    // scenario may hold. An absent key leaves the default in place.
    template <typename T>
    void number(const std::string &key, T &out) {
        if (const json *v = take(key)) out = integer<T>(*v, at(key));
    }

    // Optional members pick this overload because it is the more specialised template. An absent
    // key leaves them empty, which differs from a given 0.
    template <typename T>
    void number(const std::string &key, std::optional<T> &out) {
        if (const json *v = take(key)) out = integer<T>(*v, at(key));
    }

    template <typename T>
    void number(const std::string &key, T &out, T low, T high) {
        if (const json *v = take(key)) out = integer<T>(*v, at(key), low, high);
    }

    // Text of at most `width` bytes (fields that may fill their place) or
    // width - 1 bytes (fields that keep a terminating zero).
    void text(const std::string &key, std::string &out, std::size_t max_bytes) {
        const json *v = take(key);
        if (v == nullptr) return;
        // The type is tested first because get_ref() throws the library's own exception on a value
        // that is not a string. size() counts bytes, so a two-byte UTF-8 character counts twice.
        if (!v->is_string() || v->get_ref<const std::string &>().size() > max_bytes) {
            fail(at(key), "must be a string of at most " + std::to_string(max_bytes) + " bytes");
        }
        out = v->get<std::string>();
    }

    // Null means the key is absent; an empty array still gives a pointer. That is why read_ld()
    // refuses even an empty "spares" on a vendor 2 LD.
    const json *list(const std::string &key, std::size_t max_items) {
        const json *v = take(key);
        if (v == nullptr) return nullptr;
        if (!v->is_array()) fail(at(key), "must be an array");
        if (v->size() > max_items) {
            fail(at(key), "must have at most " + std::to_string(max_items) + " entries");
        }
        return v;
    }

    // Must come after the last take(), since a key not taken by then counts as unknown. A reader
    // without this call would silently accept misspelt keys.
    void done() const {
        for (auto it = value_.begin(); it != value_.end(); ++it) {
            if (!taken_.count(it.key())) fail(at(it.key()), "unknown key");
        }
    }

  private:
    const json &value_;
    std::string pointer_;
    std::set<std::string> taken_;
};

// Expects a list already checked by list(), or null, which gives no ids. A repeat is reported at
// its later place: [4, 7, 4] fails at index 2.
std::vector<uint16_t> id_list(const json *list, const std::string &pointer) {
    std::vector<uint16_t> ids;
    if (list == nullptr) return ids;
    for (std::size_t i = 0; i < list->size(); ++i) {
        std::string where = pointer + "/" + std::to_string(i);
        uint16_t id = integer<uint16_t>((*list)[i], where);
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) {
            fail(where, "repeats the id " + std::to_string(id));
        }
        ids.push_back(id);
    }
    return ids;
}

void read_info(Object o, CtrlInfo &c) {
    // Controller texts keep a terminating zero within their field.
    o.text("name", c.name, 79);
    o.text("serial", c.serial, 47);
    o.text("package_version", c.package_version, 33);
    o.text("bios_version", c.bios_version, 33);
    o.text("uefi_version", c.uefi_version, 33);
    o.text("expander_version", c.expander_version, 33);
    o.text("nvdata_version", c.nvdata_version, 33);
    o.text("cpld_version", c.cpld_version, 33);
    o.number("pci_vendor_id", c.pci_vendor);
    o.number("pci_device_id", c.pci_device);
    o.number("pci_subvendor_id", c.pci_subvendor);
    o.number("pci_subdevice_id", c.pci_subdevice);
    o.number("tmm_status_mb", c.tmm_status);
    o.number("roc_temperature", c.roc_temperature);
    o.number("expander_temperature", c.expander_temperature);
    o.text("wwn", c.wwn, 19);
    o.text("hardware_revision", c.hardware_revision, 1);
    o.number("cache_size_mb", c.cache_size);
    o.number("memory_size_mb", c.memory_size);
    o.number("mode", c.mode);
    o.text("driver_version", c.driver_version, 33);
    o.done();
}

// The first seven members stay empty when their key is absent, so that they can be told from a
// given 0. The others fall back on the defaults of Health, such as 1 for controller_status.
void read_health(Object o, Health &h) {
    o.number("ld_optimal", h.ld_optimal);
    o.number("ld_critical", h.ld_critical);
    o.number("ld_offline", h.ld_offline);
    o.number("pd_optimal", h.pd_optimal);
    o.number("pd_predictive_failure", h.pd_predictive);
    o.number("pd_failed", h.pd_failed);
    o.number("bbu_present", h.bbu_present);
    o.number("bbu_state", h.bbu_state);
    o.number("nvram_errors", h.nvram_errors);
    o.number("controller_status", h.controller_status);
    o.number("controller_health", h.controller_health);
    o.number("ld_warning", h.ld_warning);
    o.number("pd_warning", h.pd_warning);
    o.number("pd_critical", h.pd_critical);
    o.done();
}

void read_properties(Object o, Properties &p) {
    o.number("rebuild_priority", p.rebuild_priority);
    o.number("irp", p.irp);
    o.number("spare_activation_mode", p.spare_activation_mode);
    o.number("read_cache_ratio", p.read_cache_ratio);
    o.done();
}

// Called only when the "bbu" key is present, so an empty object still gives the controller a BBU,
// with readings of 0, while an absent key gives it none.
Bbu read_bbu(Object o) {
    Bbu b;
    o.number("status", b.status);
    o.number("temperature", b.temperature);
    o.number("voltage", b.voltage);
    o.number("current", b.current);
    o.done();
    return b;
}

// Only "id" is required. Numbers are limited by the width of their member alone, so "state" and
// "usage" also take values beyond the constants in the model header.
Pd read_pd(Object o) {
    Pd p;
    p.id = integer<uint16_t>(o.need("id"), o.at("id"));
    o.number("type", p.type);
    o.number("state", p.state);
    o.text("vendor_id", p.vendor_id, 8);
    o.text("product_id", p.product_id, 16);
    o.text("serial", p.serial, 20);
    o.text("revision", p.revision, 4);
    o.number("slot", p.slot);
    o.number("presence", p.presence);
    o.number("led_status", p.led_status);
    o.number("interface", p.interface_type);
    o.number("cache", p.cache);
    o.number("device_speed", p.device_speed);
    o.number("size_blocks", p.size_blocks);
    o.number("block_size", p.block_size);
    o.number("link_speed", p.link_speed);
    o.number("power_state", p.power_state);
    o.number("temperature", p.temperature);
    o.number("smart", p.smart);
    o.number("rotation_speed", p.rotation_speed);
    o.number("usage", p.usage);
    o.text("model", p.model, 50);
    o.text("firmware_version", p.firmware_version, 10);
    o.text("unique_id", p.unique_id, 34);
    o.done();
    return p;
}

Ld read_ld(Object o, int vendor) {
    Ld l;
    l.id = integer<uint16_t>(o.need("id"), o.at("id"));
    o.text("name", l.name, 66);
    o.number("raid_type", l.raid_type);
    o.number("state", l.state);
    o.number("stripe_size", l.stripe_size);
    o.number("access_policy", l.access_policy);
    o.number("read_policy", l.read_policy);
    o.number("default_write_policy", l.default_write_policy);
    o.number("current_write_policy", l.current_write_policy);
    o.number("cache_policy", l.cache_policy);
    o.number("bgi", l.bgi);
    o.number("progress", l.progress);
    o.number("bad_blocks", l.bad_blocks);
    o.number("size_blocks", l.size_blocks);
    o.number("drive_type", l.drive_type);
    o.number("accelerator_type", l.accelerator_type);
    if (const json *spares = o.list("spares", 32)) {
        // The Microsemi family keeps spares on the array.
        if (vendor == kVendorMicrosemi)
            fail(o.at("spares"), "spares of a vendor 2 LD belong to its array");
        l.spares = id_list(spares, o.at("spares"));
    }
    if (const json *array = o.take("array")) {
        if (vendor != kVendorMicrosemi)
            fail(o.at("array"), "arrays exist on vendor 2 controllers only");
        // 65535 is kNone, the mark of an LD without an array, so 65534 is the highest array id
        // that can be named.
        l.array = integer<uint16_t>(*array, o.at("array"), 0, kNone - 1);
    }
    if (const json *elements = o.list("elements", 255)) {
        for (std::size_t i = 0; i < elements->size(); ++i) {
            // An element keeps its own record of taken keys and needs its own done(); the outer
            // one sees only the key "elements". A missing type stays 0, which check_references()
            // does not look up as a PD.
            Object e((*elements)[i], o.at("elements") + "/" + std::to_string(i));
            Element el;
            el.id = integer<uint16_t>(e.need("id"), e.at("id"));
            e.number("type", el.type);
            e.done();
            l.elements.push_back(el);
        }
    }
    o.done();
    return l;
}

Array read_array(Object o) {
    Array a;
    // Same limit as in read_ld(): an LD could not name an array with id 65535.
    a.id = integer<uint16_t>(o.need("id"), o.at("id"), 0, kNone - 1);
    o.number("type", a.type);
    o.number("spare_type", a.spare_type);
    o.number("total_size", a.total_size);
    o.number("block_size", a.block_size);
    o.number("free_size", a.free_size);
    o.number("media", a.media);
    o.number("interface", a.interface_type);
    o.number("acceleration_mode", a.acceleration_mode);
    a.spares = id_list(o.list("spares", 32), o.at("spares"));
    a.pds = id_list(o.list("pds", 128), o.at("pds"));
    o.done();
    return a;
}

// Reads a list of objects with distinct ids, in scenario order. The reader is a plain function
// pointer and carries no state, so callers that need the vendor pass a lambda without captures
// that has it built in.
template <typename T>
std::vector<T> read_items(Object &o, const std::string &key, std::size_t max, T (*reader)(Object)) {
    std::vector<T> items;
    const json *list = o.list(key, max);
    if (list == nullptr) return items;
    for (std::size_t i = 0; i < list->size(); ++i) {
        std::string where = o.at(key) + "/" + std::to_string(i);
        items.push_back(reader(Object((*list)[i], where)));
        // Compares the new item with the earlier ones. The j + 1 leaves out the item itself, so a
        // single item is compared with nothing.
        for (std::size_t j = 0; j + 1 < items.size(); ++j) {
            if (items[j].id == items.back().id) {
                fail(where + "/id", "repeats the id " + std::to_string(items.back().id));
            }
        }
    }
    return items;
}

// References between PDs, LDs and arrays must name things that exist.
void check_references(const Controller &c, const std::string &pointer) {
    auto has_pd = [&](uint16_t id) {
        return std::any_of(c.pds.begin(), c.pds.end(), [&](const Pd &p) { return p.id == id; });
    };
    auto no_pd = [](uint16_t id) { return "no PD " + std::to_string(id) + " on this controller"; };
    for (std::size_t i = 0; i < c.lds.size(); ++i) {
        const Ld &l = c.lds[i];
        std::string at = pointer + "/lds/" + std::to_string(i);
        for (std::size_t k = 0; k < l.spares.size(); ++k) {
            if (!has_pd(l.spares[k])) fail(at + "/spares/" + std::to_string(k), no_pd(l.spares[k]));
        }
        for (std::size_t k = 0; k < l.elements.size(); ++k) {
            const Element &e = l.elements[k];
            // Ids of elements with other types are accepted without a lookup.
            bool names_pd = e.type == kElementData || e.type == kElementSpare;
            if (names_pd && !has_pd(e.id)) {
                fail(at + "/elements/" + std::to_string(k) + "/id", no_pd(e.id));
            }
        }
        if (l.array != kNone && std::none_of(c.arrays.begin(), c.arrays.end(),
                                             [&](const Array &a) { return a.id == l.array; })) {
            fail(at + "/array", "no array " + std::to_string(l.array) + " on this controller");
        }
    }
    // One set covers the data PDs and spares of all the arrays, so a PD may appear once among
    // them. If arrays/0/pds holds 5, a 5 in arrays/1/spares fails at that second place. The own
    // spares of an LD are not entered here.
    std::set<uint16_t> in_arrays;
    for (std::size_t i = 0; i < c.arrays.size(); ++i) {
        const Array &a = c.arrays[i];
        std::string at = pointer + "/arrays/" + std::to_string(i);
        for (auto [key, ids] : {std::pair{"/pds/", &a.pds}, std::pair{"/spares/", &a.spares}}) {
            for (std::size_t k = 0; k < ids->size(); ++k) {
                uint16_t id = (*ids)[k];
                std::string where = at + key + std::to_string(k);
                if (!has_pd(id)) fail(where, no_pd(id));
                if (!in_arrays.insert(id).second) {
                    fail(where, "PD " + std::to_string(id) + " already belongs to an array");
                }
            }
        }
    }
}

// The vendor is read before the sections because it decides which of them are allowed and how LDs
// are read.
Controller read_controller(Object o) {
    Controller c;
    c.id = integer<int32_t>(o.need("id"), o.at("id"));
    c.vendor = integer<int>(o.need("vendor"), o.at("vendor"), kVendorBroadcom, kVendorMicrosemi);
    if (const json *v = o.take("info")) read_info(Object(*v, o.at("info")), c.info);
    if (const json *v = o.take("health")) read_health(Object(*v, o.at("health")), c.health);
    if (const json *v = o.take("bbu")) c.bbu = read_bbu(Object(*v, o.at("bbu")));
    if (const json *v = o.take("properties")) {
        if (c.vendor != kVendorMicrosemi)
            fail(o.at("properties"), "properties exist on vendor 2 controllers only");
        read_properties(Object(*v, o.at("properties")), c.properties);
    }
    c.pds = read_items<Pd>(o, "pds", 255, read_pd);
    if (c.vendor == kVendorMicrosemi) {
        c.lds = read_items<Ld>(o, "lds", 255,
                               [](Object x) { return read_ld(std::move(x), kVendorMicrosemi); });
        c.arrays = read_items<Array>(o, "arrays", 255, read_array);
    } else {
        c.lds = read_items<Ld>(o, "lds", 255,
                               [](Object x) { return read_ld(std::move(x), kVendorBroadcom); });
        // Taken for this family too, so that the message gives the reason; done() would only call
        // it an unknown key. An empty list is refused as well.
        if (o.take("arrays") != nullptr) {
            fail(o.at("arrays"), "arrays exist on vendor 2 controllers only");
        }
    }
    o.done();
    // Runs last because LDs are read before the arrays they may name.
    check_references(c, o.pointer());
    return c;
}

}  // namespace

// A null section gives no controllers. Pointers start at "/raid", so errors name a place in the
// whole scenario, such as /raid/controllers/0/pds/2/id.
State parse_scenario(const json &section) {
    State state;
    if (section.is_null()) return state;
    Object root(section, "/raid");
    // Leaves room for 255 controllers of both vendors. This limit alone would let 300 of one
    // vendor through, hence the count per vendor below.
    if (const json *list = root.list("controllers", 255 * 2)) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            std::string where = root.at("controllers") + "/" + std::to_string(i);
            Controller c = read_controller(Object((*list)[i], where));
            // Ids are unique within a vendor only: id 0 of vendor 1 and id 0 of vendor 2 can stand
            // side by side.
            auto same = [&](const Controller &o) { return o.vendor == c.vendor && o.id == c.id; };
            if (std::any_of(state.controllers.begin(), state.controllers.end(), same)) {
                fail(where + "/id", "repeats the id " + std::to_string(c.id) + " of vendor " +
                                        std::to_string(c.vendor));
            }
            // Counts before the new controller is added, so the 255th of a vendor still passes and
            // the 256th fails.
            if (std::count_if(state.controllers.begin(), state.controllers.end(),
                              [&](const Controller &o) { return o.vendor == c.vendor; }) == 255) {
                fail(where, "more than 255 controllers of vendor " + std::to_string(c.vendor));
            }
            state.controllers.push_back(std::move(c));
        }
    }
    root.done();
    return state;
}

}  // namespace simd::raid
