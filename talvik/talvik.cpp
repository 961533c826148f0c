// Module root: one table, filled by the four group openers, and the misc
// group.
#include <platform/moskel.h>

#include "lua_api.h"
#include "talvik.h"

namespace talvik {
namespace {

int l_IsFeatureEnabled(lua_State *L) {
    const char *name = luaL_checklstring(L, 1, nullptr);
    lua_pushboolean(L, IsFeatureEnabled(name) == 1);
    return 1;
}

const luaL_Reg kMiscFunctions[] = {{"IsFeatureEnabled", l_IsFeatureEnabled}, {nullptr, nullptr}};

}  // namespace
}  // namespace talvik

extern "C" int luaopen_misc(lua_State *L) {
    luaL_register(L, nullptr, talvik::kMiscFunctions);
    return 1;
}

extern "C" int luaopen_talvik(lua_State *L) {
    lua_createtable(L, 0, 0);
    luaopen_fwupdate(L);
    luaopen_preserveConfig(L);
    luaopen_network(L);
    luaopen_misc(L);
    return 1;
}
