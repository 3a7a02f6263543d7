#!/usr/bin/env bash
# Installs, as Debian packages, whatever the build is missing.
#   setup.sh          what the native build and its tests need
#   setup.sh windows  that, and the cross compilers and Wine for the Windows build and its tests
#   setup.sh bench    that of the native build, and what the benchmark uses: GNU time, npm (for a
#                     real node_modules), mkfs.ext4, mkfs.xfs, mkfs.btrfs, bindfs and the mount
#                     tools
set -euo pipefail

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

packages=(cmake ninja-build g++ googletest libgtest-dev dpkg-dev groff-base man-db time)
if [ "${1:-}" = windows ]; then
  packages+=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 wine32:i386 binutils-mingw-w64-i686)
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
fi
if [ "${1:-}" = bench ]; then
  packages+=(e2fsprogs xfsprogs btrfs-progs bindfs util-linux mount)
  # A Node.js that came with the machine has its own npm; Debian's is installed only without one.
  command -v npm >/dev/null || packages+=(npm)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ "${#missing[@]}" -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}" >/dev/null
