// Writing the whole report of a full-capacity truss to memory.

#include <benchmark/benchmark.h>

#include <vector>

#include "model/model.h"
#include "report/report.h"
#include "report/report_testing.h"
#include "solver/reactions.h"
#include "solver/sweep.h"
#include "testsupport/truss_fixture.h"

namespace {

void BM_WriteFullReport(benchmark::State& state) {
  SetExtendedPrecision();
  LoadStrip(MaxNodes);
  ProjectTitle.Assign("Striscia di 9999 nodi");
  const Table<Real, MaxNodes> loadsX = NodeTable.PX;
  const Table<Real, MaxNodes> loadsY = NodeTable.PY;
  ComputeReactions();
  ApplyReactions();
  JointSweep();
  // The input section shows the loads as read, the results those of the solve.
  NodeTable.PX = loadsX;
  NodeTable.PY = loadsY;
  std::vector<char> sink(8 << 20);
  SetReportMemorySinkForTest(sink.data(), sink.size());
  for (auto _ : state) {
    CreateReport();
    WriteReportHeader();
    WriteInputSection();
    WriteReactionBlock();
    WriteBarTable();
    WriteReportFooter();
    CloseReport();
    benchmark::DoNotOptimize(sink.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(ReportMemoryLength()));
  SetReportMemorySinkForTest(nullptr, 0);
}
BENCHMARK(BM_WriteFullReport)->Unit(benchmark::kMicrosecond);

}  // namespace
