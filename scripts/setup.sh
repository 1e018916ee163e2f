#!/usr/bin/env bash
# Installs what building and testing Vontaro needs on Debian 12. Safe to run again.
set -euo pipefail
# Building, the libraries, the tests (GoogleTest; dbus-daemon for the private
# test buses), unzip (theme packages are unpacked with it) and the certificates
# the HTTPS cover search and theme gallery need; Qt's Wayland platform, on which
# the application starts in a Wayland session without X, and Qt's own
# translations of its standard dialogs; the desktop's validators of the
# installed desktop entry and metainfo, and what CPack's Debian package needs
# to read the program's library dependencies (dpkg-shlibdeps, file); clang 14
# and its libFuzzer for the fuzz targets of our readers of untrusted bytes.
# The benchmarks need
# libbenchmark-dev as well; it is not installed here.
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-svg-dev qt6-image-formats-plugins
  libqt6svgwidgets6 qt6-qpa-plugins qt6-wayland qt6-translations-l10n libgl-dev
  libtag1-dev libssl-dev libtiff-dev libwebp-dev
  libgtest-dev libgmock-dev
  clang-14 libfuzzer-14-dev
  unzip dbus-daemon ca-certificates
  desktop-file-utils appstream dpkg-dev file
)
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive

# Sets missing to those of the given packages that are not installed.
find_missing() {
  local p
  missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
}

# Installs the missing packages, reading the package lists first.
install_missing() {
  $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

find_missing "${packages[@]}"
if [ ${#missing[@]} -gt 0 ]; then
  install_missing
fi

# Installs what of the given packages is missing; where that fails, prints
# the first argument with the list and goes on.
optional() {
  local note=$1
  shift
  find_missing "$@"
  [ ${#missing[@]} -gt 0 ] || return 0
  install_missing >/dev/null 2>&1 || echo "$note (${missing[*]})."
}

# The FAT32 stage of the tests (scripts/fat32.sh): a user-mode Linux kernel
# with vfat and device-mapper modules, the FAT tools, insmod and dmsetup.
# Optional: where they can't be installed the stage says so and is skipped.
optional "FAT32 tools not installed; the FAT32 test stage will be skipped" user-mode-linux dosfstools kmod dmsetup

# Where user-mode Linux can't start (its kernel in Debian 12 dies at once on
# processors with AVX-512 or AMX), the FAT32 stage boots Debian's kernel in a
# QEMU virtual machine instead: that kernel has the 9p modules by which the
# machine sees this one's files. Optional as well.
optional "QEMU or a Debian kernel not installed; the FAT32 test stage needs user-mode Linux then" \
  qemu-system-x86 linux-image-amd64 cpio
