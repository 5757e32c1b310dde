#include "solver/arithmetic_flags.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfenv>
#include <string>

#include "base/shutdown.h"
#include "testsupport/end_trap.h"

namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// The flags themselves, raised by hand. Which stage of the run faults on what
// data, and the names the stages give, are tested with the one sequence of
// the stages (app/results_test.cpp).
TEST(CheckArithmeticFlags, FaultCodeOfTheRaisedFlags) {
  const struct {
    const char* name;
    int raised;
    int code;  // 0: no fault
  } cases[] = {
      {"none", 0, 0},
      {"underflow and inexact", FE_UNDERFLOW | FE_INEXACT, 0},
      {"overflow", FE_OVERFLOW, FaultFloatOverflow},
      {"division by zero", FE_DIVBYZERO, FaultDivisionByZero},
      {"invalid", FE_INVALID, FaultInvalidFloat},
      // Overflow first, then division by zero, then invalid.
      {"all three", FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID, FaultFloatOverflow},
      {"overflow and invalid", FE_OVERFLOW | FE_INVALID, FaultFloatOverflow},
      {"division by zero and invalid", FE_DIVBYZERO | FE_INVALID, FaultDivisionByZero},
  };
  ScopedEndTrap trap;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearArithmeticFlags();
    if (c.raised != 0) std::feraiseexcept(c.raised);
    int fault = 0;
    try {
      CheckArithmeticFlags("prova");
    } catch (const RunEnded& end) {
      EXPECT_EQ(end.status, FaultExitStatus);
      fault = end.fault;
    }
    EXPECT_EQ(fault, c.code);
  }
  ClearArithmeticFlags();
}

TEST(CheckArithmeticFlags, FlagsRaisedBeforeTheClearDoNotCount) {
  std::feraiseexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO);
  ClearArithmeticFlags();
  CheckArithmeticFlags("prova");  // returns
}

TEST(CheckArithmeticFlags, TheFaultNamesTheStage) {
  EXPECT_EXIT(
      {
        ClearArithmeticFlags();
        std::feraiseexcept(FE_OVERFLOW);
        CheckArithmeticFlags("sforzi");
      },
      ExitedWithCode(FaultExitStatus), HasSubstr("205 (Floating point overflow): fase: sforzi"));
}

// The detail is built in a fixed buffer: a stage name that does not fit is
// cut to the 122 characters after "fase: ".
TEST(CheckArithmeticFlags, ALongStageNameIsCut) {
  const std::string kept(122, 'a');
  EXPECT_EXIT(
      {
        ClearArithmeticFlags();
        std::feraiseexcept(FE_INVALID);
        CheckArithmeticFlags(kept + "zzz");
      },
      ExitedWithCode(FaultExitStatus), HasSubstr("fase: " + kept + "\r\n"));
}

}  // namespace
