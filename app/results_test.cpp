#include "app/results.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfenv>
#include <string>
#include <vector>

#include "base/real.h"
#include "base/shutdown.h"
#include "model/model.h"
#include "report/report.h"
#include "report/report_testing.h"
#include "solver/sweep.h"
#include "testsupport/console_capture.h"
#include "testsupport/truss_fixture.h"

namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// Each test writes into an open report held in memory.
class Results : public ::testing::Test {
 protected:
  void SetUp() override {
    SetExtendedPrecision();
    sink_.assign(1 << 16, '\0');
    SetReportMemorySinkForTest(sink_.data(), sink_.size());
  }
  void TearDown() override {
    if (ReportFileOpen) CloseReport();
    SetReportMemorySinkForTest(nullptr, 0);
  }
  std::string Bytes() const { return std::string(sink_.data(), ReportMemoryLength()); }

  std::vector<char> sink_;
};

// Pinned values: tools/exact_reference.py, run as `python3 tools/exact_reference.py`.
TEST_F(Results, ReturnsTheRoundedResidualAndWritesOnlyTheReport) {
  const struct {
    const char* name;
    void (*load)();
    Real residualSum, rounded;
  } cases[] = {
      {"three nodes", LoadThreeNodeTruss, 0, 0},
      // The five-node example with loads of the order of 10^16: the residual
      // sum is 2^-9, which rounds to 0.002 (twice the extended thousandth).
      {"five nodes, loads of 10^16",
       [] {
         LoadTruss({{0, 0, 0, 0}, {1.5L, 2, 3e15L, -12e15L}, {3, 0, 0, 0}, {4.5L, 2, 0, -12e15L}, {6, 0, 0, 0}}, 1, 5);
       },
       0x1p-9L, 0x1.0624dd2f1a9fbe76p-9L},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.load();
    CreateReport();
    ConsoleCapture console;
    const Real rounded = ComputeAndWriteResults();
    EXPECT_EQ(ResidualSum, c.residualSum);
    EXPECT_EQ(rounded, c.rounded);
    EXPECT_EQ(console.Transcript(), "");
    WriteReportFooter();  // the bytes reach the memory at the footer's end
    CloseReport();
    const std::string bytes = Bytes();
    EXPECT_THAT(bytes, HasSubstr("=========== RISULTATI DEL CALCOLO ==========="));
    EXPECT_THAT(bytes, HasSubstr("ASTA Nodo-Nodo;SFORZO NELL'ASTA"));
  }
}

// The flags are cleared first: ones raised before the results do not count.
TEST_F(Results, FlagsRaisedBeforehandDoNotCount) {
  LoadFiveNodeTruss();
  CreateReport();
  std::feraiseexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO);
  ComputeAndWriteResults();  // returns
}

// Every stage that data can make fail names itself in the fault. The
// application of the reactions cannot overflow once their rounding has passed,
// and neither can the rounding of a residual sum whose squares were finite:
// those two checks only guard.
TEST_F(Results, AFaultNamesTheStageWhereTheArithmeticFailed) {
  const struct {
    const char* name;
    void (*load)();
    const char* fault;
  } cases[] = {
      // The moment of a load far from the hinge overflows.
      {"reactions",
       [] {
         LoadTruss({{0, 0, 0, 0}, {1e3000L, 1, 0, -1e3000L}, {2, 0, 0, 0}}, 1, 3);
       },
       "205 (Floating point overflow): fase: calcolo delle reazioni vincolari"},
      // The three-node example with its load scaled by 2^16372: the reactions
      // of 5 * 2^16372 are finite, a thousand times them is not.
      {"reaction block",
       [] {
         LoadThreeNodeTruss();
         NodeTable.PY[2] = NodeTable.PY[2] * 0x1p16372L;
       },
       "205 (Floating point overflow): fase: arrotondamento delle reazioni vincolari"},
      // Unchecked data (the refusal was bypassed): two supports at the same x
      // leave no lever arm to divide by.
      {"reactions, supports at the same x",
       [] {
         LoadTruss({{0, 0, 0, 0}, {1, 1, 0, -1}, {0, 2, 0, 0}}, 3, 1);
       },
       "200 (Division by zero): fase: calcolo delle reazioni vincolari"},
      // dx * dx overflows in the sweep; the reactions are still finite.
      {"sweep",
       [] {
         LoadTruss({{0, 0, 0, 0}, {1e4900L, 1e4900L, 0, -10}, {2e4900L, 0, 0, 0}}, 1, 3);
       },
       "205 (Floating point overflow): fase: calcolo degli sforzi nelle aste"},
      // Unchecked data: a bar of zero length divides 0 by 0.
      {"sweep, zero-length bar",
       [] {
         LoadTruss({{0, 0, 0, 0}, {0, 0, 0, -1}, {1, 1, 0, 0}}, 1, 3);
       },
       "207 (Invalid floating point operation): fase: calcolo degli sforzi nelle aste"},
      // A bar too short to compute: its length underflows to zero and its
      // cosine divides a nonzero dx by it.
      {"sweep, too short a bar",
       [] {
         LoadTruss({{0, 0, 0, 0}, {1e-2500L, 0, 0, -1}}, 1, 2);
       },
       "200 (Division by zero): fase: calcolo degli sforzi nelle aste"},
      // The residuals of the five-node example scaled by 2^13000 are finite,
      // their squares are not.
      {"residual sum",
       [] {
         LoadFiveNodeTruss();
         for (int i = 1; i <= 5; ++i) {
           NodeTable.PX[i] = NodeTable.PX[i] * 0x1p13000L;
           NodeTable.PY[i] = NodeTable.PY[i] * 0x1p13000L;
         }
       },
       "205 (Floating point overflow): fase: somma delle forze residue nei nodi"},
      // The three-node example with a load of -12.5 * 2^16371: the reactions
      // of 6.25 * 2^16371 round to a finite value, the bars of about
      // 8.839 * 2^16371 do not, and every residual is exactly zero (pinned by
      // tools/exact_reference.py, run as `python3 tools/exact_reference.py`;
      // a power-of-two scale changes no rounding).
      {"bar table",
       [] {
         LoadTruss({{0, 0, 0, 0}, {2, 2, 0, -12.5L * 0x1p16371L}, {4, 0, 0, 0}}, 1, 3);
       },
       "205 (Floating point overflow): fase: arrotondamento degli sforzi nelle aste"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.load();
    EXPECT_EXIT(
        {
          CreateReport();
          ComputeAndWriteResults();
        },
        ExitedWithCode(FaultExitStatus), HasSubstr(c.fault));
  }
}

}  // namespace
