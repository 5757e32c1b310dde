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
# The files whose unrun lines are listed line by line (those that exist): the
# exact number code of numbers/ (the conversions of Real to text and back, with
# their inline paths in headers) and the reader of the data file.
detailed=(numbers/real_bits.h numbers/real_bits.cpp numbers/digits_short.h numbers/digits_exact.cpp
  numbers/multiword.cpp numbers/format.h numbers/format.cpp numbers/fixed_form.h numbers/field_form.h
  numbers/cut_form.h numbers/short_form.h numbers/held_form.cpp numbers/scientific_form.h
  numbers/integer_token.cpp numbers/real_token.h numbers/convert_fast.h numbers/plain_decimal.h
  numbers/scaled_power_of_ten.h numbers/convert.cpp numbers/convert_reference.cpp model/reader.cpp)

cmake --preset coverage >/dev/null
cmake --build --preset coverage -j4
find "$build" -name '*.gcda' -delete
if [ $# -eq 0 ]; then set -- -LE e2e; fi
ctest --preset coverage "$@"

# One gcov listing per object; each listing's part for its own source file is
# kept for the objects of the program's libraries and main (tests and test
# support left out), and its parts for the tree's headers. The inline code of
# a header runs in every object that includes it, and the link keeps one copy
# of each inline function, that of any object, a test's too: a header's line
# counts as run when any object ran it, as run with a part never run when no
# object ran all of it, and a header is listed when the program includes it.
listing=$(mktemp)
trap 'rm -f "$listing"' EXIT
while IFS= read -r notes; do
  case "$notes" in
    *_test.cpp.gcno | */calbone_testsupport.dir/*) program=0 ;;
    */calbone_*.dir/* | */calbonestrivadumpel.dir/*) program=1 ;;
    *) program=0 ;;
  esac
  gcov -t -s "$PWD" -r "$notes" 2>/dev/null |
    awk -v want="${notes##*/}" -v program=$program '
      /^ *-: *0:Source:/ { sub(/^ *-: *0:Source:/, ""); file = $0; n = split(file, part, "/");
                           keep = (program && part[n] ".gcno" == want) || file ~ /\.h$/; next }
      keep { print program "\t" file "\t" $0 }'
done < <(find "$build" -name '*.cpp.gcno' | sort) |
  awk -F'\t' '
    { if ($1) listed[$2] = 1
      line = $3; c = substr(line, 1, index(line, ":") - 1); gsub(/ /, "", c); line = substr(line, index(line, ":") + 1)
      number = substr(line, 1, index(line, ":") - 1) + 0; text = substr(line, index(line, ":") + 1)
      if (number == 0) next
      key = $2 SUBSEP number
      if (!(key in seen)) { seen[key] = 1; order[++count] = key; name[key] = $2; at[key] = number; body[key] = text }
      if (c == "-") next
      code[key] = 1
      if (c == "#####" || c == "=====") next
      runs[key] += c + 0
      if (c !~ /\*$/) whole[key] = 1 }
    END { for (i = 1; i <= count; i++) { key = order[i]; if (!(name[key] in listed)) continue
            mark = !(key in code) ? "-" : runs[key] == 0 ? "#####" : runs[key] ((key in whole) ? "" : "*")
            printf "%s\t%9s:%5d:%s\n", name[key], mark, at[key], body[key] } }' |
  sort -t"$(printf '\t')" -k1,1 -s >"$listing"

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
