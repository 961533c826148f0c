// The preserveConfig group: which configuration groups exist and which of
// them survive a firmware update. The groups and the stored settings belong
// to libwavren; this unit only passes words to it and names to Lua.
//
// Only plain values live in these functions, so the one Lua error raised
// here (the table check) and the argument checks skip no destructor.
extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstdint>
#include <cstring>

#include <platform/bmcplat.h>
#include <platform/moskel.h>
#include <platform/records.h>
#include <platform/trova.h>
#include <platform/wavren.h>

#include "talvik.h"

namespace {

constexpr const char *kUnit = "preserveConfig";
constexpr const char *kConfPath = "/conf/";
constexpr const char *kCacheKey = "PreserveConfigPropertiesList";
constexpr int kEntries = 16;
constexpr size_t kEntrySize = 66;
constexpr size_t kNameSize = 65;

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

Entry entry_at(int n) {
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
unsigned bit_of(uint32_t word, unsigned selector) {
    return selector < 16 ? (word >> selector) & 1u : 0u;
}

// True when the features ask for the SD card and it is not usable.
bool sd_card_unusable() {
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

int getAllPreserveStatus(lua_State *L) {
    uint16_t enabled = 0;
    const int status = GetAllPreserveStatus(&enabled, kConfPath);
    lua_pushinteger(L, status);
    lua_newtable(L);
    for (int n = 0; n < kEntries; ++n) {
        const Entry entry = entry_at(n);
        // Selectors 1 and 13 are not offered to the caller.
        if (entry.selector == 1 || entry.selector == 13 || bit_of(enabled, entry.selector) == 0) {
            continue;
        }
        lua_pushlstring(L, entry.name, entry.name_length);
        lua_pushboolean(L, static_cast<int>(bit_of(static_cast<uint32_t>(status), entry.selector)));
        lua_rawset(L, -3);
    }
    return 2;
}

int getPreserveConfigPropertiesList(lua_State *L) {
    lua_pushlightuserdata(L, const_cast<char *>(&kCachedFlag));
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool cached = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (cached) {
        IDBG_LINUXAPP_Runtime_DbgOut(TROVA_LEVEL_TRACE, "[%s:%d]get %s cache", kUnit, 149,
                                     kCacheKey);
        lua_pushstring(L, kCacheKey);
        lua_rawget(L, LUA_REGISTRYINDEX);
        return 1;
    }

    uint16_t enabled = 0;
    (void)GetAllPreserveStatus(&enabled, kConfPath);
    lua_newtable(L);
    for (int n = 0; n < kEntries; ++n) {
        const Entry entry = entry_at(n);
        const unsigned bit = bit_of(enabled, entry.selector);
        IDBG_LINUXAPP_Runtime_DbgOut(TROVA_LEVEL_TRACE, "[%s:%d]get %s enabled=%d ", kUnit, 166,
                                     entry.name, static_cast<int>(bit));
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
    IDBG_LINUXAPP_Runtime_DbgOut(TROVA_LEVEL_TRACE, "[%s:%d]save %s cache to LUA_REGISTRYINDEX",
                                 kUnit, 178, kCacheKey);
    return 1;
}

int setAllPreserveStatus(lua_State *L) {
    if (sd_card_unusable()) {
        IDBG_LINUXAPP_DbgOut(TROVA_LEVEL_ERROR, "[%s:%d]Error In Preserving the Configuration\n",
                             kUnit, 96);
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
        IDBG_LINUXAPP_Runtime_DbgOut(TROVA_LEVEL_TRACE, "[%s:%d]get conf %s => %d", kUnit, 124, key,
                                     selector);
        if (selector < 0) {
            IDBG_LINUXAPP_Runtime_DbgOut(TROVA_LEVEL_TRACE, "[%s:%d]skip confname=%s", kUnit, 127,
                                         key);
            lua_pop(L, 1);
            continue;
        }
        bool set = false;
        switch (lua_type(L, -1)) {
            case LUA_TBOOLEAN: {
                const int value = lua_toboolean(L, -1);
                IDBG_LINUXAPP_Runtime_DbgOut(TROVA_LEVEL_TRACE, "[%s:%d]boolean value => %d", kUnit,
                                             79, value);
                set = value != 0;
                break;
            }
            case LUA_TSTRING: {
                size_t length = 0;
                const char *value = lua_tolstring(L, -1, &length);
                IDBG_LINUXAPP_Runtime_DbgOut(TROVA_LEVEL_TRACE, "[%s:%d]string value => %s", kUnit,
                                             82, value);
                set = length >= 4 && std::memcmp(value, "true", 4) == 0;
                break;
            }
            default:
                break;
        }
        if (set) {
            IDBG_LINUXAPP_Runtime_DbgOut(TROVA_LEVEL_TRACE, "[%s:%d]status_value 0x%x", kUnit, 132,
                                         static_cast<unsigned>(status));
            if (selector < 32) {
                status |= 1u << selector;
            }
            status &= 0xFFFFu;
            IDBG_LINUXAPP_Runtime_DbgOut(TROVA_LEVEL_TRACE, "[%s:%d] => 0x%x", kUnit, 134,
                                         static_cast<unsigned>(status));
        }
        lua_pop(L, 1);
    }
    lua_pushinteger(L, SetAllPreserveStatus(static_cast<uint16_t>(status), kConfPath));
    return 1;
}

const luaL_Reg preserve_config_functions[] = {
    {"getAllPreserveStatus", getAllPreserveStatus},
    {"setAllPreserveStatus", setAllPreserveStatus},
    {"getPreserveConfigPropertiesList", getPreserveConfigPropertiesList},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int getSelectorByConfname(const char *confname) {
    if (confname == nullptr) {
        return -1;
    }
    const size_t length = std::strlen(confname);
    for (int n = 0; n < kEntries; ++n) {
        const Entry entry = entry_at(n);
        if (length <= entry.name_length && std::memcmp(entry.name, confname, length) == 0) {
            return static_cast<int>(entry.selector);
        }
    }
    return -1;
}

extern "C" int luaopen_preserveConfig(lua_State *L) {
    luaL_register(L, nullptr, preserve_config_functions);
    return 1;
}
