#!/usr/bin/env bash
# Fails when clang-tidy 14 (Debian's clang-tidy-14, installed by
# tools/bootstrap.sh) finds anything that .clang-tidy asks for in a C++ source
# of the tree or in a header of the tree it includes: every source of the
# Linux build, as the release preset's compile database compiles it, and every
# source of the Windows build, as the windows preset's compiles it for the
# MinGW-w64 target. The files are checked in parallel, one clang-tidy per
# file. Both presets are configured first (nothing is built).
#
#   tools/check_tidy.sh               the whole tree
#   tools/check_tidy.sh FILE...       only these sources (paths from the top of the tree)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
tidy=clang-tidy-14
command -v "$tidy" >/dev/null || { echo "check_tidy: $tidy is missing: run tools/bootstrap.sh" >&2; exit 2; }

cmake --preset release >/dev/null
windows_compiler=x86_64-w64-mingw32-g++-posix
command -v "$windows_compiler" >/dev/null ||
  { echo "check_tidy: $windows_compiler is missing: run tools/bootstrap.sh windows" >&2; exit 2; }
cmake --preset windows >/dev/null

# Findings in the tree's own headers count, in those of the system and of
# GoogleTest not: the folders of the tree that hold headers.
folders=$(git ls-files '*.h' | cut -d/ -f1 | sort -u | paste -sd'|')
export CHECK_TIDY_FILTER="^$root/($folders)/"
# Clang reads the Windows files for the MinGW-w64 target, but does not find
# that compiler's C++ library by itself (its folder is named 12-posix, not by
# a version): the compiler's own C++ include folders are given, in its order.
windows_includes=$("$windows_compiler" -xc++ -E -v - </dev/null 2>&1 |
  sed -n '/#include <...> search starts here:/,/End of search list./p' | grep '/c++' | sed 's/^ */--extra-arg=-isystem/')
export CHECK_TIDY_WINDOWS_ARGS="--extra-arg=--target=x86_64-w64-mingw32 $(echo $windows_includes)"

# The sources of a compile database that belong to the tree, one a line, the
# largest first (they take longest, and the small ones fill the gaps).
sources_of() {
  python3 - "$1" "$root" <<'PY'
import json, os, sys
database, root = sys.argv[1], sys.argv[2] + '/'
files = {entry['file'] for entry in json.load(open(database))}
for f in sorted(files, key=lambda f: (-os.path.getsize(f), f)):
    if f.startswith(root) and not f.startswith(root + 'build/'):
        print(f[len(root):])
PY
}
mapfile -t linux < <(sources_of build/release/compile_commands.json)
mapfile -t windows < <(sources_of build/windows/compile_commands.json)
if [ $# -gt 0 ]; then
  wanted=" $* "
  keep() { local f; for f in "$@"; do [[ $wanted == *" $f "* ]] && echo "$f"; done; }
  mapfile -t linux < <(keep "${linux[@]}")
  mapfile -t windows < <(keep "${windows[@]}")
  [ $((${#linux[@]} + ${#windows[@]})) -gt 0 ] || { echo "check_tidy: no such source in the builds: $*" >&2; exit 2; }
fi

# One file: its findings on standard output and status 1, or nothing.
check_one() {
  local database=$1 file=$2 output
  local args=()
  [ "$database" = build/windows ] && read -ra args <<<"$CHECK_TIDY_WINDOWS_ARGS"
  if ! output=$(clang-tidy-14 -p "$database" --quiet --warnings-as-errors='*' --header-filter="$CHECK_TIDY_FILTER" \
    "${args[@]}" "$file" 2>&1); then
    printf '== %s (%s)\n%s\n' "$file" "$database" "$(grep -v ' warnings\? \(and [0-9]* errors\? \)\?generated\.$' <<<"$output")"
    return 1
  fi
}
export -f check_one

jobs=$(nproc)
status=0
{
  for f in "${linux[@]}"; do printf 'build/release\0%s\0' "$f"; done
  for f in "${windows[@]}"; do printf 'build/windows\0%s\0' "$f"; done
} | xargs -0 -n2 -P"$jobs" bash -c 'check_one "$0" "$1"' || status=1
if [ $status -ne 0 ]; then
  echo "check_tidy: clang-tidy found the faults above (.clang-tidy says which checks run)" >&2
  exit 1
fi
echo "check_tidy: ${#linux[@]} Linux and ${#windows[@]} Windows sources clean"
