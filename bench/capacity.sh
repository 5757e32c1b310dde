#!/usr/bin/env bash
# The capacity run: the real binary on a 9999-node data file, option ALL, input
# piped, timed side by side with copying the same data file (cp) in the same
# run. Prints the medians, their ratio and the peak resident memory.
#   bench/capacity.sh [path/to/calbonestrivadumpel] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$(dirname "${1:-build/release/calbonestrivadumpel}")" && pwd)/$(basename "${1:-build/release/calbonestrivadumpel}")
runs=${2:-31}
[ -x "$bin" ] || { echo "capacity: no binary at $bin (build the release preset first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$here/make_strip.sh" 9999 > strip.dat
printf 'strip.dat\n\n' > answers

# Microsecond stamps straight from the shell, no subshell in the timed span.
program=() copy=()
for ((i = 0; i < runs; i++)); do
  t0=${EPOCHREALTIME/./}
  cp strip.dat copy.dat
  t1=${EPOCHREALTIME/./}
  "$bin" < answers > console.out 2> console.err || { echo "capacity: the program failed" >&2; cat console.err >&2; exit 1; }
  t2=${EPOCHREALTIME/./}
  copy+=($((t1 - t0))); program+=($((t2 - t1)))
done
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
mp=$(median "${program[@]}"); mc=$(median "${copy[@]}")
peak_kib=$(/usr/bin/time -f '%M' "$bin" < answers 2>&1 >/dev/null | tail -n 1)

grep -q 'VERIFICATO' console.out || { echo "capacity: unexpected console output" >&2; exit 1; }
echo "data file:            $(wc -c < strip.dat) bytes, report $(wc -c < Relazione.csv) bytes"
echo "runs:                 $runs"
echo "median program run:   ${mp} us"
echo "median copy (cp):     ${mc} us"
awk -v p="$mp" -v c="$mc" 'BEGIN { printf "ratio program / cp:   %.2f (target <= 5)\n", p / c }'
awk -v k="$peak_kib" 'BEGIN { printf "peak resident memory: %.2f MiB (target <= 8)\n", k / 1024 }'
