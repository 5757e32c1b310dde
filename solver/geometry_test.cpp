/*
 * Tests the refusal of unsolvable trusses and the arithmetic checks behind it, mostly through
 * tables of small models. A row's `load` fills the shared model, so it has to run before the
 * function under test. Verdicts are compared field by field, while refusal texts are read from a
 * child process, because a refusal ends the run. The flag checks are driven by the real solver
 * stages, and a counter of passed checks tells where a fault came. The truss with coordinates of
 * 1e4900 links the two halves: the geometry test expects it to pass, the sweep's check to fault on
 * it.
 */
#include "solver/geometry.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cfenv>
#include <limits>
#include <string>

#include "base/real.h"
#include "base/shutdown.h"
#include "model/model.h"
#include "solver/reactions.h"
#include "solver/sweep.h"
#include "solver/truss_fixture.h"

namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

constexpr Real Inf = std::numeric_limits<Real>::infinity();
constexpr Real NaN = std::numeric_limits<Real>::quiet_NaN();

// In the LoadTruss calls a node is X, Y, PX, PY, and the two numbers at the end are the positions
// of hinge and roller. Positions count from 1, so a 0 in `expected` means that the fault names no
// such node.
struct GeometryCase {
  const char* name;
  void (*load)();
  GeometryVerdict expected;
};

const GeometryCase geometryCases[] = {
    {"FiveNodesAreSolvable", LoadFiveNodeTruss, {GeometryFault::None, 0, 0, 0, {}}},
    {"TwoNodesAreSolvable", LoadTwoNodeTruss, {GeometryFault::None, 0, 0, 0, {}}},
    {"OneNodeHasBothSupports",
     [] {
       LoadTruss({{0, 0, 0, -1}}, 1, 1);
     },
     {GeometryFault::SupportsSameX, 1, 1, 0, {}}},
    {"SupportsOnOneNode",
     [] {
       LoadTruss({{0, 0, 0, 0}, {1, 1, 0, -1}, {2, 0, 0, 0}}, 2, 2);
     },
     {GeometryFault::SupportsSameX, 2, 2, 0, {}}},
    {"SupportsAtTheSameX",
     [] {
       // Hinge 3 and roller 1 differ in Y (2 and 0), but only X counts. The verdict names the
       // hinge first, although its position is the higher one.
       LoadTruss({{0, 0, 0, 0}, {1, 1, 0, -1}, {0, 2, 0, 0}}, 3, 1);
     },
     {GeometryFault::SupportsSameX, 3, 1, 0, {}}},
    {"FirstTwoNodesCoincide",
     [] {
       // Nodes 1, 2 and 3 also lie on one line, so this row pins that a zero length is named ahead
       // of the alignment.
       LoadTruss({{0, 0, 0, 0}, {0, 0, 0, -1}, {2, 2, 0, 0}, {4, 0, 0, 0}}, 1, 4);
     },
     {GeometryFault::ZeroLengthBar, 1, 2, 0, {}}},
    {"NodeOnTheNodeAfterNext",
     [] {
       // Bars also run to the node after next: 2 - 4 is a bar, and both its ends are at (2, 2).
       // Node 1 has two sound bars and raises nothing before it.
       LoadTruss({{0, 0, 0, 0}, {2, 2, 0, -1}, {4, 0, 0, 0}, {2, 2, 0, 0}, {6, 0, 0, 0}}, 1, 5);
     },
     {GeometryFault::ZeroLengthBar, 2, 4, 0, {}}},
    // Two later nodes at one place put three nodes on one line first.
    {"LaterNodesCoincide",
     [] {
       // Bar 2 - 3 has zero length, but node 1 is met earlier, and its two bars both end at (2,
       // 2).
       LoadTruss({{0, 0, 0, 0}, {2, 2, 0, -1}, {2, 2, 0, 0}, {4, 0, 0, 0}}, 1, 4);
     },
     {GeometryFault::AlignedBars, 1, 2, 3, {}}},
    // The nodes differ, but dx * dx underflows to zero: the last bar's length
    // is zero as the sweep computes it.
    {"LengthUnderflowsToZero",
     [] {
       // The square of 1e-2500 is 1e-5000, below the smallest extended value of about 3.6e-4951.
       // The supports still differ in X, so that refusal does not come first.
       LoadTruss({{0, 0, 0, 0}, {1e-2500L, 0, 0, -1}}, 1, 2);
     },
     {GeometryFault::ZeroLengthBar, 1, 2, 0, {}}},
    {"ThreeNodesOnALine",
     [] {
       // The bar to node 3 is exactly twice the bar to node 2. A factor of two changes no
       // rounding, so both have the same cosines and Det is exactly zero.
       LoadTruss({{0, 0, 0, 0}, {1, 1, 0, -1}, {2, 2, 0, 0}, {3, 0, 0, 0}}, 1, 4);
     },
     {GeometryFault::AlignedBars, 1, 2, 3, {}}},
    {"LaterNodesOnALine",
     [] {
       // Node 1 passes, with bars along (1, 1) and (2, 0); nodes 2, 3 and 4 then go down one line,
       // a step of (1, -1) each.
       LoadTruss({{0, 0, 0, 0}, {1, 1, 0, -1}, {2, 0, 0, 0}, {3, -1, 0, 0}, {5, 0, 0, 0}}, 1, 5);
     },
     {GeometryFault::AlignedBars, 2, 3, 4, {}}},
    {"InfiniteX",
     [] {
       LoadTruss({{0, 0, 0, 0}, {Inf, 1, 0, -1}, {2, 0, 0, 0}}, 1, 3);
     },
     {GeometryFault::NotFinite, 2, 0, 0, "X"}},
    {"NaNLoad",
     [] {
       // The last value of the last node: a scan that stopped short would miss it.
       LoadTruss({{0, 0, 0, 0}, {1, 1, 0, -1}, {2, 0, 0, NaN}}, 1, 3);
     },
     {GeometryFault::NotFinite, 3, 0, 0, "PY"}},
    {"NotFiniteBeforeSupports",
     [] {
       // Nodes 1 and 3 coincide, so the supports share their X as well; the value that is not
       // finite has to be named before that.
       LoadTruss({{0, 0, 0, 0}, {1, 1, -Inf, -1}, {0, 0, 0, 0}}, 1, 3);
     },
     {GeometryFault::NotFinite, 2, 0, 0, "PX"}},
    // An overflowing length is no refusal: the arithmetic check reports it.
    {"OverflowIsLeftToTheArithmeticCheck",
     [] {
       // The square of 1e4900 would be 1e9800, past the extended maximum of about 1.19e4932.
       LoadTruss({{0, 0, 0, 0}, {1e4900L, 1e4900L, 0, -10}, {2e4900L, 0, 0, 0}}, 1, 3);
     },
     {GeometryFault::None, 0, 0, 0, {}}},
};

TEST(FindUnsolvableData, RefusesWhatTheSolverWouldDivideByZero) {
  for (const GeometryCase& c : geometryCases) {
    SCOPED_TRACE(c.name);
    c.load();
    const GeometryVerdict verdict = FindUnsolvableData();
    EXPECT_EQ(verdict.fault, c.expected.fault);
    // A None verdict names no nodes, so there is nothing more to compare.
    if (verdict.fault == GeometryFault::None) continue;
    EXPECT_EQ(verdict.node, c.expected.node);
    EXPECT_EQ(verdict.other, c.expected.other);
    EXPECT_EQ(verdict.third, c.expected.third);
    EXPECT_EQ(verdict.column, c.expected.column);
  }
}

// Pins that Det is compared with zero exactly, without a tolerance: 2^-62 is the distance between
// neighbouring extended values from 2 to 4, the smallest shift node 3 can be given upwards.
TEST(FindUnsolvableData, NearlyAlignedNodesPass) {
  // Node 3 a rounding step off the line: Det is tiny but not zero.
  LoadTruss({{0, 0, 0, 0}, {1, 1, 0, -1}, {2, 2 + 0x1p-62L, 0, 0}, {3, 0, 0, 0}}, 1, 4);
  EXPECT_EQ(FindUnsolvableData().fault, GeometryFault::None);
}

// In a death test: the console text goes to standard error, where the
// matcher sees it, and the key wait meets the end of input.
void RefuseWithConsoleOnStderr() {
  // Only the child process of EXPECT_EXIT has its descriptors changed; the test runner keeps its
  // own.
  const int devNull = ::open("/dev/null", O_RDONLY);
  ::dup2(devNull, STDIN_FILENO);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  CheckSolvableData();
}

// `lines` holds just the part that differs from fault to fault; the test appends the common
// ending.
struct RefusalCase {
  const char* name;
  void (*load)();
  const char* lines;
};

const RefusalCase refusalCases[] = {
    {"SupportsOnOneNode",
     [] {
       LoadTruss({{0, 0, 0, -1}}, 1, 1);
     },
     " ERRORE - Cerniera (nodo 1) e appoggio (nodo 1) hanno la stessa coordinata X:\r\n"
     " le reazioni vincolari non si possono calcolare.\r\n"},
    {"ZeroLengthBar",
     [] {
       LoadTruss({{0, 0, 0, 0}, {2, 2, 0, -1}, {4, 0, 0, 0}, {2, 2, 0, 0}, {6, 0, 0, 0}}, 1, 5);
     },
     " ERRORE - L'asta 2 - 4 ha lunghezza nulla (i nodi 2 e 4 coincidono):\r\n"
     " gli sforzi nelle aste non si possono calcolare.\r\n"},
    {"AlignedBars",
     [] {
       LoadTruss({{0, 0, 0, 0}, {1, 1, 0, -1}, {2, 2, 0, 0}, {3, 0, 0, 0}}, 1, 4);
     },
     " ERRORE - Le aste 1 - 2 e 1 - 3 hanno la stessa direzione\r\n"
     " (nodi 1, 2 e 3 allineati): gli sforzi nelle aste non si possono calcolare.\r\n"},
    {"NotFinite",
     [] {
       LoadTruss({{0, 0, 0, 0}, {1, 1, 0, -1}, {2, 0, 0, NaN}}, 1, 3);
     },
     " ERRORE - Il valore di PY del nodo 3 non e' un numero finito (Inf o NaN):\r\n"
     " il calcolo della struttura non si puo' eseguire.\r\n"},
};

TEST(CheckSolvableData, RefusalNamesTheNodesAndEndsInOrder) {
  for (const RefusalCase& c : refusalCases) {
    SCOPED_TRACE(c.name);
    c.load();
    const std::string expected = std::string(c.lines) +
                                 " Correggere il file dei dati di input e riavviare il programma.\r\n"
                                 "\r\n"
                                 " Premi INVIO per chiudere il programma.";
    // The expected status is 0, not FaultExitStatus: a refusal is an orderly end of the run.
    EXPECT_EXIT(RefuseWithConsoleOnStderr(), ExitedWithCode(0), HasSubstr(expected));
  }
}

TEST(CheckSolvableData, SolvableDataPassSilently) {
  LoadFiveNodeTruss();
  ::testing::internal::CaptureStdout();
  CheckSolvableData();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// The solver stages as the run calls them, each followed by its flag test.
constexpr const char* StageNames[] = {"reazioni", "applicazione", "sforzi", "residuo"};
// Outlives the exception that leaves SolveWithFlagChecks, so a handler can read it. It equals the
// index of the faulting stage: a fault in the sweep leaves 2, after the checks of stages 0 and 1.
int stagesPassed = 0;

// Leaves out the report's writing and rounding, so no report has to be open.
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

struct EndCaught {
  int status;
  int code;
};
// As the end trap it throws where the process would end, so that one test can go through every row
// in the same process.
[[noreturn]] void ThrowEnd(int status, int code) { throw EndCaught{status, code}; }

struct ArithmeticCase {
  const char* name;
  void (*load)();
  // An index into StageNames, 0 to 3.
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
       // The moment is about 1e3000 times 1e3000, or 1e6000, past the extended maximum.
       LoadTruss({{0, 0, 0, 0}, {1e3000L, 1, 0, -1e3000L}, {2, 0, 0, 0}}, 1, 3);
     },
     0, FaultFloatOverflow},
    // Unchecked data (the refusal was bypassed): the divisions set the flags.
    {"SupportsAtTheSameX",
     [] {
       // The load at node 2 has a moment of nonzero size about the hinge, and nonzero over zero
       // raises division by zero, not invalid.
       LoadTruss({{0, 0, 0, 0}, {1, 1, 0, -1}, {0, 2, 0, 0}}, 3, 1);
     },
     0, FaultDivisionByZero},
    {"ZeroLengthBar",
     [] {
       // Here dx is zero like the length, and 0 / 0 raises invalid instead of division by zero.
       LoadTruss({{0, 0, 0, 0}, {0, 0, 0, -1}, {1, 1, 0, 0}}, 1, 3);
     },
     2, FaultInvalidFloat},
    // The five-node example with its loads scaled by 2^13000: every force
    // scales exactly, and the residuals of 2^12940 are finite but their
    // squares are not.
    {"ResidualOverflows",
     [] {
       // Squaring 2^12940 gives 2^25880, while extended values end below 2^16384.
       LoadFiveNodeTruss();
       for (int i = 1; i <= 5; ++i) {
         NodeTable.PX[i] = NodeTable.PX[i] * 0x1p13000L;
         NodeTable.PY[i] = NodeTable.PY[i] * 0x1p13000L;
       }
     },
     3, FaultFloatOverflow},
};

TEST(CheckArithmeticFlags, FaultsAtTheStageWhereTheArithmeticFailed) {
  SetEndTrap(ThrowEnd);
  for (const ArithmeticCase& c : arithmeticCases) {
    SCOPED_TRACE(c.name);
    c.load();
    try {
      SolveWithFlagChecks();
      // Reached only when all four checks have returned.
      ADD_FAILURE() << "no fault";
    } catch (const EndCaught& end) {
      EXPECT_EQ(end.status, FaultExitStatus);
      EXPECT_EQ(end.code, c.code);
      EXPECT_EQ(stagesPassed, c.stage);
    }
  }
  // The trap outlasts this test unless removed, and the test below that expects a real exit would
  // get an exception instead.
  SetEndTrap(nullptr);
}

TEST(CheckArithmeticFlags, SoundDataPassEveryStage) {
  LoadFiveNodeTruss();
  SolveWithFlagChecks();
  EXPECT_EQ(stagesPassed, 4);
}

TEST(CheckArithmeticFlags, FlagsRaisedBeforeTheClearDoNotCount) {
  LoadFiveNodeTruss();
  // Raised before SolveWithFlagChecks, whose clear has to drop them; left standing, they would
  // make the first check fault with stagesPassed at 0.
  std::feraiseexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO);
  SolveWithFlagChecks();
  EXPECT_EQ(stagesPassed, 4);
}

TEST(CheckArithmeticFlags, OverflowIsARunTimeFaultNamingTheStage) {
  // No trap is set here, so the process really ends. The child's standard error shows the fault's
  // text, which EndCaught does not carry.
  LoadTruss({{0, 0, 0, 0}, {1e4900L, 1e4900L, 0, -10}, {2e4900L, 0, 0, 0}}, 1, 3);
  EXPECT_EXIT(SolveWithFlagChecks(), ExitedWithCode(FaultExitStatus),
              HasSubstr("205 (Floating point overflow): fase: sforzi"));
}

}  // namespace
