#!/usr/bin/env bash
# Installs every package the build and the tests need on Debian 12. It first
# looks for what is missing: when nothing is, it runs neither sudo nor apt.
# Run by a user without root, it asks sudo without a password prompt
# (sudo -n); where that is refused, it names the missing packages and the
# commands that install them, and fails. ajv-cli, the schema test's
# validator, goes into build/tools with npm (a failure there only skips
# the ajv half of that test).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
cd "$(dirname "$0")/.." || exit 1

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang-format
  clang libclang-rt-14-dev llvm
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  lua5.1 liblua5.1-0-dev luajit
  nlohmann-json3-dev
  iproute2 ethtool util-linux mount hostname procps time python3
  python3-jsonschema lua-cjson groff-base
  bash-completion mandoc shellcheck
  g++-arm-linux-gnueabihf gcc-arm-linux-gnueabihf binutils-arm-linux-gnueabihf
  qemu-user qemu-system-arm cpio
  libc6:armhf libstdc++6:armhf libc6-dev:armhf
  libgtest-dev:armhf libgmock-dev:armhf liblua5.1-0-dev:armhf liblua5.1-0:armhf
)
# Node and npm for ajv-cli, unless a node with its npm is already there
# (Debian's npm package conflicts with node distributions that bundle it).
if ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(nodejs npm)
fi
AJV_CLI=ajv-cli@5.0.0

missing() {
  local p
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
      echo "$p"
    fi
  done
}

ajv_cli() {
  [ -x build/tools/node_modules/.bin/ajv ] && return 0
  if ! command -v npm >/dev/null 2>&1; then
    echo "install-deps.sh: npm is missing; the schema test checks with python3-jsonschema only" >&2
    return 0
  fi
  mkdir -p build/tools
  if ! npm install --prefix build/tools --no-audit --no-fund --no-update-notifier --loglevel=error "$AJV_CLI" >/dev/null; then
    echo "install-deps.sh: npm could not install $AJV_CLI into build/tools;" \
      "the schema test checks with python3-jsonschema only" >&2
  fi
}

mapfile -t absent < <(missing)
arch=1
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  arch=0
fi
if [ ${#absent[@]} -eq 0 ] && [ $arch -eq 1 ]; then
  ajv_cli
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo=(sudo -n)
  else
    echo "install-deps.sh: installing what is missing needs root, and sudo without a password" >&2
    echo "prompt was refused or is not installed. Missing: ${absent[*]:-(none)}" >&2
    echo "Run as root (or through sudo), then run this script again:" >&2
    if [ $arch -eq 0 ]; then
      echo "  dpkg --add-architecture armhf" >&2
    fi
    echo "  apt-get update && apt-get install -y --no-install-recommends ${absent[*]}" >&2
    exit 1
  fi
fi
if [ $arch -eq 0 ]; then
  "${sudo[@]}" dpkg --add-architecture armhf
fi
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${absent[@]}" >/dev/null
ajv_cli
