# The armhf cross build whose tests run natively on the emulated BMC
# (scripts/bmc-qemu.sh): no emulator in front of the test programs, and the
# tests that need a native kernel are kept.
include(${CMAKE_CURRENT_LIST_DIR}/armhf-toolchain.cmake)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
set(ORVIX_TESTS_ON_TARGET ON)
