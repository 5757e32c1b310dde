#!/usr/bin/env bash
# Line coverage of the unit tests, by gcov: builds the coverage preset (GCC
# with --coverage, no optimisation), runs the tests afresh, prints the line
# coverage of every source file of the program and, for the exact number code,
# the lines that no test ran and the lines of which a part (a branch) never ran.
#
#   tools/coverage.sh                 the unit tests: every test but the end-to-end ones
#   tools/coverage.sh -R HardCases    any ctest arguments instead: only the tests that match
#   tools/coverage.sh -R .            every test, the end-to-end ones too (the run sequence)
#
# Counts are written when a test process exits normally: code that runs only
# inside a death test's child (which ends by _exit, as the fault path does)
# counts as never run.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/coverage
# The files whose unrun lines are listed line by line (those that exist).
detailed=(numbers/digits_exact.cpp numbers/format.cpp numbers/digits.cpp model/reader.cpp numbers/convert.cpp)

cmake --preset coverage >/dev/null
cmake --build --preset coverage -j4
find "$build" -name '*.gcda' -delete
if [ $# -eq 0 ]; then set -- -LE e2e; fi
ctest --preset coverage "$@"

# One gcov listing per object of the program's libraries and main (tests and
# test support left out); each listing's part for its own source file is kept.
listing=$(mktemp)
trap 'rm -f "$listing"' EXIT
while IFS= read -r notes; do
  gcov -t -s "$PWD" -r "$notes" 2>/dev/null |
    awk -v want="${notes##*/}" '
      /^ *-: *0:Source:/ { sub(/^ *-: *0:Source:/, ""); file = $0; n = split(file, part, "/");
                           keep = (part[n] ".gcno" == want); next }
      keep { print file "\t" $0 }'
done < <(find "$build" -name '*.cpp.gcno' \( -path '*/calbone_*.dir/*' -o -path '*/calbonestrivadumpel.dir/*' \) \
  ! -name '*_test.cpp.gcno' ! -path '*/calbone_testsupport.dir/*' | sort) >"$listing"

echo
echo "== Line coverage (lines run / lines with code)"
awk -F'\t' '
  { split($2, f, ":"); count = f[1]; gsub(/ /, "", count) }
  count == "-" { next }
  { lines[$1]++; if (count != "#####" && count != "=====") run[$1]++ }
  END { for (file in lines) printf "%s\t%d\t%d\n", file, run[file], lines[file] }' "$listing" |
  sort | awk -F'\t' '
    { printf "%6.1f%%  %5d / %-5d  %s\n", 100 * $2 / $3, $2, $3, $1; run += $2; lines += $3 }
    END { printf "%6.1f%%  %5d / %-5d  %s\n", 100 * run / lines, run, lines, "all of them" }'

for file in "${detailed[@]}"; do
  [ -f "$file" ] || continue
  echo
  echo "== $file: never run"
  awk -F'\t' -v file="$file" '$1 == file { split($2, f, ":"); c = f[1]; gsub(/ /, "", c);
    if (c == "#####" || c == "=====") { line = $2; sub(/^[^:]*: */, "", line); print "  " line } }' "$listing"
  echo "== $file: run, with a part never run"
  awk -F'\t' -v file="$file" '$1 == file { split($2, f, ":"); c = f[1]; gsub(/ /, "", c);
    if (c ~ /^[0-9]+\*$/) { line = $2; sub(/^[^:]*: */, "", line); print "  " line } }' "$listing"
done
