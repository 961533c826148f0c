// The preserveConfig group: which configuration groups exist and which of
// them survive a firmware update. The groups and the stored settings belong
// to libwavren; this unit only passes words to it and names to Lua.
//
// Only plain values live in these functions, so the one Lua error raised
// here (the table check) and the argument checks skip no destructor.
#include <cstdint>
#include <cstring>

#include <platform/bmcplat.h>
#include <platform/moskel.h>
#include <platform/records.h>
#include <platform/trova.h>
#include <platform/wavren.h>

#include "lua_api.h"
#include "log_line.h"
#include "talvik.h"

namespace talvik::preserve {
namespace {

constexpr const char *kUnit = "preserveConfig";
constexpr const char *kConfPath = "/conf/";
constexpr const char *kCacheKey = "PreserveConfigPropertiesList";
constexpr int kEntries = 16;
constexpr size_t kEntrySize = 66;
constexpr size_t kNameSize = 65;

// ---- log catalogue ----

constexpr LogRow<int> kBooleanValueLog{79, TROVA_LEVEL_TRACE, "[%s:%d]boolean value => %d"};
constexpr LogRow<const char *> kStringValueLog{82, TROVA_LEVEL_TRACE, "[%s:%d]string value => %s"};
constexpr LogRow<> kPreserveErrorLog{96, TROVA_LEVEL_ERROR,
                                     "[%s:%d]Error In Preserving the Configuration\n"};
constexpr LogRow<const char *, int> kConfSelectorLog{124, TROVA_LEVEL_TRACE,
                                                     "[%s:%d]get conf %s => %d"};
constexpr LogRow<const char *> kSkipConfLog{127, TROVA_LEVEL_TRACE, "[%s:%d]skip confname=%s"};
constexpr LogRow<unsigned> kStatusBeforeLog{132, TROVA_LEVEL_TRACE, "[%s:%d]status_value 0x%x"};
constexpr LogRow<unsigned> kStatusAfterLog{134, TROVA_LEVEL_TRACE, "[%s:%d] => 0x%x"};
constexpr LogRow<const char *> kCacheHitLog{149, TROVA_LEVEL_TRACE, "[%s:%d]get %s cache"};
constexpr LogRow<const char *, int> kEnabledLog{166, TROVA_LEVEL_TRACE,
                                                "[%s:%d]get %s enabled=%d "};
constexpr LogRow<const char *> kCacheSavedLog{178, TROVA_LEVEL_TRACE,
                                              "[%s:%d]save %s cache to LUA_REGISTRYINDEX"};

// The per-state cache flag lives in the registry under this address, so a
// second Lua state of the process builds its own list.
const char kCachedFlag = 0;

// Entry n of VEL_PreserveConf, read at its byte offsets. The name is copied
// so that it ends within the entry even if the library's does not.
struct Entry {
    unsigned selector;
    size_t name_length;
    char name[kNameSize + 1];
};

Entry entryAt(int n) {
    const auto *base = reinterpret_cast<const unsigned char *>(VEL_PreserveConf);
    const unsigned char *at = base + kEntrySize * static_cast<size_t>(n);
    Entry entry{};
    entry.selector = at[0];
    entry.name_length = strnlen(reinterpret_cast<const char *>(at + 1), kNameSize);
    std::memcpy(entry.name, at + 1, entry.name_length);
    entry.name[entry.name_length] = '\0';
    return entry;
}

// Bit `selector` of a word; selectors of 16 or more have none.
unsigned bitOf(uint32_t word, unsigned selector) {
    return selector < 16 ? (word >> selector) & 1u : 0u;
}

// True when the features ask for the SD card and it is not usable.
bool sdCardUnusable() {
    if (IsFeatureEnabled("CONFIG_DEZ_FEATURE_PRESERVE_CONF_SUPPORT") == 0 ||
        IsFeatureEnabled("CONFIG_DEZ_FEATURE_EXTENDEDLOG_MEDIUM_TYPE_SD") == 0) {
        return false;
    }
    int partition = GetMacrodefine_getint("CONFIG_DEZ_FEATURE_EXTENDEDLOG_SD_PARTITION", 0);
    if (IsSDCardPresent(partition) != 0) {
        return true;
    }
    return IsMounted("/extlog", 0) != 1;
}

int l_getAllPreserveStatus(lua_State *L) {
    uint16_t enabled = 0;
    const int status = GetAllPreserveStatus(&enabled, kConfPath);
    lua_pushinteger(L, status);
    lua_newtable(L);
    for (int n = 0; n < kEntries; ++n) {
        const Entry entry = entryAt(n);
        // Selectors 1 and 13 are not offered to the caller.
        if (entry.selector == 1 || entry.selector == 13 || bitOf(enabled, entry.selector) == 0) {
            continue;
        }
        lua_pushlstring(L, entry.name, entry.name_length);
        lua_pushboolean(L, static_cast<int>(bitOf(static_cast<uint32_t>(status), entry.selector)));
        lua_rawset(L, -3);
    }
    return 2;
}

int l_getPreserveConfigPropertiesList(lua_State *L) {
    lua_pushlightuserdata(L, const_cast<char *>(&kCachedFlag));
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool cached = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (cached) {
        emit_log(kUnit, kCacheHitLog, kCacheKey);
        lua_pushstring(L, kCacheKey);
        lua_rawget(L, LUA_REGISTRYINDEX);
        return 1;
    }

    uint16_t enabled = 0;
    (void)GetAllPreserveStatus(&enabled, kConfPath);
    lua_newtable(L);
    for (int n = 0; n < kEntries; ++n) {
        const Entry entry = entryAt(n);
        const unsigned bit = bitOf(enabled, entry.selector);
        emit_log(kUnit, kEnabledLog, entry.name, static_cast<int>(bit));
        if (bit == 1) {
            lua_pushlstring(L, entry.name, entry.name_length);
            lua_pushinteger(L, static_cast<lua_Integer>(entry.selector));
            lua_rawset(L, -3);
        }
    }
    lua_pushstring(L, kCacheKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, const_cast<char *>(&kCachedFlag));
    lua_pushboolean(L, 1);
    lua_rawset(L, LUA_REGISTRYINDEX);
    emit_log(kUnit, kCacheSavedLog, kCacheKey);
    return 1;
}

int l_setAllPreserveStatus(lua_State *L) {
    if (sdCardUnusable()) {
        emit_log(kUnit, kPreserveErrorLog);
        lua_pushinteger(L, -1);
        return 1;
    }
    if (!lua_istable(L, 1)) {
        return luaL_argerror(L, 1, "need a table as input");
    }
    uint32_t status = 0;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        // Keys are read with lua_type, never converted: lua_next needs them
        // unchanged.
        if (lua_type(L, -2) != LUA_TSTRING) {
            lua_pop(L, 1);
            continue;
        }
        const char *key = lua_tostring(L, -2);
        const int selector = getSelectorByConfname(key);
        emit_log(kUnit, kConfSelectorLog, key, selector);
        if (selector < 0) {
            emit_log(kUnit, kSkipConfLog, key);
            lua_pop(L, 1);
            continue;
        }
        bool set = false;
        switch (lua_type(L, -1)) {
            case LUA_TBOOLEAN: {
                const int value = lua_toboolean(L, -1);
                emit_log(kUnit, kBooleanValueLog, value);
                set = value != 0;
                break;
            }
            case LUA_TSTRING: {
                size_t length = 0;
                const char *value = lua_tolstring(L, -1, &length);
                emit_log(kUnit, kStringValueLog, value);
                set = length >= 4 && std::memcmp(value, "true", 4) == 0;
                break;
            }
            default:
                break;
        }
        if (set) {
            emit_log(kUnit, kStatusBeforeLog, static_cast<unsigned>(status));
            if (selector < 32) {
                status |= 1u << selector;
            }
            status &= 0xFFFFu;
            emit_log(kUnit, kStatusAfterLog, static_cast<unsigned>(status));
        }
        lua_pop(L, 1);
    }
    lua_pushinteger(L, SetAllPreserveStatus(static_cast<uint16_t>(status), kConfPath));
    return 1;
}

const luaL_Reg kFunctions[] = {
    {"getAllPreserveStatus", l_getAllPreserveStatus},
    {"setAllPreserveStatus", l_setAllPreserveStatus},
    {"getPreserveConfigPropertiesList", l_getPreserveConfigPropertiesList},
    {nullptr, nullptr},
};

}  // namespace
}  // namespace talvik::preserve

extern "C" int getSelectorByConfname(const char *confname) {
    if (confname == nullptr) {
        return -1;
    }
    const size_t length = std::strlen(confname);
    using talvik::preserve::Entry;
    for (int n = 0; n < talvik::preserve::kEntries; ++n) {
        const Entry entry = talvik::preserve::entryAt(n);
        if (length <= entry.name_length && std::memcmp(entry.name, confname, length) == 0) {
            return static_cast<int>(entry.selector);
        }
    }
    return -1;
}

extern "C" int luaopen_preserveConfig(lua_State *L) {
    luaL_register(L, nullptr, talvik::preserve::kFunctions);
    return 1;
}
