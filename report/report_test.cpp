#include "report/report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfenv>
#include <string>
#include <vector>

#include "base/shutdown.h"
#include "console/clock.h"
#include "console/clock_testing.h"
#include "model/check.h"
#include "model/model.h"
#include "numbers/format.h"
#include "report/report_expected_testing.h"
#include "report/report_testing.h"
#include "solver/reactions.h"
#include "solver/sweep.h"
#include "testsupport/end_trap.h"
#include "testsupport/truss_fixture.h"

namespace {

using namespace report_test;
using ::testing::HasSubstr;

// The writers in the order of the run, for one report kind, with the solver
// giving the results their values in between: the reactions before their
// block, the sweep before the bar table. (The run's compute stage, with its
// arithmetic checks, is app/results.cpp's, tested there.)
void WriteWholeReport(ReportKind kind) {
  CreateReport();
  WriteReportHeader();
  if (kind != ReportKind::RES) WriteInputSection();
  if (kind != ReportKind::INP) {
    ComputeReactions();
    WriteReactionBlock();
    ApplyReactions();
    JointSweep();
    WriteBarTable();
  }
  WriteReportFooter();
  CloseReport();
}

class ReportInMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    SetExtendedPrecision();
    SetClockSourceForTest(FakeClock);
    sink_.assign(4 << 20, '\0');
    SetReportMemorySinkForTest(sink_.data(), sink_.size());
  }
  void TearDown() override {
    SetReportMemorySinkForTest(nullptr, 0);
    SetClockSourceForTest(nullptr);
  }
  std::string Bytes() const { return std::string(sink_.data(), ReportMemoryLength()); }

  std::vector<char> sink_;
};

TEST_F(ReportInMemory, ThreeNodeExampleForEachLayout) {
  const struct {
    const char* name;
    ReportKind kind;
    std::string expected;
  } cases[] = {
      {"ALL", ReportKind::ALL, ExpectedHeader + ExpectedInput + ExpectedResults + ExpectedFooter},
      // Two empty lines before the results heading: the header's last line
      // and the results section's first.
      {"RES", ReportKind::RES, ExpectedHeader + ExpectedResults + ExpectedFooter},
      // The footer's two empty lines follow the last node line.
      {"INP", ReportKind::INP, ExpectedHeader + ExpectedInput + ExpectedFooter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadThreeNodeTruss();
    ProjectTitle.Assign("Capriata di prova");
    WriteWholeReport(c.kind);
    EXPECT_EQ(Bytes(), c.expected);
    EXPECT_FALSE(ReportFileOpen);
  }
}

TEST_F(ReportInMemory, TwoNodeBarLineAndRunningNodeIndex) {
  LoadTwoNodeTruss();
  NodeTable.NodeNumber[2] = 42;  // the first column is the position, not the number read
  WriteWholeReport(ReportKind::ALL);
  const std::string bytes = Bytes();
  EXPECT_THAT(bytes, HasSubstr("\r\n   2;    5.000;    0.000;    3.000;    0.000\r\n"));
  EXPECT_THAT(bytes, HasSubstr("\r\nASTA Nodo-Nodo;SFORZO NELL'ASTA\r\n   1 -    2;             3.000\r\n\r\n\r\n"));
  EXPECT_THAT(bytes, HasSubstr("\r\nAppoggio;Fy =;    0.000\r\n"));
}

TEST_F(ReportInMemory, EmptyTitleLeavesTheLabelAndSeparatorAlone) {
  LoadTwoNodeTruss();
  CreateReport();
  WriteReportHeader();
  WriteReportFooter();
  CloseReport();
  EXPECT_EQ(Bytes(), Lines({"CALBONESTRIVADUMPEL", "", "Progetto :;", ""}) + ExpectedFooter);
}

// The bytes leave the buffer when it is full and, all of them, at the end of
// the footer; a report closed before its footer is abandoned.
TEST_F(ReportInMemory, EveryByteIsOutAtTheEndOfTheFooter) {
  LoadThreeNodeTruss();
  ProjectTitle.Assign("Capriata di prova");
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  EXPECT_EQ(ReportMemoryLength(), 0u);
  WriteReportFooter();
  EXPECT_EQ(Bytes(), ExpectedHeader + ExpectedInput + ExpectedFooter);
  CloseReport();
  EXPECT_EQ(Bytes(), ExpectedHeader + ExpectedInput + ExpectedFooter);

  CreateReport();
  WriteReportHeader();
  CloseReport();
  EXPECT_EQ(ReportMemoryLength(), 0u);
  EXPECT_FALSE(ReportFileOpen);
}

TEST_F(ReportInMemory, MoreBytesThanTheSinkHoldsAreAWriteFault) {
  std::vector<char> small(100);
  SetReportMemorySinkForTest(small.data(), small.size());
  LoadThreeNodeTruss();
  ScopedEndTrap trap;
  CreateReport();
  WriteReportHeader();
  try {
    WriteReportFooter();
    ADD_FAILURE() << "no fault";
  } catch (const RunEnded& end) {
    EXPECT_EQ(end.status, FaultExitStatus);
    EXPECT_EQ(end.fault, FaultWriteError);
  }
  CloseReport();
}

TEST_F(ReportInMemory, RoundedValuesNeverShowNegativeZero) {
  // Every bar of an unloaded truss is zero, some of them negative zero.
  LoadTruss({{0, 0, 0, 0}, {3, 4, 0, 0}, {6, 0, 0, 0}}, 1, 3);
  WriteWholeReport(ReportKind::RES);
  EXPECT_EQ(Bytes().find("-0.000"), std::string::npos) << Bytes();
}

// Every field of the report at its longest: the node and bar capacity, the
// support nodes at four digits, every number at its longest fixed form, the
// title full, the longest day name and every other field of the stamp at
// 65535. The in-place way of the report file holds exactly that many bytes:
// this test, through the writers themselves, is what keeps the room and the
// layout in step.
std::uint16_t LongestDayName() {
  std::uint16_t longest = 0;
  for (std::uint16_t day = 1; day < 7; ++day) {
    if (WeekdayNames[day].size() > WeekdayNames[longest].size()) longest = day;
  }
  return longest;
}
PlatformTime LongestClock() { return PlatformTime{65535, 65535, 65535, LongestDayName(), 65535, 65535, 65535, 999}; }

TEST_F(ReportInMemory, TheLongestReportFillsTheRoomOfTheInPlaceWayExactly) {
  ASSERT_EQ(FormatFixed(LongestFixedValue, 9, 3).length, MaxFixedLength);
  LoadLongestNodes();
  HingeNode = MaxNodes - 1;  // both support nodes at four digits
  RollerFy = HingeFx = HingeFy = LongestFixedValue;
  BarCount = MaxBars;
  for (int k = 1; k <= BarCount; ++k) BarForceTable[k] = LongestFixedValue;
  ProjectTitle.Assign(std::string(ProjectTitle.capacity, 'T'));
  SetClockSourceForTest(LongestClock);
  // Room to spare, so that a layout grown longer than the room shows its
  // length here rather than a write fault.
  std::vector<char> sink(2 * LongestReportBytes);
  SetReportMemorySinkForTest(sink.data(), sink.size());
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  WriteReactionBlock();
  WriteBarTable();
  WriteReportFooter();
  CloseReport();
  EXPECT_EQ(ReportMemoryLength(), LongestReportBytes)
      << "the longest report changed: LongestReportBytes (report_testing.h) must be set to its length";
  EXPECT_THAT(std::string(sink.data(), ReportMemoryLength()),
              ::testing::EndsWith("  Mercoledi' 65535/65535/65535  65535:65535:65535."));
}

TEST_F(ReportInMemory, FullCapacityReportPassesThroughTheBuffer) {
  LoadStrip(MaxNodes);
  std::feclearexcept(FE_ALL_EXCEPT);
  WriteWholeReport(ReportKind::ALL);
  // The run tests these flags after the writers: sound data must leave none.
  EXPECT_EQ(std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID), 0);
  const std::string bytes = Bytes();
  EXPECT_THAT(bytes, HasSubstr("\r\n9999;29994.000;    0.000;    0.000;    0.000\r\n"));
  EXPECT_THAT(bytes, HasSubstr("\r\n9998 - 9999;"));
  EXPECT_EQ(bytes.back(), '.');
}

}  // namespace
