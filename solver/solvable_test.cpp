#include "solver/solvable.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/real.h"
#include "model/model.h"
#include "testsupport/console_capture.h"
#include "testsupport/truss_fixture.h"

namespace {

constexpr Real Inf = std::numeric_limits<Real>::infinity();
constexpr Real NaN = std::numeric_limits<Real>::quiet_NaN();

struct SolvableCase {
  const char* name;
  void (*load)();
  UnsolvableVerdict expected;
};

const SolvableCase solvableCases[] = {
    {"FiveNodesAreSolvable", LoadFiveNodeTruss, {UnsolvableFault::None, 0, 0, 0, {}}},
    {"TwoNodesAreSolvable", LoadTwoNodeTruss, {UnsolvableFault::None, 0, 0, 0, {}}},
    {"OneNodeHasBothSupports",
     [] {
       LoadTruss({{0, 0, 0, -1}}, 1, 1);
     },
     {UnsolvableFault::SupportsSameX, 1, 1, 0, {}}},
    {"SupportsOnOneNode",
     [] {
       LoadTruss({{0, 0, 0, 0}, {1, 1, 0, -1}, {2, 0, 0, 0}}, 2, 2);
     },
     {UnsolvableFault::SupportsSameX, 2, 2, 0, {}}},
    {"SupportsAtTheSameX",
     [] {
       LoadTruss({{0, 0, 0, 0}, {1, 1, 0, -1}, {0, 2, 0, 0}}, 3, 1);
     },
     {UnsolvableFault::SupportsSameX, 3, 1, 0, {}}},
    {"FirstTwoNodesCoincide",
     [] {
       LoadTruss({{0, 0, 0, 0}, {0, 0, 0, -1}, {2, 2, 0, 0}, {4, 0, 0, 0}}, 1, 4);
     },
     {UnsolvableFault::ZeroLengthBar, 1, 2, 0, {}}},
    {"NodeOnTheNodeAfterNext",
     [] {
       LoadTruss({{0, 0, 0, 0}, {2, 2, 0, -1}, {4, 0, 0, 0}, {2, 2, 0, 0}, {6, 0, 0, 0}}, 1, 5);
     },
     {UnsolvableFault::ZeroLengthBar, 2, 4, 0, {}}},
    // Two later nodes at one place put three nodes on one line first.
    {"LaterNodesCoincide",
     [] {
       LoadTruss({{0, 0, 0, 0}, {2, 2, 0, -1}, {2, 2, 0, 0}, {4, 0, 0, 0}}, 1, 4);
     },
     {UnsolvableFault::AlignedBars, 1, 2, 3, {}}},
    // The nodes differ, but dx * dx underflows to zero: the last bar's length
    // is zero as the sweep computes it, and the bar is too short, not null.
    {"LengthUnderflowsToZero",
     [] {
       LoadTruss({{0, 0, 0, 0}, {1e-2500L, 0, 0, -1}}, 1, 2);
     },
     {UnsolvableFault::TooShortBar, 1, 2, 0, {}}},
    // The bar 1-3 differs in Y by the smallest subnormal, 2^-16445.
    {"SubnormalDifferenceInY",
     [] {
       LoadTruss({{0, 0, 0, 0}, {1, 1, 0, -1}, {0, 0x1p-16445L, 0, 0}, {2, 0, 0, 0}}, 1, 4);
     },
     {UnsolvableFault::TooShortBar, 1, 3, 0, {}}},
    // Both differences of the bar 1-3 are tiny and nonzero.
    {"BothDifferencesUnderflow",
     [] {
       LoadTruss({{1e-3000L, -1e-3000L, 0, 0}, {3, 4, 0, -1}, {2e-3000L, -2e-3000L, 0, 0}, {6, 0, 0, 0}}, 1, 4);
     },
     {UnsolvableFault::TooShortBar, 1, 3, 0, {}}},
    // The squared length of the bar 1-2 is subnormal, not zero: its length
    // would keep only a few bits, and every force divided by it would be wrong.
    {"SquaredLengthSubnormal",
     [] {
       LoadTruss({{0, 0, 0, 0}, {0x1p-8200L, 0, 0, -1}}, 1, 2);
     },
     {UnsolvableFault::TooShortBar, 1, 2, 0, {}}},
    // The shortest bar whose squared length, 2^-16382, is still normal.
    {"SquaredLengthSmallestNormal",
     [] {
       LoadTruss({{0, 0, 0, 0}, {0x1p-8191L, 0, 0, -1}}, 1, 2);
     },
     {UnsolvableFault::None, 0, 0, 0, {}}},
    // Equal tiny coordinates: the differences are zero, the nodes coincide.
    {"EqualTinyCoordinatesCoincide",
     [] {
       LoadTruss({{1e-3000L, 1e-3000L, 0, 0}, {1e-3000L, 1e-3000L, 0, -1}, {4, 0, 0, 0}}, 1, 3);
     },
     {UnsolvableFault::ZeroLengthBar, 1, 2, 0, {}}},
    {"ThreeNodesOnALine",
     [] {
       LoadTruss({{0, 0, 0, 0}, {1, 1, 0, -1}, {2, 2, 0, 0}, {3, 0, 0, 0}}, 1, 4);
     },
     {UnsolvableFault::AlignedBars, 1, 2, 3, {}}},
    {"LaterNodesOnALine",
     [] {
       LoadTruss({{0, 0, 0, 0}, {1, 1, 0, -1}, {2, 0, 0, 0}, {3, -1, 0, 0}, {5, 0, 0, 0}}, 1, 5);
     },
     {UnsolvableFault::AlignedBars, 2, 3, 4, {}}},
    {"InfiniteX",
     [] {
       LoadTruss({{0, 0, 0, 0}, {Inf, 1, 0, -1}, {2, 0, 0, 0}}, 1, 3);
     },
     {UnsolvableFault::NotFinite, 2, 0, 0, "X"}},
    {"NaNLoad",
     [] {
       LoadTruss({{0, 0, 0, 0}, {1, 1, 0, -1}, {2, 0, 0, NaN}}, 1, 3);
     },
     {UnsolvableFault::NotFinite, 3, 0, 0, "PY"}},
    {"NotFiniteBeforeSupports",
     [] {
       LoadTruss({{0, 0, 0, 0}, {1, 1, -Inf, -1}, {0, 0, 0, 0}}, 1, 3);
     },
     {UnsolvableFault::NotFinite, 2, 0, 0, "PX"}},
    // An overflowing length is no refusal: the arithmetic check reports it.
    {"OverflowIsLeftToTheArithmeticCheck",
     [] {
       LoadTruss({{0, 0, 0, 0}, {1e4900L, 1e4900L, 0, -10}, {2e4900L, 0, 0, 0}}, 1, 3);
     },
     {UnsolvableFault::None, 0, 0, 0, {}}},
};

TEST(FindUnsolvableData, RefusesWhatTheSolverWouldDivideByZero) {
  for (const SolvableCase& c : solvableCases) {
    SCOPED_TRACE(c.name);
    c.load();
    const UnsolvableVerdict verdict = FindUnsolvableData();
    EXPECT_EQ(verdict.fault, c.expected.fault);
    if (verdict.fault == UnsolvableFault::None) continue;
    EXPECT_EQ(verdict.node, c.expected.node);
    EXPECT_EQ(verdict.other, c.expected.other);
    EXPECT_EQ(verdict.third, c.expected.third);
    EXPECT_EQ(verdict.column, c.expected.column);
  }
}

TEST(FindUnsolvableData, NearlyAlignedNodesPass) {
  // Node 3 a rounding step off the line: Det is tiny but not zero.
  LoadTruss({{0, 0, 0, 0}, {1, 1, 0, -1}, {2, 2 + 0x1p-62L, 0, 0}, {3, 0, 0, 0}}, 1, 4);
  EXPECT_EQ(FindUnsolvableData().fault, UnsolvableFault::None);
}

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
    {"TooShortBar",
     [] {
       LoadTruss({{0, 0, 0, 0}, {1e-2500L, 0, 0, -1}}, 1, 2);
     },
     " ERRORE - L'asta 1 - 2 e' troppo corta (i nodi 1 e 2 quasi coincidono):\r\n"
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

TEST(CheckSolvableData, RefusalNamesTheNodesAndFails) {
  for (const RefusalCase& c : refusalCases) {
    SCOPED_TRACE(c.name);
    c.load();
    ConsoleCapture console;
    EXPECT_FALSE(CheckSolvableData());
    // Light magenta, the two lines, the common request to correct the file.
    EXPECT_EQ(console.Transcript(), std::string("[13]") + c.lines +
                                        " Correggere il file dei dati di input e riavviare il programma.\r\n"
                                        "\r\n");
  }
}

TEST(CheckSolvableData, SolvableDataPassSilently) {
  LoadFiveNodeTruss();
  ConsoleCapture console;
  EXPECT_TRUE(CheckSolvableData());
  EXPECT_EQ(console.Transcript(), "");
}

}  // namespace
