#!/usr/bin/env bash
# Runs each libFuzzer harness for a bounded time (default 60 s each) from its
# seed corpus: the committed seeds, the regressions, the examples and the
# end-to-end data files. A crash leaves its input in build/fuzz/artifacts and
# fails the run; copy it into fuzz/regressions/<harness>/ to keep it as a test.
#   tools/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target pipeline_fuzz line_editor_fuzz
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
status=0
for h in pipeline line_editor; do
  corpus=$(mktemp -d)
  cp -r fuzz/seeds/$h/. fuzz/regressions/$h/. "$corpus"/ 2>/dev/null || true
  if [ "$h" = pipeline ]; then
    find examples e2e -type f \( -name '*.dat' -o -name '*.txt' \) -size -64k -exec cp {} "$corpus"/ \; 2>/dev/null || true
    fuzz/make_long_seed.sh > "$corpus"/striscia_numeri_lunghi.dat
  fi
  echo "== fuzzing $h for ${seconds}s"
  # The pipeline's inputs may be as long as one at the node capacity with
  # long numbers, and its mutations use the data file's own tokens.
  options=()
  if [ "$h" = pipeline ]; then
    options=(-max_len=524288 -dict=fuzz/pipeline.dict)
  fi
  if ! build/fuzz/fuzz/${h}_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 "${options[@]}" \
        -artifact_prefix="$artifacts/$h-" -print_final_stats=1 "$corpus" > "$artifacts/$h.log" 2>&1; then
    status=1
    echo "fuzz: $h found a failure:"; tail -n 40 "$artifacts/$h.log"
  else
    grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)' "$artifacts/$h.log" || true
  fi
  rm -rf "$corpus"
done
exit $status
