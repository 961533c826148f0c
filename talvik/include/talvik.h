/* C interface of the talvik Lua module besides its Lua functions. */
#ifndef TALVIK_H
#define TALVIK_H

#include <stdint.h>

#include <platform/records.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the module's C entry points, marked with default visibility so that their symbols stay
   exported even in a build that hides symbols by default. C linkage keeps the names unmangled, so
   a loader can look up luaopen_network under exactly that name. */
#define TALVIK_EXPORT __attribute__((visibility("default")))

/* A forward declaration is enough for the pointers below, so including this header does not
   require Lua's own. */
struct lua_State;

TALVIK_EXPORT int luaopen_talvik(struct lua_State *L);
TALVIK_EXPORT int luaopen_fwupdate(struct lua_State *L);
TALVIK_EXPORT int luaopen_preserveConfig(struct lua_State *L);
TALVIK_EXPORT int luaopen_network(struct lua_State *L);
TALVIK_EXPORT int luaopen_misc(struct lua_State *L);

TALVIK_EXPORT int32_t getCodeByName(const NameCodeEntry *table, const char *name);
TALVIK_EXPORT const char *getNameByCode(const NameCodeEntry *table, int32_t code);
TALVIK_EXPORT int getDualImageFlashSelector(void);
TALVIK_EXPORT int checkDualImageSupport(void);
TALVIK_EXPORT int getFlashTypeCode(const char *flash_type_name);
TALVIK_EXPORT int do_VerifyFirmwareImage(void);
TALVIK_EXPORT int getSelectorByConfname(const char *confname);

#ifdef __cplusplus
}
#endif

#endif
