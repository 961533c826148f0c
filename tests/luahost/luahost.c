/* A minimal embedded Lua 5.1 host: "luahost script.lua args...".
 * Opens the standard libraries (the package library honours LUA_PATH and
 * LUA_CPATH), sets `arg` as the stand-alone interpreter does, runs the script
 * and exits with status 1 when it raises an error. Being a program of the
 * build, it also runs under qemu in the cross build. */
#include <stdio.h>
#include <stdlib.h>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

/* Kept in a static so that a leak checker sees the state as reachable when
 * the script ends through os.exit(). */
static lua_State *host_state;

static int traceback(lua_State *L) {
    if (!lua_isstring(L, 1)) {
        return 1;
    }
    lua_getfield(L, LUA_GLOBALSINDEX, "debug");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return 1;
    }
    lua_getfield(L, -1, "traceback");
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 2);
        return 1;
    }
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 2);
    lua_call(L, 2, 1);
    return 1;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s script.lua [args...]\n", argv[0]);
        return 2;
    }
    host_state = luaL_newstate();
    if (host_state == NULL) {
        fprintf(stderr, "%s: cannot create a Lua state\n", argv[0]);
        return 1;
    }
    lua_State *L = host_state;
    luaL_openlibs(L);

    /* arg[-1] = host, arg[0] = script, arg[1..] = the script's arguments. */
    lua_createtable(L, argc - 2, 2);
    for (int i = 0; i < argc; ++i) {
        lua_pushstring(L, argv[i]);
        lua_rawseti(L, -2, i - 1);
    }
    lua_setglobal(L, "arg");

    lua_pushcfunction(L, traceback);
    int status = luaL_loadfile(L, argv[1]);
    if (status == 0) {
        luaL_checkstack(L, argc, "too many arguments");
        for (int i = 2; i < argc; ++i) {
            lua_pushstring(L, argv[i]);
        }
        status = lua_pcall(L, argc - 2, 0, 1);
    }
    if (status != 0) {
        const char *message = lua_tostring(L, -1);
        fprintf(stderr, "%s: %s\n", argv[0],
                message != NULL ? message : "(error object is not a string)");
        fflush(stdout);
        lua_close(L);
        return 1;
    }
    fflush(stdout);
    lua_close(L);
    return 0;
}
