#!/usr/bin/env bash
# Sets up a Debian 12 machine and runs every test under the default, asan and
# armhf presets, and the fuzz targets' short runs under the fuzz preset when
# clang is present (ORVIX_PRESETS overrides the list). Exit status 0 only when
# the format check and every preset passed.
set -uo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh || exit 1

status=0
if ! ./scripts/check-format.sh; then
  status=1
fi
jobs=$(nproc)
presets="default asan armhf"
if command -v clang++ >/dev/null; then
  presets="$presets fuzz"
fi
for preset in ${ORVIX_PRESETS:-$presets}; do
  echo "=== preset $preset"
  if cmake --preset "$preset" >"build-$preset.configure.log" 2>&1 || { cat "build-$preset.configure.log"; false; }; then
    if cmake --build --preset "$preset" -j "$jobs"; then
      ctest --preset "$preset" -j "$jobs" || status=1
    else
      status=1
    fi
  else
    status=1
  fi
done
exit $status
