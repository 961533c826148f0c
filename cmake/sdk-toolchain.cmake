# Cross build from a BMC SDK shell (after `. environment-setup-<target>`):
# the compilers and their flags come from $CC and $CXX (the first word is the
# compiler, the rest are flags), the sysroot from $SDKTARGETSYSROOT, or
# ORVIX_SYSROOT when given. CMake itself adds $CFLAGS, $CXXFLAGS and
# $LDFLAGS to its flags when it first configures a build tree.
set(CMAKE_SYSTEM_NAME Linux)

if(NOT DEFINED ORVIX_SYSROOT OR ORVIX_SYSROOT STREQUAL "")
  set(ORVIX_SYSROOT "$ENV{SDKTARGETSYSROOT}")
endif()
if(ORVIX_SYSROOT STREQUAL "")
  message(FATAL_ERROR "cmake/sdk-toolchain.cmake needs the target's sysroot: run it in the BMC SDK "
                      "shell (. environment-setup-<target> sets SDKTARGETSYSROOT) or give -DORVIX_SYSROOT=<dir>")
endif()
if(NOT IS_DIRECTORY "${ORVIX_SYSROOT}")
  message(FATAL_ERROR "sysroot ${ORVIX_SYSROOT} is not a directory")
endif()
set(CMAKE_SYSROOT "${ORVIX_SYSROOT}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVIX_SYSROOT)

# orvix_sdk_compiler(<lang> <env var>)
function(orvix_sdk_compiler lang var)
  separate_arguments(words UNIX_COMMAND "$ENV{${var}}")
  if(NOT words)
    message(FATAL_ERROR "cmake/sdk-toolchain.cmake needs $${var}, the SDK's ${lang} compiler "
                        "with its flags: run it in the BMC SDK shell")
  endif()
  list(POP_FRONT words compiler)
  set(flags "")
  foreach(word IN LISTS words)
    if(word MATCHES "[ \t]")
      set(word "\"${word}\"")
    endif()
    string(APPEND flags " ${word}")
  endforeach()
  string(STRIP "${flags}" flags)
  set(CMAKE_${lang}_COMPILER "${compiler}" PARENT_SCOPE)
  set(CMAKE_${lang}_FLAGS_INIT "${flags}" PARENT_SCOPE)
endfunction()
orvix_sdk_compiler(C CC)
orvix_sdk_compiler(CXX CXX)

# The SDK names its target; a compiler name such as arm-...-gcc does too.
if(DEFINED ENV{OECORE_TARGET_ARCH} AND NOT "$ENV{OECORE_TARGET_ARCH}" STREQUAL "")
  set(CMAKE_SYSTEM_PROCESSOR "$ENV{OECORE_TARGET_ARCH}")
elseif(CMAKE_C_COMPILER MATCHES "(^|/)(arm|aarch64|x86_64|i[3-6]86|riscv64|powerpc)[^/]*-gcc$")
  set(CMAKE_SYSTEM_PROCESSOR "${CMAKE_MATCH_2}")
else()
  set(CMAKE_SYSTEM_PROCESSOR arm)
endif()

set(ORVIX_FIND_ROOT "${ORVIX_SYSROOT}")
set(ORVIX_PKGCONFIG_SUBDIRS "")
include(${CMAKE_CURRENT_LIST_DIR}/orvix-cross.cmake)
