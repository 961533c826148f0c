# Hardened code generation for every target of every preset. Flags a
# compiler does not know are left out rather than failing the build.
include(CheckCCompilerFlag)
include(CheckPIESupported)

check_pie_supported(LANGUAGES C CXX)

# Off only in the build that valgrind checks on the emulated BMC: on 32-bit
# ARM the probes write below the stack pointer, which memcheck reports.
option(ORVIX_STACK_CLASH_PROTECTION "Probe every page of each stack frame" ON)
set(_orvix_hardening -fstack-protector-strong)
check_c_compiler_flag(-fstack-clash-protection ORVIX_HAVE_STACK_CLASH)
if(ORVIX_HAVE_STACK_CLASH AND ORVIX_STACK_CLASH_PROTECTION)
  list(APPEND _orvix_hardening -fstack-clash-protection)
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  check_c_compiler_flag(-fcf-protection ORVIX_HAVE_CF_PROTECTION)
  if(ORVIX_HAVE_CF_PROTECTION)
    list(APPEND _orvix_hardening -fcf-protection)
  endif()
endif()
add_compile_options(${_orvix_hardening})

# _FORTIFY_SOURCE needs the optimiser and fights the sanitizer's own checks.
# Whatever the flags of the environment say, one level holds.
if(NOT ORVIX_SANITIZE)
  add_compile_options(
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()

# Full RELRO: the GOT is read-only once the loader has bound every symbol.
add_link_options(-Wl,-z,relro,-z,now)

# No path of the build machine in what is built: the source and build
# trees and the sysroot are mapped in debug info and in __FILE__. Flags
# that already map paths (a Yocto recipe's, whose -dbg and -src packages
# follow its own mapping) are left to do so.
check_c_compiler_flag(-ffile-prefix-map=/a=/b ORVIX_HAVE_FILE_PREFIX_MAP)
if(ORVIX_HAVE_FILE_PREFIX_MAP AND NOT "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "-f(file|debug)-prefix-map=")
  set(_orvix_prefix_map "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=/usr/src/${PROJECT_NAME}")
  # The build tree often lies inside the source tree: its mapping comes
  # later, and the later one wins.
  list(APPEND _orvix_prefix_map "-ffile-prefix-map=${CMAKE_BINARY_DIR}=/usr/src/${PROJECT_NAME}/build")
  if(CMAKE_SYSROOT)
    list(APPEND _orvix_prefix_map "-ffile-prefix-map=${CMAKE_SYSROOT}=")
  endif()
  add_compile_options(${_orvix_prefix_map})
endif()
