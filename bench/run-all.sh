#!/usr/bin/env bash
# Runs every benchmark in one go and prints one table of the figures, each
# ratio as the median of interleaved rounds with the lowest and highest in
# brackets, beside the bound it is measured against.
#
#   bench/run-all.sh [BUILD_DIR] [--cpus A,B] [--rounds N]
#
# BUILD_DIR defaults to build/default (configured with the default preset;
# the tests' doubles must be built, as `cmake --build --preset default`
# does). --cpus pins the flash benchmark's tool, service and round trips to
# those processors. The network rows need root (a network namespace); without
# it they are left out and said so.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../build/default"
cpus=""
rounds=7
while [ $# -gt 0 ]; do
    case "$1" in
        --cpus) cpus="$2"; shift 2 ;;
        --rounds) rounds="$2"; shift 2 ;;
        *) build="$1"; shift ;;
    esac
done
build="$(cd "$build" && pwd)"
cmake --build "$build" --target orvix-app orvix-simd talvik zunt flash_roundtrip_time \
    validators_time bench_ioctl_loop orvix_app_sleep >/dev/null
stage="$build/bench-stage"
cmake --install "$build" --prefix "$stage" >/dev/null

log="$(mktemp -d)"
trap 'rm -rf "$log"' EXIT

echo "== flash and upload"
python3 "$here/flash/bench_flash.py" --build "$build" \
    --roundtrip "$build/bench/flash/flash_roundtrip_time" --rounds "$rounds" \
    ${cpus:+--cpus "$cpus"} | tee "$log/flash.txt"
echo "== validators"
python3 "$here/validators/run_bench.py" --stage "$stage" \
    --timer "$build/bench/validators/validators_time" --dir "$build/bench/validators" \
    --rounds $((rounds + 4)) | tee "$log/validators.txt"
echo "== network"
if [ "$(id -u)" -eq 0 ]; then
    python3 "$here/network/bench_network.py" --module-dir "$build/talvik" \
        --ioctl-loop "$build/bench/network/bench_ioctl_loop" --rounds "$rounds" \
        | tee "$log/network.txt"
else
    echo "not root: the network rows need a network namespace, left out" | tee "$log/network.txt"
fi

echo
echo "| Measurement | Ours, median [lowest..highest] | Bound it is measured against | Goal |"
echo "|---|---|---|---|"
cat "$log"/flash.txt "$log"/validators.txt "$log"/network.txt | grep '^| ' || true
