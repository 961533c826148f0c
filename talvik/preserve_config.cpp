// placeholder: the preserveConfig group
extern "C" {
#include <lauxlib.h>
#include <lua.h>
}
#include "talvik.h"

static const luaL_Reg preserve_config_functions[] = {{nullptr, nullptr}};

extern "C" int luaopen_preserveConfig(lua_State *L) {
    luaL_register(L, nullptr, preserve_config_functions);
    return 1;
}
