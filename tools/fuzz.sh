#!/usr/bin/env bash
# Runs each libFuzzer harness for a bounded time (default 60 s each) from its
# seed corpus: the committed seeds, the regressions, the examples and the
# end-to-end data files. A crash leaves its input in build/fuzz/artifacts and
# fails the run; copy it into fuzz/regressions/<harness>/ to keep it as a test.
#   tools/fuzz.sh [seconds]
#
# The pipeline's time is split in two runs. Most of it goes to inputs of up to
# 4 KiB, where the harness runs tens of thousands of times a second and finds
# the reader's and the checks' paths; a fifth of it (at least 5 s) goes to the
# long seed (the node capacity with numbers of some 245 digits, 365 kB) with
# inputs of up to 512 KiB, for the edges that only length reaches (the
# reader's blocks, the longest tokens, the report's buffers), at a few hundred
# runs a second. Each run says how many inputs it ran, and how fast.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target pipeline_fuzz line_editor_fuzz
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
ShortLength=4096
LongLength=524288
status=0

# fuzz <harness> <run's name> <what it runs> <seconds> <corpus folder> [libFuzzer options...]
fuzz() {
  local h=$1 name=$2 label=$3 time=$4 corpus=$5
  shift 5
  local log="$artifacts/$h-$name.log"
  echo "== fuzzing $h ($label) for ${time}s"
  if ! build/fuzz/fuzz/${h}_fuzz -max_total_time="$time" -timeout=10 -rss_limit_mb=4096 "$@" \
        -artifact_prefix="$artifacts/$h-$name-" -print_final_stats=1 "$corpus" > "$log" 2>&1; then
    status=1
    echo "fuzz: $h ($label) found a failure:"; tail -n 40 "$log"
    return
  fi
  local runs persec added coverage
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  persec=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  added=$(sed -n 's/^stat::new_units_added: *//p' "$log")
  coverage=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
  echo "$h ($label): ${runs:-?} inputs in ${time}s, ${persec:-?} executions/s, ${added:-?} new units, coverage ${coverage:-?} edges"
}

# The pipeline: the short inputs first, then the long seed.
long=$((seconds / 5))
[ "$long" -lt 5 ] && long=5
[ "$long" -gt "$seconds" ] && long=$seconds
short=$((seconds - long))
shortCorpus=$(mktemp -d)
longCorpus=$(mktemp -d)
trap 'rm -rf "$shortCorpus" "$longCorpus"' EXIT
cp -r fuzz/seeds/pipeline/. fuzz/regressions/pipeline/. "$shortCorpus"/ 2>/dev/null || true
find examples e2e -type f \( -name '*.dat' -o -name '*.txt' \) -size -64k -exec cp {} "$shortCorpus"/ \; 2>/dev/null || true
# Inputs longer than the short runs take go to the long run whole (the short
# one keeps their start).
find "$shortCorpus" -type f -size +$((ShortLength / 1024))k -exec cp {} "$longCorpus"/ \;
fuzz/make_long_seed.sh > "$longCorpus"/striscia_numeri_lunghi.dat
# The mutations use the data file's own tokens.
if [ "$short" -gt 0 ]; then
  fuzz pipeline short "inputs up to 4 KiB" "$short" "$shortCorpus" -max_len=$ShortLength -dict=fuzz/pipeline.dict
fi
fuzz pipeline long "the long seed, inputs up to 512 KiB" "$long" "$longCorpus" -max_len=$LongLength \
  -dict=fuzz/pipeline.dict

editorCorpus=$(mktemp -d)
trap 'rm -rf "$shortCorpus" "$longCorpus" "$editorCorpus"' EXIT
cp -r fuzz/seeds/line_editor/. fuzz/regressions/line_editor/. "$editorCorpus"/ 2>/dev/null || true
fuzz line_editor keys "keys" "$seconds" "$editorCorpus"
exit $status
