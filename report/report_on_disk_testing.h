#pragma once
// What the tests of the report file on disk share on every platform: reading
// and writing whole files, the temporary reports left in the working folder,
// and the reports before and after a run of the three-node example.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/shutdown.h"
#include "report/report.h"
#include "report/report_expected_testing.h"

namespace report_test {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Every name in the working folder that starts like a temporary report.
inline std::vector<std::string> TemporaryFiles() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".Relazione.csv.", 0) == 0) names.push_back(name);
  }
  return names;
}

inline const std::string PreviousReport = "the previous report\r\n";
// The three-node report with its input section.
inline const std::string NewReport = ExpectedHeader + ExpectedInput + ExpectedFooter;

// Writes the three-node report with its input section, up to its end.
inline void WriteInputReport() {
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  WriteReportFooter();
}

// In a death test: the report is written, up to its footer or whole, then the
// run ends.
inline void FaultBeforeTheFooter() {
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  RunTimeFault(FaultWriteError, "a later fault");
}
inline void CloseBeforeTheFooter() {
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  CloseReport();
  EndRun(0);
}
inline void FaultAfterTheFooter() {
  WriteInputReport();
  RunTimeFault(FaultWriteError, "a later fault");
}

// After a run that ended before or after its footer: the new report, or the
// old one as it was (none where there was none), and no temporary file.
inline void ExpectTheReportAfterTheEnd(bool newReport, bool previousExists) {
  if (newReport) {
    EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
  } else if (previousExists) {
    EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
  } else {
    EXPECT_FALSE(std::filesystem::exists("Relazione.csv"));
  }
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

}  // namespace report_test
