#!/usr/bin/env bash
# Installs what the build, the tests and the package scripts (git for the
# commit's date and its clones, readelf of binutils) need from Debian's
# packages, when it is missing, and clang-format 14, which holds the sources'
# layout (tools/check_format.sh). Safe to run again: it does nothing once everything is there.
# As root it installs them with apt-get, as another user through sudo; without
# sudo it names what is missing and the command to install it, and ends with
# status 2.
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
[ ${#missing[@]} -gt 0 ] || exit 0
# Root installs; another user installs through sudo where there is one; where
# there is none, the one line says what is missing and the command that a root
# shell types to install it, and the script ends with status 2.
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
else
  echo "bootstrap: missing Debian packages ${missing[*]}; install them as root with: apt-get install ${missing[*]}" >&2
  exit 2
fi
echo "bootstrap: installing ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
