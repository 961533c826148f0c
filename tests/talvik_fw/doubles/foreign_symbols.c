/* A library of a Lua host that happens to define every name talvik.so
 * exports, with other meanings. Loaded by package.loadlib and then made
 * global (as RTLD_GLOBAL, before the module), it wins the dynamic linker's
 * lookups of those names; the module must not notice. Lua functions:
 *   make_global()  reopens this library with RTLD_GLOBAL; true or nil, message
 *   wins(name)     true when a global lookup of name finds this library's
 *   hits()         the names of this library's functions called so far */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <string.h>

#include <lauxlib.h>
#include <lua.h>

#include <platform/records.h>

#define VISIBLE __attribute__((visibility("default")))
#define FOREIGN_RESULT (-77)

static const char *hit_names[64];
static int hit_count;
static void *self;

static void hit(const char *name) {
    if (hit_count < (int)(sizeof hit_names / sizeof hit_names[0])) {
        hit_names[hit_count++] = name;
    }
}

/* Each opener registers nothing: a module that reached one of these would
 * lose a whole group of functions. */
VISIBLE int luaopen_talvik(lua_State *L) {
    hit("luaopen_talvik");
    lua_createtable(L, 0, 0);
    return 1;
}
#define FOREIGN_OPENER(name)         \
    VISIBLE int name(lua_State *L) { \
        (void)L;                     \
        hit(#name);                  \
        return 0;                    \
    }
FOREIGN_OPENER(luaopen_fwupdate)
FOREIGN_OPENER(luaopen_preserveConfig)
FOREIGN_OPENER(luaopen_network)
FOREIGN_OPENER(luaopen_misc)

VISIBLE int32_t getCodeByName(const NameCodeEntry *table, const char *name) {
    (void)table;
    (void)name;
    hit("getCodeByName");
    return FOREIGN_RESULT;
}
VISIBLE const char *getNameByCode(const NameCodeEntry *table, int32_t code) {
    (void)table;
    (void)code;
    hit("getNameByCode");
    return "foreign";
}
VISIBLE int getDualImageFlashSelector(void) {
    hit("getDualImageFlashSelector");
    return FOREIGN_RESULT;
}
VISIBLE int checkDualImageSupport(void) {
    hit("checkDualImageSupport");
    return FOREIGN_RESULT;
}
VISIBLE int getFlashTypeCode(const char *flash_type_name) {
    (void)flash_type_name;
    hit("getFlashTypeCode");
    return FOREIGN_RESULT;
}
VISIBLE int do_VerifyFirmwareImage(void) {
    hit("do_VerifyFirmwareImage");
    return FOREIGN_RESULT;
}
VISIBLE int getSelectorByConfname(const char *confname) {
    (void)confname;
    hit("getSelectorByConfname");
    return FOREIGN_RESULT;
}

static int make_global(lua_State *L) {
    Dl_info info;
    if (dladdr((void *)make_global, &info) == 0 || info.dli_fname == NULL) {
        lua_pushnil(L);
        lua_pushstring(L, "dladdr found no file for this library");
        return 2;
    }
    self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
    if (self == NULL) {
        lua_pushnil(L);
        lua_pushstring(L, dlerror());
        return 2;
    }
    lua_pushboolean(L, 1);
    return 1;
}

static int wins(lua_State *L) {
    const char *name = luaL_checkstring(L, 1);
    void *global = dlsym(RTLD_DEFAULT, name);
    lua_pushboolean(L, self != NULL && global != NULL && global == dlsym(self, name));
    return 1;
}

static int hits(lua_State *L) {
    lua_createtable(L, hit_count, 0);
    for (int i = 0; i < hit_count; ++i) {
        lua_pushstring(L, hit_names[i]);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

static const luaL_Reg functions[] = {
    {"make_global", make_global}, {"wins", wins}, {"hits", hits}, {NULL, NULL}};

VISIBLE int luaopen_talvik_foreign(lua_State *L) {
    lua_createtable(L, 0, 3);
    luaL_register(L, NULL, functions);
    return 1;
}
