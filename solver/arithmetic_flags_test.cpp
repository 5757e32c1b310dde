#include "solver/arithmetic_flags.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfenv>

#include "base/real.h"
#include "base/shutdown.h"
#include "model/model.h"
#include "solver/reactions.h"
#include "solver/sweep.h"
#include "solver/truss_fixture.h"
#include "testsupport/end_trap.h"

namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// The solver's own stages, each followed by its flag test, to find where
// the arithmetic fails. The run's sequence, with the report writers between
// and the stage names its faults give, is ComputeAndWriteResults
// (report/results.h).
constexpr const char* StageNames[] = {"reazioni", "applicazione", "sforzi", "residuo"};
int stagesPassed = 0;

void SolveWithFlagChecks() {
  stagesPassed = 0;
  ClearArithmeticFlags();
  ComputeReactions();
  CheckArithmeticFlags(StageNames[0]);
  ++stagesPassed;
  ApplyReactions();
  CheckArithmeticFlags(StageNames[1]);
  ++stagesPassed;
  JointSweep();
  CheckArithmeticFlags(StageNames[2]);
  ++stagesPassed;
  ComputeResidualSum();
  CheckArithmeticFlags(StageNames[3]);
  ++stagesPassed;
}

struct ArithmeticCase {
  const char* name;
  void (*load)();
  int stage;  // the stage whose check faults
  int code;
};

const ArithmeticCase arithmeticCases[] = {
    // dx * dx overflows in the sweep; the reactions are still finite.
    {"LengthOverflows",
     [] {
       LoadTruss({{0, 0, 0, 0}, {1e4900L, 1e4900L, 0, -10}, {2e4900L, 0, 0, 0}}, 1, 3);
     },
     2, FaultFloatOverflow},
    // The moment of a load far from the hinge overflows.
    {"MomentOverflows",
     [] {
       LoadTruss({{0, 0, 0, 0}, {1e3000L, 1, 0, -1e3000L}, {2, 0, 0, 0}}, 1, 3);
     },
     0, FaultFloatOverflow},
    // Unchecked data (the refusal was bypassed): the divisions set the flags.
    {"SupportsAtTheSameX",
     [] {
       LoadTruss({{0, 0, 0, 0}, {1, 1, 0, -1}, {0, 2, 0, 0}}, 3, 1);
     },
     0, FaultDivisionByZero},
    {"ZeroLengthBar",
     [] {
       LoadTruss({{0, 0, 0, 0}, {0, 0, 0, -1}, {1, 1, 0, 0}}, 1, 3);
     },
     2, FaultInvalidFloat},
    // A bar too short to compute: its cosine divides a nonzero dx by zero.
    {"TooShortBar",
     [] {
       LoadTruss({{0, 0, 0, 0}, {1e-2500L, 0, 0, -1}}, 1, 2);
     },
     2, FaultDivisionByZero},
    // The five-node example with its loads scaled by 2^13000: every force
    // scales exactly, and the residuals of 2^12940 are finite but their
    // squares are not.
    {"ResidualOverflows",
     [] {
       LoadFiveNodeTruss();
       for (int i = 1; i <= 5; ++i) {
         NodeTable.PX[i] = NodeTable.PX[i] * 0x1p13000L;
         NodeTable.PY[i] = NodeTable.PY[i] * 0x1p13000L;
       }
     },
     3, FaultFloatOverflow},
};

TEST(CheckArithmeticFlags, FaultsAtTheStageWhereTheArithmeticFailed) {
  ScopedEndTrap trap;
  for (const ArithmeticCase& c : arithmeticCases) {
    SCOPED_TRACE(c.name);
    c.load();
    try {
      SolveWithFlagChecks();
      ADD_FAILURE() << "no fault";
    } catch (const RunEnded& end) {
      EXPECT_EQ(end.status, FaultExitStatus);
      EXPECT_EQ(end.fault, c.code);
      EXPECT_EQ(stagesPassed, c.stage);
    }
  }
}

TEST(CheckArithmeticFlags, SoundDataPassEveryStage) {
  LoadFiveNodeTruss();
  SolveWithFlagChecks();
  EXPECT_EQ(stagesPassed, 4);
}

TEST(CheckArithmeticFlags, FlagsRaisedBeforeTheClearDoNotCount) {
  LoadFiveNodeTruss();
  std::feraiseexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO);
  SolveWithFlagChecks();
  EXPECT_EQ(stagesPassed, 4);
}

TEST(CheckArithmeticFlags, OverflowIsARunTimeFaultNamingTheStage) {
  LoadTruss({{0, 0, 0, 0}, {1e4900L, 1e4900L, 0, -10}, {2e4900L, 0, 0, 0}}, 1, 3);
  EXPECT_EXIT(SolveWithFlagChecks(), ExitedWithCode(FaultExitStatus),
              HasSubstr("205 (Floating point overflow): fase: sforzi"));
}

}  // namespace
