# Shared by the toolchain files: a cross build looks for libraries, headers
# and packages in the target's root only, and runs programs of the host.
# ORVIX_FIND_ROOT is that root ("/" for Debian's multiarch libraries).
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_FIND_ROOT_PATH "${ORVIX_FIND_ROOT}")
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)

# pkg-config: the target's .pc files only, their paths prefixed with the
# sysroot. An SDK shell's own PKG_CONFIG_SYSROOT_DIR is kept.
if(ORVIX_FIND_ROOT STREQUAL "/")
  set(_pc_root "")
else()
  set(_pc_root "${ORVIX_FIND_ROOT}")
  if(NOT DEFINED ENV{PKG_CONFIG_SYSROOT_DIR} OR "$ENV{PKG_CONFIG_SYSROOT_DIR}" STREQUAL "")
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "${ORVIX_FIND_ROOT}")
  endif()
endif()
set(_pc_dirs "")
foreach(_dir IN ITEMS ${ORVIX_PKGCONFIG_SUBDIRS} usr/lib/pkgconfig usr/share/pkgconfig lib/pkgconfig)
  list(APPEND _pc_dirs "${_pc_root}/${_dir}")
endforeach()
string(REPLACE ";" ":" _pc_dirs "${_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
