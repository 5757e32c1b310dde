#!/usr/bin/env bash
# Processor time of whole runs: the real binary on a 9999-node strip (option
# ALL, keys piped, the old report replaced, as bench/floor.sh runs it) against
# the durable floor, and optionally against a second build of the program (a
# yardstick), in turn, run by run. Each run is started afresh by perf stat with
# its own keys (standard input opened anew on the answers file), and perf
# counts from the exec of the program on: no shell start is in the count.
# Prints, for each, the median task-clock and the median page faults.
#   bench/task_clock.sh [path/to/calbonestrivadumpel] [runs] [path/to/yardstick]
# durable_floor is looked for in bench/ of the program's build folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=${1:-build/release/calbonestrivadumpel}
runs=${2:-30}
yardstick=${3:-}
command -v perf > /dev/null || { echo "task_clock: perf is missing (Debian: apt-get install linux-perf)" >&2; exit 1; }
[ -x "$program" ] || { echo "task_clock: no program at $program (build the release preset first)" >&2; exit 1; }
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
program=$(absolute "$program")
build=$(dirname "$program")
floor=$build/bench/durable_floor
[ -x "$floor" ] || { echo "task_clock: no durable floor at $floor" >&2; exit 1; }
if [ -n "$yardstick" ]; then
  [ -x "$yardstick" ] || { echo "task_clock: no yardstick at $yardstick" >&2; exit 1; }
  yardstick=$(absolute "$yardstick")
fi

work=$(mktemp -d "$build/task_clock.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
case "$(df -PT . | awk 'NR == 2 { print $2 }') $(stat -f -c %T .)" in
  *tmpfs* | *ramfs*) echo "task_clock: $work is on a memory file system, not on a disk" >&2; exit 1 ;;
esac
"$here/make_strip.sh" 9999 > strip.dat
printf 'strip.dat\n\n' > answers

# One counted run: "task-clock in ms,page faults" of the command alone.
counted() {
  perf stat -x, -e task-clock,page-faults -o stat.txt -- "$@" < answers > console.out 2> console.err \
    || { echo "task_clock: $1 failed" >&2; cat console.err >&2; exit 1; }
  awk -F, '$3 == "task-clock" { t = $1 } $3 == "page-faults" { f = $1 } END { print t "," f }' stat.txt
}
"$program" < answers > console.out
grep -q 'VERIFICATO' console.out || { echo "task_clock: unexpected console output" >&2; exit 1; }
cp Relazione.csv report.bytes
cp Relazione.csv floor.csv
for ((i = 0; i < 3; i++)); do counted "$program" > /dev/null; counted "$floor" strip.dat report.bytes floor.csv > /dev/null; done

program_runs=() floor_runs=() yardstick_runs=()
for ((i = 0; i < runs; i++)); do
  program_runs+=("$(counted "$program")")
  floor_runs+=("$(counted "$floor" strip.dat report.bytes floor.csv)")
  if [ -n "$yardstick" ]; then yardstick_runs+=("$(counted "$yardstick")"); fi
done
column_median() {
  local field=$1
  shift
  printf '%s\n' "$@" | cut -d, -f"$field" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}
show() {
  local name=$1
  shift
  printf '%-22s task-clock %s ms, page faults %s\n' "$name:" "$(column_median 1 "$@")" "$(column_median 2 "$@")"
}
echo "runs:                  $runs each, in turn (load $(cut -d' ' -f1-3 /proc/loadavg))"
show "program" "${program_runs[@]}"
show "durable floor" "${floor_runs[@]}"
if [ -n "$yardstick" ]; then show "yardstick" "${yardstick_runs[@]}"; fi
