# Lua 5.1, from the target only. pkg-config first (the names distributions
# give it, then LuaJIT 2.x, whose headers are the Lua 5.1 API and ABI), then
# a search for the headers; in a cross build both are rooted
# in the sysroot (see the toolchain files). Defines:
#   Lua51::headers  the C API headers (talvik.so links no Lua library)
#   LUA51_LIBRARY   the C library of Lua 5.1, for test hosts (may be NOTFOUND)

if(CMAKE_SYSROOT)
  set(_lua_root "${CMAKE_SYSROOT}")
elseif(CMAKE_CROSSCOMPILING)
  set(_lua_root "/ (the ${CMAKE_LIBRARY_ARCHITECTURE} multiarch libraries)")
else()
  set(_lua_root "/")
endif()

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND AND NOT LUA51_INCLUDE_DIR)
  foreach(_name lua5.1 lua-5.1 lua51 lua luajit)
    string(MAKE_C_IDENTIFIER "_PC_${_name}" _p)
    pkg_check_modules(${_p} QUIET ${_name})
    if(_name STREQUAL "luajit")
      set(_want "^2\\.")
    else()
      set(_want "^5\\.1(\\.|$)")
    endif()
    if(${_p}_FOUND AND ${_p}_VERSION MATCHES "${_want}")
      # FindPkgConfig splits its answers at blanks: a sysroot whose path
      # holds one comes back in pieces, so the includedir is joined again.
      list(JOIN ${_p}_INCLUDEDIR " " _joined)
      foreach(_dir IN LISTS ${_p}_INCLUDE_DIRS _joined)
        if(EXISTS "${_dir}/lua.h")
          set(LUA51_INCLUDE_DIR "${_dir}" CACHE PATH "Lua 5.1 C API headers")
          message(STATUS "Lua 5.1: pkg-config ${_name} ${${_p}_VERSION}, ${_dir}")
          break()
        endif()
      endforeach()
      if(LUA51_INCLUDE_DIR)
        break()
      endif()
    endif()
  endforeach()
endif()
find_path(LUA51_INCLUDE_DIR lua.h PATH_SUFFIXES lua5.1 lua51 lua-5.1 include/lua5.1)

# Another Lua's headers would build a module that no 5.1 host can load.
if(LUA51_INCLUDE_DIR)
  file(STRINGS "${LUA51_INCLUDE_DIR}/lua.h" _lua_version REGEX "define LUA_VERSION[ \t]+\"Lua 5\\.1\"")
  if(NOT _lua_version)
    message(STATUS "Lua: ${LUA51_INCLUDE_DIR}/lua.h is not Lua 5.1")
    unset(LUA51_INCLUDE_DIR CACHE)
  endif()
endif()
if(NOT LUA51_INCLUDE_DIR)
  message(FATAL_ERROR
    "Lua 5.1 headers (lua.h, lauxlib.h, luaconf.h) not found in the sysroot ${_lua_root}: "
    "add Lua 5.1's development files to it (the lua5.1 package's -dev part, with its lua5.1.pc "
    "for pkg-config, or LuaJIT 2.x's with its luajit.pc), or name the directory holding lua.h "
    "with -DLUA51_INCLUDE_DIR=...")
endif()

add_library(Lua51::headers INTERFACE IMPORTED)
set_target_properties(Lua51::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${LUA51_INCLUDE_DIR}")

# The C build of Lua 5.1 only (never the C++ one).
find_library(LUA51_LIBRARY NAMES lua5.1 lua51 lua-5.1)
