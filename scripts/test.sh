#!/usr/bin/env bash
# Sets up a Debian 12 machine and runs every test under the default, asan and
# armhf presets, when clang is present under the clang preset and the fuzz
# targets' short runs under the fuzz preset, and when qemu-system-arm is the
# armhf tests on the emulated BMC (bmc-qemu) (ORVIX_PRESETS overrides the
# list). Exit status 0 only when the format check and every preset passed.
# Ends with one line per preset: how many tests passed, failed and were
# skipped, and why they were skipped.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
./scripts/install-deps.sh || exit 1

status=0
if ! ./scripts/check-format.sh; then
  status=1
fi
jobs=$(nproc)
summary=()
presets="default asan armhf"
if command -v clang++ >/dev/null; then
  presets="$presets clang fuzz"
fi
if command -v qemu-system-arm >/dev/null; then
  presets="$presets bmc-qemu"
fi
for preset in ${ORVIX_PRESETS:-$presets}; do
  echo "=== preset $preset"
  junit="build/$preset/ctest-results.xml"
  boot_junit=""
  rm -f "$junit"
  line=""
  if cmake --preset "$preset" >"build-$preset.configure.log" 2>&1 || { cat "build-$preset.configure.log"; false; }; then
    if cmake --build --preset "$preset" -j "$jobs"; then
      if [ "$preset" = bmc-qemu ]; then
        # The armhf tests natively on the emulated BMC; the tree goes in
        # without the other presets' builds.
        ./scripts/bmc-qemu.sh run --share "$PWD" --skip "$PWD/build" --share "$PWD/build/$preset" \
          --skip "$PWD/build/$preset/memcheck/build" \
          --install "build/$preset" --timeout 3600 -- \
          ctest --preset "$preset" --output-junit "$PWD/$junit" || status=1
        # The tests that boot the guest themselves (the flash files are
        # read after power-off), from here.
        boot_junit="build/$preset/ctest-boot-results.xml"
        rm -f "$boot_junit"
        ctest --preset "$preset-boot" --output-junit "$PWD/$boot_junit" || status=1
      else
        ctest --preset "$preset" -j "$jobs" --output-junit "$PWD/$junit" || status=1
      fi
      line=$(python3 scripts/test-summary.py "$preset" "$junit" ${boot_junit:+"$boot_junit"}) || status=1
    else
      status=1
      line="$preset: build failed"
    fi
  else
    status=1
    line="$preset: configure failed (build-$preset.configure.log)"
  fi
  summary+=("$line")
done
echo "=== summary"
printf '%s\n' "${summary[@]}"
exit $status
