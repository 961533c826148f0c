#!/usr/bin/env bash
# The emulated BMC: QEMU's AST2600 EVB machine with Debian 12's armmp kernel
# and an armhf user space, both from Debian packages through apt.
#
#   scripts/bmc-qemu.sh prepare
#       fetches and assembles the guest (cached: a second call does no apt work)
#   scripts/bmc-qemu.sh run [--share DIR]... [--skip PATH]... [--timeout SEC]
#                           [--install BUILD_DIR] [--bmc-flash FILE]
#                           [--bios-flash FILE] [--console] -- CMD [ARGS...]
#       boots the guest, runs CMD as root there and powers it off. CMD's
#       standard output and error are printed, its exit status is ours.
#
# --share DIR    DIR is in the guest at the same path; the files CMD writes
#                or changes under it come back to the host when CMD ends
#                (files it deletes stay on the host). CMD starts in the
#                current folder when that is shared, otherwise in /root.
# --skip PATH    leaves PATH (inside a shared DIR) on the host only.
# --timeout SEC  the guest is stopped after SEC seconds (default 900).
# --install DIR  the armhf build tree installed at /opt/orvix (default
#                build/bmc-qemu, configured and built when it is missing).
# --bmc-flash FILE   the BMC's SPI flash (the FMC chip: /proc/mtd's u-boot,
#                u-boot-env, kernel, rofs, rwfs and the second image's alt-*)
#                is backed by FILE;
# --bios-flash FILE  the host's BIOS flash (the SPI1 chip, "pnor") by FILE.
#                A missing FILE is made erased (all 0xFF; 128 MiB for the
#                BMC's, 64 MiB for the host's); either way it is kept and
#                holds what the guest wrote. Without the option the chip is
#                a fresh erased file, removed afterwards.
# --console      the guest's console on standard error as it runs.
#
# Exit status: CMD's; 124 when the time limit stopped the guest; 125 when
# the guest could not be made, booted or gave no result.
#
# Nothing leaves the guest: it has no network backend. Files go in through
# the initramfs and come back on an emulated SD card (a tar archive).
# The cache is $ORVIX_BMC_CACHE, else $XDG_CACHE_HOME/orvix-bmc-qemu.
# ORVIX_BMC_KERNEL_ARGS takes the place of "quiet" on the kernel's command
# line (" " shows the boot messages with --console).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
files=$here/bmc-qemu
cache=${ORVIX_BMC_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/orvix-bmc-qemu}
arch=armhf
flavour=armmp
dtb_name=aspeed-ast2600-evb.dtb

die() {
  echo "bmc-qemu: $*" >&2
  exit 125
}

usage() {
  sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0" >&2
  exit 2
}

# "name version arch" of every package the guest needs, from apt's solver
# with an empty package database; cached until apt's lists change.
resolve() {
  local lists key
  lists=$(stat -c '%n %s %Y' /var/lib/apt/lists/*_Packages* /var/lib/apt/lists/*Release 2>/dev/null || true)
  key=$(printf '%s\n%s\n%s\n' "$(grep -v '^#' "$files/packages")" "$lists" "$(sed -n '/^resolve()/,/^}/p' "$0")" |
    sha256sum | cut -c1-16)
  resolved=$cache/resolved/$key
  [ -s "$resolved" ] && return
  mkdir -p "$cache/resolved"
  : >"$cache/resolved/empty-status"
  sim() {
    apt-get -s -qq -o Debug::NoLocking=1 -o Dir::State::status="$cache/resolved/empty-status" \
      -o APT::Architecture="$arch" -o APT::Architectures::="$arch" \
      --no-install-recommends install "$@" |
      sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) [^[]*\[\([a-z0-9]*\)\]).*$/\1 \2 \3/p'
  }
  local user kernel
  # shellcheck disable=SC2046
  user=$(sim $(grep -v '^#' "$files/packages")) || die "apt cannot resolve the guest's packages"
  kernel=$(sim "linux-image-$flavour" | grep "^linux-image-[0-9][^ ]*-$flavour " | head -n1) ||
    die "apt knows no linux-image-$flavour:$arch"
  if [ -z "$user" ] || [ -z "$kernel" ]; then
    die "apt resolved no packages (is the $arch architecture added?)"
  fi
  printf 'kernel %s\n%s\n' "$kernel" "$user" >"$resolved.tmp"
  mv "$resolved.tmp" "$resolved"
}

deb_path() { # name version arch
  echo "$cache/debs/${1}_${2//:/%3a}_${3}.deb"
}

# The kernel, its device tree and the root file system as a compressed cpio
# archive, under a folder keyed by the package versions and this recipe.
prepare() {
  resolve
  local key
  key=$(cat "$resolved" "$files/packages" "$files/omit" "$files/modules" "$files/modules.py" \
    "$files/dual-image.py" <(sed -n '/^prepare()/,/^}/p' "$0") |
    sha256sum | cut -c1-16)
  guest=$cache/guest-$key
  [ -s "$guest/base.cpio" ] && return
  command -v qemu-arm >/dev/null || die "qemu-arm (qemu-user) is needed to assemble the guest"
  mkdir -p "$cache/debs"
  local omit
  omit=$(grep -v '^#' "$files/omit" | xargs)
  local name version a want=() pat
  keep() {
    for pat in $omit; do
      # shellcheck disable=SC2053
      [[ $1 == $pat ]] && return 1
    done
    return 0
  }
  while read -r name version a; do
    # shellcheck disable=SC2086
    [ "$name" = kernel ] && set -- $version $a && name=$1 version=$2 a=$3
    keep "$name" || continue
    [ -s "$(deb_path "$name" "$version" "$a")" ] || want+=("$name:$a=$version")
  done <"$resolved"
  if [ ${#want[@]} -gt 0 ]; then
    echo "bmc-qemu: downloading ${#want[@]} packages" >&2
    (cd "$cache/debs" && apt-get download -qq "${want[@]}" 2>&1 | grep -v '^W: Download is performed unsandboxed' >&2) || true
  fi
  local tmp
  tmp=$(mktemp -d "$cache/assemble.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
  local root=$tmp/root kpkg=""
  mkdir -p "$root" "$tmp/kernel"
  while read -r name version a; do
    if [ "$name" = kernel ]; then
      # shellcheck disable=SC2086
      set -- $version $a
      kpkg=$(deb_path "$1" "$2" "$3")
      [ -s "$kpkg" ] || die "download of $1 failed"
      dpkg-deb -x "$kpkg" "$tmp/kernel"
      continue
    fi
    keep "$name" || continue
    [ -s "$(deb_path "$name" "$version" "$a")" ] || die "download of $name failed"
    dpkg-deb -x "$(deb_path "$name" "$version" "$a")" "$root"
  done <"$resolved"

  # One /usr, as Debian 12 installs it.
  local d
  mkdir -p "$root/usr/bin" "$root/usr/sbin" "$root/usr/lib"
  for d in bin sbin lib; do
    if [ -d "$root/$d" ] && [ ! -L "$root/$d" ]; then
      cp -a "$root/$d/." "$root/usr/$d/"
      rm -rf "${root:?}/$d"
    fi
    ln -sfn "usr/$d" "$root/$d"
  done
  [ -e "$root/usr/bin/sh" ] || ln -s dash "$root/usr/bin/sh"
  rm -rf "$root"/usr/share/{doc,man,info,locale,lintian,bash-completion,zsh,vim} \
    "$root/usr/share/cmake-"*/Help "$root/usr/bin/cpack"

  local kver
  kver=$(basename "$(ls -d "$tmp/kernel/lib/modules/"*)")
  mkdir -p "$guest.tmp" "$root/usr/lib/modules/$kver"
  cp "$tmp/kernel/boot/vmlinuz-$kver" "$guest.tmp/vmlinuz"
  # The device tree with the BMC flash's second image and the controllers'
  # memory windows cut to their chips, through the guest's own dtc.
  qemu-arm -L "$root" "$root/usr/bin/dtc" -q -I dtb -O dts -o "$tmp/evb.dts" \
    "$tmp/kernel/usr/lib/linux-image-$kver/$dtb_name" || die "dtc cannot read $dtb_name"
  python3 "$files/dual-image.py" "$tmp/evb.dts" "$tmp/dual.dts" || die "the flash layout failed"
  qemu-arm -L "$root" "$root/usr/bin/dtc" -q -I dts -O dtb -o "$guest.tmp/$dtb_name" "$tmp/dual.dts" ||
    die "dtc cannot write $dtb_name"
  python3 "$files/modules.py" "$files/modules" "$tmp/kernel/lib/modules/$kver" "$root/usr/lib/modules/$kver" >/dev/null
  qemu-arm -0 depmod -L "$root" "$root/usr/bin/kmod" -b "$root" "$kver" ||
    die "depmod failed"

  # Python compiles its modules once here, not in every emulated process.
  local pyver="" p
  for p in "$root"/usr/bin/python3.*; do
    if [[ $p =~ /python3\.[0-9]+$ ]]; then pyver=$(basename "$p"); fi
  done
  if [ "$(python3 -c 'import sys; print("python%d.%d" % sys.version_info[:2])')" = "$pyver" ]; then
    python3 -m compileall -q -j 8 --invalidation-mode unchecked-hash -s "$root" -p / \
      "$root/usr/lib/$pyver" "$root/usr/lib/python3/dist-packages" >/dev/null || true
  fi

  mkdir -p "$root"/{etc,root,opt,proc,sys,dev,run,tmp,var/tmp,mnt}
  printf 'root:x:0:0:root:/root:/bin/bash\nnobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n' >"$root/etc/passwd"
  printf 'root:x:0:\nnogroup:x:65534:\n' >"$root/etc/group"
  printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n127.0.1.1\tbmc\n' >"$root/etc/hosts"
  echo bmc >"$root/etc/hostname"
  ln -sfn /proc/self/mounts "$root/etc/mtab"
  ln -sfn /run "$root/var/run"
  (cd "$root" && find . -print0 | LC_ALL=C sort -z | cpio -o -0 -H newc -R 0:0 --quiet) |
    cat >"$guest.tmp/base.cpio"
  printf '%s\n' "$kver" >"$guest.tmp/kernel-release"
  rm -rf "$guest"
  mv "$guest.tmp" "$guest"
  rm -rf "$tmp"
  trap - EXIT
}

# cpio entries for PATH's parent folders (relative to /), which the kernel's
# initramfs unpacker does not make by itself.
parents() {
  local p=$1 acc=""
  local IFS=/
  # shellcheck disable=SC2086
  set -- $p
  while [ $# -gt 1 ]; do
    acc=${acc:+$acc/}$1
    printf '%s\0' "$acc"
    shift
  done
}

pad4() {
  local size
  size=$(stat -c %s "$1")
  truncate -s $(((size + 3) / 4 * 4)) "$1"
}

# A flash chip's backing file, made erased when missing; QEMU reads the
# chip's size from it, so a shorter one is refused here. Prints the path
# as QEMU's -drive option takes it (a comma doubled).
flash_file() { # path MiB
  local size=$(($2 * 1024 * 1024))
  if [ ! -e "$1" ]; then
    mkdir -p "$(dirname "$1")" || die "cannot make the folder of $1"
    if ! head -c $size /dev/zero | tr '\0' '\377' >"$1.tmp" || ! mv "$1.tmp" "$1"; then
      die "cannot make the flash file $1"
    fi
  fi
  [ -f "$1" ] || die "the flash file $1 is not a regular file"
  [ "$(stat -c %s "$1")" -ge $size ] || die "the flash file $1 is smaller than the chip's $2 MiB"
  printf '%s\n' "${1//,/,,}"
}

run() {
  local shares=() skips=() timeout=900 install="" console=0 bmc_flash="" bios_flash=""
  while [ $# -gt 0 ]; do
    case $1 in
      --share) [ $# -ge 2 ] || usage; shares+=("$(realpath -e "$2")") || die "no folder $2"; shift 2 ;;
      --skip) [ $# -ge 2 ] || usage; skips+=("$(realpath -m "$2")"); shift 2 ;;
      --timeout) [ $# -ge 2 ] || usage; timeout=$2; shift 2 ;;
      --install) [ $# -ge 2 ] || usage; install=$2; shift 2 ;;
      --bmc-flash) [ $# -ge 2 ] || usage; bmc_flash=$(realpath -m "$2"); shift 2 ;;
      --bios-flash) [ $# -ge 2 ] || usage; bios_flash=$(realpath -m "$2"); shift 2 ;;
      --console) console=1; shift ;;
      --) shift; break ;;
      *) usage ;;
    esac
  done
  [ $# -ge 1 ] || usage
  [[ $timeout =~ ^[0-9]+$ ]] || die "--timeout takes seconds"
  local s
  for s in "${shares[@]}"; do
    [ -d "$s" ] || die "--share takes a folder: $s"
    case $s/ in
      / | /proc/* | /sys/* | /dev/* | /run/*) die "the guest's own $s cannot be shared" ;;
    esac
    case $s in *$'\n'*) die "a shared folder's name holds a line end" ;; esac
  done
  command -v qemu-system-arm >/dev/null || die "qemu-system-arm is not installed"
  prepare

  if [ -z "$install" ]; then
    install=$src/build/bmc-qemu
    if [ ! -f "$install/build.ninja" ]; then
      (cd "$src" && cmake --preset bmc-qemu >/dev/null && cmake --build --preset bmc-qemu >/dev/null) ||
        die "building the bmc-qemu preset failed"
    fi
  fi
  local work
  work=$(mktemp -d "${TMPDIR:-/tmp}/bmc-qemu.XXXXXX")
  # shellcheck disable=SC2064
  trap "rm -rf '$work'" EXIT
  mkdir -p "$work/layer/bmc-qemu" "$work/result"

  cmake --install "$install" --prefix "$work/layer/opt/orvix" >/dev/null ||
    die "cmake --install $install failed"
  cp "$files/init" "$work/layer/init"
  chmod 755 "$work/layer/init"
  {
    printf 'BMC_EPOCH=%s\n' "$(date +%s)"
    printf 'BMC_CWD=%q\n' ""
  } >"$work/layer/bmc-qemu/run.conf"
  for s in "${shares[@]}"; do
    case $PWD/ in "$s"/*) printf 'BMC_CWD=%q\n' "$PWD" >>"$work/layer/bmc-qemu/run.conf" ;; esac
  done
  printf '%q ' "$@" >"$work/layer/bmc-qemu/cmd.sh"
  echo >>"$work/layer/bmc-qemu/cmd.sh"
  : >"$work/layer/bmc-qemu/shares"
  local t nested
  for s in "${shares[@]}"; do
    nested=0
    for t in "${shares[@]}"; do
      case $s in "$t"/*) nested=1 ;; esac
    done
    [ $nested = 1 ] || printf '%s\n' "${s#/}" >>"$work/layer/bmc-qemu/shares"
  done

  # The initramfs: the cached root, then this run's layer, then the shares.
  # Each archive starts 4-byte aligned, or the kernel takes it for a
  # compressed one.
  local initrd=$work/initrd
  cp "$guest/base.cpio" "$initrd"
  pad4 "$initrd"
  (cd "$work/layer" && find . -print0 | cpio -o -0 -H newc -R 0:0 --quiet) >>"$initrd"
  pad4 "$initrd"
  if [ ${#shares[@]} -gt 0 ]; then
    local prune=()
    for t in "${skips[@]}"; do
      prune+=(-path "${t#/}" -prune -o)
    done
    (
      cd /
      for s in "${shares[@]}"; do
        parents "${s#/}"
        find "${s#/}" "${prune[@]}" -print0
      done | cpio -o -0 -H newc -R 0:0 --quiet
    ) >>"$initrd" || die "packing the shared folders failed"
  fi

  # The result card: a marker the guest looks for, then its tar archive.
  # QEMU takes SD cards whose size is a power of two.
  local card=$work/result.img
  truncate -s 4G "$card"
  printf 'ORVIX-BMC-OUT' | dd of="$card" conv=notrunc status=none

  local log=$work/console.log tailer=""
  : >"$log"
  if [ $console = 1 ]; then
    tail -f "$log" >&2 &
    tailer=$!
  fi
  # The flash chips: the FMC's (unit 0; 128 MiB, two BMC images) and
  # SPI1's (unit 1, 64 MiB).
  bmc_flash=$(flash_file "${bmc_flash:-$work/bmc-flash.img}" 128)
  bios_flash=$(flash_file "${bios_flash:-$work/bios-flash.img}" 64)
  local rc=0
  timeout --kill-after=10 "$timeout" qemu-system-arm -M ast2600-evb,fmc-model=mx66l1g45g -m 2G -smp 2 \
    -kernel "$guest/vmlinuz" -dtb "$guest/$dtb_name" -initrd "$initrd" \
    -append "console=ttyS4,115200n8 ${ORVIX_BMC_KERNEL_ARGS:-quiet} panic=-1 rdinit=/init" \
    -drive "file=$card,if=sd,format=raw,index=2" \
    -drive "file=$bmc_flash,if=mtd,format=raw,unit=0" \
    -drive "file=$bios_flash,if=mtd,format=raw,unit=1" \
    -nic none -display none -monitor none -parallel none \
    -serial "file:$log" -no-reboot </dev/null >"$work/qemu.log" 2>&1 || rc=$?
  if [ -n "$tailer" ]; then
    sleep 0.2
    kill "$tailer" 2>/dev/null || true
    wait "$tailer" 2>/dev/null || true
  fi
  if [ $rc = 124 ] || [ $rc = 137 ]; then
    echo "bmc-qemu: the guest was stopped at its time limit of $timeout s (--timeout); the last console lines:" >&2
    tail -n 20 "$log" >&2
    exit 124
  fi
  if [ $rc != 0 ]; then
    cat "$work/qemu.log" >&2
    die "qemu-system-arm failed (status $rc)"
  fi
  tar -x --no-same-owner -f "$card" -C "$work/result" 2>/dev/null || true
  local res=$work/result/run/bmc-result
  if [ ! -f "$res/status" ]; then
    echo "bmc-qemu: the guest ended without a result; the last console lines:" >&2
    tail -n 20 "$log" >&2
    exit 125
  fi
  for s in "${shares[@]}"; do
    if [ -d "$work/result/${s#/}" ]; then
      cp -a --no-preserve=ownership "$work/result/${s#/}/." "$s/"
    fi
  done
  cat "$res/stdout"
  cat "$res/stderr" >&2
  exit "$(cat "$res/status")"
}

case ${1:-} in
  prepare)
    prepare
    echo "$guest"
    ;;
  run)
    shift
    run "$@"
    ;;
  *) usage ;;
esac
