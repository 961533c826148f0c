// placeholder: the network group
extern "C" {
#include <lauxlib.h>
#include <lua.h>
}
#include "talvik.h"

static const luaL_Reg network_functions[] = {{nullptr, nullptr}};

extern "C" int luaopen_network(lua_State *L) {
    luaL_register(L, nullptr, network_functions);
    return 1;
}
