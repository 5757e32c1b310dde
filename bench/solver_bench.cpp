// The whole solve of a full-capacity truss (reactions, sweep and residual)
// and the refusal of unsolvable data that runs before it.

#include <benchmark/benchmark.h>

#include "model/model.h"
#include "solver/reactions.h"
#include "solver/solvable.h"
#include "solver/sweep.h"
#include "testsupport/truss_fixture.h"

namespace {

void BM_SolveFullStrip(benchmark::State& state) {
  SetExtendedPrecision();
  LoadStrip(MaxNodes);
  // The solve works in place: each pass starts again from the loads as read.
  const Table<Real, MaxNodes> loadsX = NodeTable.PX;
  const Table<Real, MaxNodes> loadsY = NodeTable.PY;
  for (auto _ : state) {
    state.PauseTiming();
    NodeTable.PX = loadsX;
    NodeTable.PY = loadsY;
    state.ResumeTiming();
    ComputeReactions();
    ApplyReactions();
    JointSweep();
    ComputeResidualSum();
    benchmark::DoNotOptimize(ResidualSum);
  }
  state.SetItemsProcessed(state.iterations() * MaxNodes);
}
BENCHMARK(BM_SolveFullStrip)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The refusal of unsolvable data on a full-capacity strip that passes it:
// every bar length and every node's determinant.
void BM_FindUnsolvableData(benchmark::State& state) {
  SetExtendedPrecision();
  LoadStrip(MaxNodes);
  for (auto _ : state) benchmark::DoNotOptimize(FindUnsolvableData());
  state.SetItemsProcessed(state.iterations() * MaxNodes);
}
BENCHMARK(BM_FindUnsolvableData)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The rounding of every result to thousandths, over the bar forces of a
// solved full-capacity strip.
void BM_RoundToThousandth(benchmark::State& state) {
  SetExtendedPrecision();
  LoadStrip(MaxNodes);
  ComputeReactions();
  ApplyReactions();
  JointSweep();
  int bar = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(RoundToThousandth(BarForceTable[bar]));
    bar = bar == BarCount ? 1 : bar + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoundToThousandth);

}  // namespace
