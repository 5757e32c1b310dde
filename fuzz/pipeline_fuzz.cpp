// Fuzzes the whole in-memory pipeline: reader -> check -> refusal of
// unsolvable data -> the run's computation stages -> report (to memory).
// Faults and orderly ends are trapped and thrown back here, so one input never
// ends the fuzzer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/check.h"
#include "model/model.h"
#include "model/reader.h"
#include "report/report.h"
#include "report/results.h"
#include "solver/solvable.h"
#include "solver/sweep.h"
#include "testsupport/end_trap.h"

namespace {

void Pipeline(std::string_view bytes) {
  OpenInputDataMemory(bytes, "fuzz.dat");
  if (!ReadDataHeader()) return;
  ReadNodeRecords();
  ReadSupportsAndOption();
  CloseInputDataFile();
  if (!InputDataPass()) return;
  const ReportKind kind = EffectiveOption();
  if (kind != ReportKind::INP && FindUnsolvableData().fault != UnsolvableFault::None) return;
  CreateReport();
  WriteReportHeader();
  if (kind != ReportKind::RES) WriteInputSection();
  if (kind != ReportKind::INP) {
    (void)ComputeAndWriteResults();
    (void)EquilibriumVerified();
  }
  WriteReportFooter();
  CloseReport();
}

// The largest report: a 9999-node input section, 19995 bar lines and the frame.
char reportBytes[4 << 20];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ScopedEndTrap trap;
  SetReportMemorySinkForTest(reportBytes, sizeof reportBytes);
  ResetModel();
  try {
    Pipeline(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const RunEnded&) {
  }
  CloseInputDataFile();
  if (ReportFileOpen) CloseReport();
  return 0;
}
