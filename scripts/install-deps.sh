#!/usr/bin/env bash
# Installs every package the build and the tests need on Debian 12.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  $SUDO dpkg --add-architecture armhf
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake ninja-build pkg-config clang-format \
  libgtest-dev libgmock-dev googletest libbenchmark-dev \
  lua5.1 liblua5.1-0-dev luajit \
  nlohmann-json3-dev \
  iproute2 ethtool util-linux mount hostname procps time python3 python3-jsonschema lua-cjson groff-base \
  g++-arm-linux-gnueabihf gcc-arm-linux-gnueabihf binutils-arm-linux-gnueabihf \
  qemu-user \
  libc6:armhf libstdc++6:armhf libc6-dev:armhf \
  libgtest-dev:armhf libgmock-dev:armhf liblua5.1-0-dev:armhf liblua5.1-0:armhf >/dev/null
