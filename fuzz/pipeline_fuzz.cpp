// Fuzzes the run's own path from the data file to the report's footer
// (ProcessDataFile, app/run.cpp): the reading, the checks and their texts,
// the refusal of unsolvable data, the computation stages, the report. The
// console is recorded and dropped; the report goes to memory, with room for
// the longest report there is. Faults and orderly ends are trapped and thrown
// back here, so one input never ends the fuzzer.
//
// What no data file may cause is a finding (the harness traps): a fault other
// than an unreadable number or an arithmetic fault of the solver (a write
// fault would mean a report longer than the longest one), and a report that
// stands in its place without its last byte, the stamp's ".".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/run.h"
#include "base/real.h"
#include "base/shutdown.h"
#include "console/console.h"
#include "console/console_testing.h"
#include "model/model.h"
#include "model/reader.h"
#include "report/report.h"
#include "report/report_testing.h"
#include "testsupport/end_trap.h"

namespace {

char reportBytes[LongestReportBytes];

void DropColour(int) {}
void DropText(std::string_view) {}
void NoKey() {}
constexpr ConsoleRecorder Dropped{DropColour, DropText, NoKey};

// The ends that data alone can bring about.
bool DataMayEndThisWay(int fault) {
  switch (fault) {
    case FaultInvalidInput:
    case FaultDivisionByZero:
    case FaultFloatOverflow:
    case FaultInvalidFloat:
    case FaultIntegerOverflow:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ScopedEndTrap trap;
  SetExtendedPrecision();
  SetConsoleRecorderForTest(&Dropped);
  SetReportMemorySinkForTest(reportBytes, sizeof reportBytes);
  ResetModel();
  OpenInputDataMemory(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.dat");
  try {
    if (ProcessDataFile() == DataFileOutcome::ReportInPlace &&
        (ReportMemoryLength() == 0 || reportBytes[ReportMemoryLength() - 1] != '.')) {
      __builtin_trap();
    }
  } catch (const RunEnded& end) {
    if (!DataMayEndThisWay(end.fault)) __builtin_trap();
  }
  CloseInputDataFile();
  if (ReportFileOpen) CloseReport();
  SetConsoleRecorderForTest(nullptr);
  return 0;
}
