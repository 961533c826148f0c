# Helpers shared by every part of the tree.

# The platform libraries that the deliverables link. In sim builds each is
# built under platform/sim/<name>; in system builds it is found in the sysroot.
set(ORVIX_PLATFORM_LIBS trova moskel quarn pelva orvix orvix_helper nmoem grindel zunt wavren bmcplat)

# orvix_runpath(<var> <dir>)
# Sets <var> to the RUNPATH that leads from the install directory <dir> to
# the library directory, both relative to the prefix: $ORIGIN/../lib for bin.
function(orvix_runpath var dir)
  file(RELATIVE_PATH rel "/P/${dir}" "/P/${CMAKE_INSTALL_LIBDIR}")
  string(REGEX REPLACE "/$" "" rel "${rel}")
  if(rel STREQUAL "")
    set(${var} "\$ORIGIN" PARENT_SCOPE)
  else()
    set(${var} "\$ORIGIN/${rel}" PARENT_SCOPE)
  endif()
endfunction()

# orvix_sim_library(<name> SOURCES ... [LIBS ...])
# A simulated platform library lib<name>.so, installed into P/lib.
function(orvix_sim_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  target_link_libraries(${name} PRIVATE platform_headers orvix_common ${A_LIBS})
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "\$ORIGIN")
  install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Simulator)
endfunction()

# Makes platform::<name> for every platform library.
function(orvix_platform_targets)
  foreach(lib IN LISTS ORVIX_PLATFORM_LIBS)
    if(ORVIX_PLATFORM STREQUAL "sim")
      if(NOT TARGET ${lib})
        message(FATAL_ERROR "simulated platform library ${lib} is not defined")
      endif()
      add_library(platform::${lib} ALIAS ${lib})
    else()
      find_library(ORVIX_LIB_${lib} NAMES ${lib} REQUIRED)
      add_library(platform::${lib} SHARED IMPORTED GLOBAL)
      set_target_properties(platform::${lib} PROPERTIES IMPORTED_LOCATION "${ORVIX_LIB_${lib}}"
                                                        IMPORTED_NO_SONAME FALSE)
      target_link_libraries(platform::${lib} INTERFACE platform_headers)
    endif()
  endforeach()
endfunction()

# orvix-app's opt-in settings of a developer's shell never reach a test; a
# test that wants one sets it itself.
set(ORVIX_TEST_ENV_UNSET "ORVIX_APP_EXIT_STATUS=unset:;ORVIX_APP_PROGRESS=unset:")

# orvix_add_gtest(<name> SOURCES ... [LIBS ...] [ENV K=V ...] [PTEST])
# A GoogleTest program run by CTest (under qemu-arm in the armhf build).
# PTEST: it needs nothing of the source or build tree and no setting, so it
# also runs on an image: the `ptest` component (not in the plain install)
# puts it beside run-ptest in ORVIX_PTEST_DIR.
function(orvix_add_gtest name)
  cmake_parse_arguments(A "PTEST" "" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock ${A_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ORVIX_TEST_ENV};${A_ENV}"
    ENVIRONMENT_MODIFICATION "${ORVIX_TEST_ENV_UNSET}" LABELS "unit;${A_LABELS}")
  if(A_PTEST)
    orvix_runpath(_rpath "${ORVIX_PTEST_DIR}")
    set_target_properties(${name} PROPERTIES INSTALL_RPATH "${_rpath}")
    install(TARGETS ${name} RUNTIME DESTINATION ${ORVIX_PTEST_DIR} COMPONENT ptest EXCLUDE_FROM_ALL)
  endif()
endfunction()

# Exit status of a test that cannot run on this machine (it prints
# "SKIP: <reason>" first); CTest reports it as skipped.
set(ORVIX_SKIP_RETURN_CODE 77)

# orvix_add_script_test(<name> COMMAND ... [ENV K=V ...] [LABELS ...] [NATIVE_ONLY]
#                       [PRIVILEGED])
# A test driven by a script against the staged install (P = ORVIX_STAGE_DIR).
# The script finds the stage, the emulator and the sanitizer runtime in the
# environment (see tests/lib/orvixtest.py). NATIVE_ONLY: never under an
# emulator (kept where the tests run on the target, ORVIX_TESTS_ON_TARGET).
# PRIVILEGED: it needs root or namespaces (label `privileged`) and skips
# where the machine refuses them.
function(orvix_add_script_test name)
  cmake_parse_arguments(A "NATIVE_ONLY;PRIVILEGED" "" "COMMAND;ENV;LABELS" ${ARGN})
  if(A_NATIVE_ONLY AND CMAKE_CROSSCOMPILING AND NOT ORVIX_TESTS_ON_TARGET)
    return()
  endif()
  set(labels e2e ${A_LABELS})
  if(A_PRIVILEGED)
    list(APPEND labels privileged)
  endif()
  list(REMOVE_DUPLICATES labels)
  add_test(NAME ${name} COMMAND ${A_COMMAND})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${ORVIX_TEST_ENV};${ORVIX_SCRIPT_ENV};${A_ENV}"
    ENVIRONMENT_MODIFICATION "${ORVIX_TEST_ENV_UNSET}"
    FIXTURES_REQUIRED staged
    LABELS "${labels}")
  if(A_PRIVILEGED)
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${ORVIX_SKIP_RETURN_CODE})
  endif()
endfunction()
