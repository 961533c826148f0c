# Hardened code generation for every target of every preset. Flags a
# compiler does not know are left out rather than failing the build.
include(CheckCCompilerFlag)
include(CheckPIESupported)

check_pie_supported(LANGUAGES C CXX)

set(_orvix_hardening -fstack-protector-strong)
check_c_compiler_flag(-fstack-clash-protection ORVIX_HAVE_STACK_CLASH)
if(ORVIX_HAVE_STACK_CLASH)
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
