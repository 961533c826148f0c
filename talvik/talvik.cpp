// placeholder module root
extern "C" {
#include <lua.h>
}
#include "talvik.h"

extern "C" int luaopen_talvik(lua_State *L) {
    lua_newtable(L);
    return 1;
}
