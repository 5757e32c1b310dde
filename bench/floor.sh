#!/usr/bin/env bash
# The whole program against the durable floor: the real binary on a 9999-node
# strip (option ALL, keys piped, the old report replaced) and durable_floor,
# which only reads the data file and writes the same report bytes durably
# (new file locked, synced, renamed over the old report, folder synced). The
# two run in turn, pair by pair (the order swapped every pair), in a folder on
# the disk under the build folder, never on a memory file system. Prints the
# file system, both medians and the median of the pairs' ratios (the target:
# at most 1.5, the median of three runs of 41 pairs on a machine whose load is
# below 1).
#   bench/floor.sh [path/to/calbonestrivadumpel] [pairs]
# durable_floor is looked for in bench/ of the program's build folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=${1:-build/release/calbonestrivadumpel}
pairs=${2:-41}
[ -x "$program" ] || { echo "floor: no program at $program (build the release preset first)" >&2; exit 1; }
build=$(cd "$(dirname "$program")" && pwd)
program=$build/$(basename "$program")
floor=$build/bench/durable_floor
[ -x "$floor" ] || { echo "floor: no durable floor at $floor (cmake --build --preset release --target durable_floor)" >&2; exit 1; }

work=$(mktemp -d "$build/floor.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
read -r fs_source fs_type fs_mount < <(df -PT . | awk 'NR == 2 { print $1, $2, $7 }')
case "$fs_type $(stat -f -c %T .)" in
  *tmpfs* | *ramfs*) echo "floor: $work is on $fs_type, not on a disk" >&2; exit 1 ;;
esac

"$here/make_strip.sh" 9999 > strip.dat
printf 'strip.dat\n\n' > answers
run_program() {
  "$program" < answers > console.out 2> console.err || { echo "floor: the program failed" >&2; cat console.err >&2; exit 1; }
}
run_floor() { "$floor" strip.dat report.bytes floor.csv; }

# One run of each makes the old reports (and warms the caches); the floor
# writes the bytes of the program's report.
run_program
grep -q 'VERIFICATO' console.out || { echo "floor: unexpected console output" >&2; exit 1; }
cp Relazione.csv report.bytes
cp Relazione.csv floor.csv
for ((i = 0; i < 3; i++)); do run_program; run_floor; done

# Microsecond stamps straight from the shell, no subshell in the timed span.
times_program=() times_floor=() ratios=()
for ((i = 0; i < pairs; i++)); do
  if ((i % 2 == 0)); then
    t0=${EPOCHREALTIME/./}; run_program; t1=${EPOCHREALTIME/./}
    run_floor; t2=${EPOCHREALTIME/./}
    p=$((t1 - t0)) f=$((t2 - t1))
  else
    t0=${EPOCHREALTIME/./}; run_floor; t1=${EPOCHREALTIME/./}
    run_program; t2=${EPOCHREALTIME/./}
    f=$((t1 - t0)) p=$((t2 - t1))
  fi
  times_program+=("$p"); times_floor+=("$f")
  ratios+=("$(awk -v p="$p" -v f="$f" 'BEGIN { printf "%.4f", p / f }')")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

cmp -s <(sed '$d' Relazione.csv) <(sed '$d' report.bytes) || { echo "floor: the report changed between runs" >&2; exit 1; }
echo "file system:          $fs_type on $fs_source (mounted on $fs_mount), folder $work"
echo "data file:            $(wc -c < strip.dat) bytes, report $(wc -c < Relazione.csv) bytes"
echo "pairs:                $pairs"
echo "median program run:   $(median "${times_program[@]}") us"
echo "median durable floor: $(median "${times_floor[@]}") us"
echo "median ratio:         $(median "${ratios[@]}") (program / floor, pair by pair; target <= 1.5)"
