#!/usr/bin/env bash
# Runs every fuzz target side by side for SECONDS (default 60) under the
# `fuzz` preset. Each target keeps a growing corpus in build/fuzz/corpus/NAME
# (seeded from tests/fuzz/corpus/NAME) and writes crashes to
# build/fuzz/artifacts/; copy a crash into tests/fuzz/corpus/NAME to keep it
# as a regression seed. Prints each target's executions and coverage; exit
# status 1 when any target failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
seconds=${1:-60}
if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is needed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
cmake --preset fuzz >build-fuzz.configure.log 2>&1 || { cat build-fuzz.configure.log; exit 1; }
cmake --build --preset fuzz -j "${FUZZ_BUILD_JOBS:-6}" || exit 1

out=build/fuzz
mkdir -p "$out/corpus" "$out/artifacts" "$out/logs"
pids=()
names=()
for binary in "$out"/tests/fuzz/fuzz_*; do
  [ -x "$binary" ] || continue
  name=${binary##*/fuzz_}
  mkdir -p "$out/corpus/$name"
  dict=()
  if [ -f "tests/fuzz/dicts/$name.dict" ]; then dict=(-dict="tests/fuzz/dicts/$name.dict"); fi
  "$binary" -max_total_time="$seconds" -max_len=4096 -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$name-" "${dict[@]}" \
    "$out/corpus/$name" "tests/fuzz/corpus/$name" >"$out/logs/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done

status=0
printf '%-24s %12s %8s %8s  %s\n' target executions cov ft result
for i in "${!pids[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then result=ok; else result=FAILED; status=1; fi
  log="$out/logs/$name.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  printf '%-24s %12s %8s %8s  %s\n' "$name" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$result"
  if [ "$result" != ok ]; then tail -40 "$log"; fi
done
exit $status
