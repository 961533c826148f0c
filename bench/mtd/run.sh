#!/usr/bin/env bash
# The MTD flash benchmark on the emulated BMC, in one boot: the simulated
# flash library's MTD engine against flash_erase + flashcp -v of the same
# image (bench_guest.py), as a ratio of times. Prints the table row.
#
#   bench/mtd/run.sh [BUILD_DIR] [--rounds N] [--mib M]
#
# BUILD_DIR is the armhf build installed in the guest (default
# build/bmc-qemu, built by scripts/bmc-qemu.sh when missing).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../../build/bmc-qemu"
rounds=5
mib=8
while [ $# -gt 0 ]; do
    case "$1" in
        --rounds) rounds="$2"; shift 2 ;;
        --mib) mib="$2"; shift 2 ;;
        *) build="$1"; shift ;;
    esac
done
work="$(mktemp -d "${TMPDIR:-/tmp}/bench mtd.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp "$here/bench_guest.py" "$work/"
"$here/../../scripts/bmc-qemu.sh" run --install "$build" --share "$work" --timeout 1800 -- \
    python3 "$work/bench_guest.py" "$work" "$rounds" "$mib"
