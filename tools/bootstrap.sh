#!/usr/bin/env bash
# Installs what the build, the tests and the package scripts (git for the
# commit's date and its clones, readelf of binutils) need from Debian's
# packages, when it is missing, and clang-format 14, which holds the sources'
# layout (tools/check_format.sh). Safe to run again: it does nothing once everything is there.
# `tools/bootstrap.sh windows` also installs what the Windows build needs:
# MinGW-w64 (the cross-compiler), GoogleTest's source and Wine for its tests.
set -euo pipefail

packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev time python3 git binutils clang-format-14 btrfs-progs xfsprogs)
if [ "${1:-}" = "windows" ]; then
  packages+=(g++-mingw-w64-x86-64-posix googletest wine wine64)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
