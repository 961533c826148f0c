// The Lua 5.1 C API for C++ units. Lua's headers are C and declare no
// linkage of their own; not every SDK ships lua.hpp, so the block is here,
// once.
#ifndef TALVIK_LUA_API_H
#define TALVIK_LUA_API_H

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#endif
