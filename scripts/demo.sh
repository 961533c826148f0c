#!/usr/bin/env bash
# The main job on the simulated platform: builds and installs everything,
# starts the simulated component service with the sample BMC
# (examples/sim-bmc.json) and drives it with orvix-app:
#   1. a component update step by step (enter, prepare, 64-byte upload,
#      start, verify, activate, exit),
#   2. the same component flashed in one go (--FlashCompFWImage),
#   3. an ME command and the physical device report of a RAID controller.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
if [ "${ORVIX_SKIP_DEPS:-0}" != 1 ]; then
  ./scripts/install-deps.sh
fi
if [ -n "${ORVIX_DEMO_STAGE:-}" ]; then
  # An installed tree, as on the emulated BMC, which has no compiler.
  stage=$ORVIX_DEMO_STAGE
else
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$(nproc)"
  stage=$root/build/default/demo
  cmake --install build/default --prefix "$stage" >/dev/null
fi

work=$(mktemp -d /tmp/orvix-demo.XXXXXX)
export ORVIX_SOCKET=$work/orvix.sock
export TROVA_LOG=$work/debug.log
"$stage/bin/orvix-simd" --socket "$ORVIX_SOCKET" --state "$work/state" \
  --scenario "$root/examples/sim-bmc.json" --journal "$work/journal.jsonl" >"$work/service.log" 2>&1 &
service=$!
cleanup() { kill "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
for _ in $(seq 100); do [ -S "$ORVIX_SOCKET" ] && break; sleep 0.05; done
[ -S "$ORVIX_SOCKET" ] || { cat "$work/service.log"; echo "the simulated service did not start" >&2; exit 1; }

app() { echo; echo "\$ orvix-app $*"; "$stage/bin/orvix-app" "$@"; echo; }

# A 4 KiB sample image for component type 2.
head -c 4096 /dev/urandom >"$work/image.bin"
size=$(stat -c %s "$work/image.bin")

echo "=== 1. step by step"
out=$("$stage/bin/orvix-app" --EnterFWUpdateMode)
echo "\$ orvix-app --EnterFWUpdateMode"; echo "$out"
id=$(printf '%s\n' "$out" | sed -n 's/.*Firmware ID is \(-\{0,1\}[0-9]*\).*/\1/p')
app --PrepareFirmwareUpdate "$id" 2 "$size"
echo "\$ orvix-app --UploadFirmwareImage $id 2 image.bin   (64 pieces, last lines shown)"
"$stage/bin/orvix-app" --UploadFirmwareImage "$id" 2 "$work/image.bin" | tail -c 200; echo
app --StartFirmwareUpdate "$id" 2 0 "$size"
app --VerifyFirmwareUpdate "$id" 2 0 "$size"
app --activateFirmwareimage "$id" 2
app --ExitFWUpdateMode "$id"

echo "=== 2. in one go (the image is deleted after a complete upload)"
cp "$work/image.bin" "$work/oneshot.bin"
app --FlashCompFWImage 2 0 "$size" "$work/oneshot.bin"
[ -e "$work/oneshot.bin" ] || echo "(oneshot.bin was deleted after the upload)"

echo "=== 3. ME command and RAID physical device report"
app --SendNMCommand 2e 57 01 00
app -v 2 --getPhyDrvInfo 0

echo "=== debug log"
cat "$TROVA_LOG" 2>/dev/null || true
