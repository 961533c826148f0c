#!/usr/bin/env bash
# Installs every package the build and the tests need on Debian 12. Run by a
# user who is neither root nor has sudo, it only checks that they are there
# and names the missing ones.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang-format
  clang libclang-rt-14-dev llvm
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  lua5.1 liblua5.1-0-dev luajit libluajit-5.1-dev
  nlohmann-json3-dev
  iproute2 ethtool util-linux mount hostname procps time python3
  python3-jsonschema lua-cjson groff-base
  g++-arm-linux-gnueabihf gcc-arm-linux-gnueabihf binutils-arm-linux-gnueabihf
  qemu-user
  libc6:armhf libstdc++6:armhf libc6-dev:armhf
  libgtest-dev:armhf libgmock-dev:armhf liblua5.1-0-dev:armhf liblua5.1-0:armhf
)

missing() {
  local p
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
      echo "$p"
    fi
  done
}

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO=sudo
  else
    absent=$(missing | xargs)
    if [ -z "$absent" ]; then
      exit 0
    fi
    echo "install-deps.sh: these packages are missing and installing them needs root" >&2
    echo "(run this script as root or through sudo, or have them installed):" >&2
    echo "  $absent" >&2
    if ! dpkg --print-foreign-architectures | grep -qx armhf; then
      echo "  and the armhf architecture: dpkg --add-architecture armhf" >&2
    fi
    exit 1
  fi
fi
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  $SUDO dpkg --add-architecture armhf
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${PACKAGES[@]}" >/dev/null
