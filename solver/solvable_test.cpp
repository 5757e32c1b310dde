#include "solver/solvable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "base/real.h"
#include "model/model.h"
#include "solver/sweep.h"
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

namespace {

// The refusal as the sweep would meet its divisors, every one formed with the
// sweep's own operations (square roots and divisions included): what
// FindUnsolvableData must answer, however it tells it.
UnsolvableVerdict SweepsOwnVerdict() {
  const int n = NodeCount;
  for (int i = 1; i <= n; ++i) {
    if (!std::isfinite(NodeTable.X[i])) return {UnsolvableFault::NotFinite, i, 0, 0, "X"};
    if (!std::isfinite(NodeTable.Y[i])) return {UnsolvableFault::NotFinite, i, 0, 0, "Y"};
    if (!std::isfinite(NodeTable.PX[i])) return {UnsolvableFault::NotFinite, i, 0, 0, "PX"};
    if (!std::isfinite(NodeTable.PY[i])) return {UnsolvableFault::NotFinite, i, 0, 0, "PY"};
  }
  if (NodeTable.X[RollerNode] - NodeTable.X[HingeNode] == 0)
    return {UnsolvableFault::SupportsSameX, HingeNode, RollerNode, 0, {}};
  if (n < 2) return {UnsolvableFault::None, 0, 0, 0, {}};
  auto tooShort = [](const BarVector& bar, int j, int m) -> std::optional<UnsolvableVerdict> {
    const Real dxSquared = bar.dx * bar.dx;
    const Real dySquared = bar.dy * bar.dy;
    const int kind = std::fpclassify(dxSquared + dySquared);
    if (kind != FP_ZERO && kind != FP_SUBNORMAL) return std::nullopt;
    if (bar.dx == 0 && bar.dy == 0) return UnsolvableVerdict{UnsolvableFault::ZeroLengthBar, j, m, 0, {}};
    return UnsolvableVerdict{UnsolvableFault::TooShortBar, j, m, 0, {}};
  };
  for (int j = 1; j <= n - 2; ++j) {
    const BarVector near = BarVectorOf(j, j + 1);
    if (auto v = tooShort(near, j, j + 1)) return *v;
    const BarVector far = BarVectorOf(j, j + 2);
    if (auto v = tooShort(far, j, j + 2)) return *v;
    if (!std::isfinite(near.length) || !std::isfinite(far.length)) continue;
    const Real c1 = near.dx / near.length;
    const Real s1 = near.dy / near.length;
    const Real c2 = far.dx / far.length;
    const Real s2 = far.dy / far.length;
    if (NodeDeterminant(c1, s1, c2, s2) == 0) return {UnsolvableFault::AlignedBars, j, j + 1, j + 2, {}};
  }
  if (auto v = tooShort(BarVectorOf(n - 1, n), n - 1, n)) return *v;
  return {UnsolvableFault::None, 0, 0, 0, {}};
}

// Three nodes on a line or a few rounding steps off it, at every scale from
// the subnormal squares to the overflowing ones, along the axes and any
// direction, with steps along the line of powers of two (where the sweep's
// cosines come out equal) and of any length: FindUnsolvableData gives the
// sweep's own verdict, and both verdicts occur many times.
TEST(FindUnsolvableData, AgreesWithTheSweepsOwnDivisors) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr int Cases = 20000;
#else
  constexpr int Cases = 200000;
#endif
  std::mt19937_64 random(2026);
  auto between = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  auto unit = [&random]() { return static_cast<Real>(random() >> 11) * 0x1p-53L; };
  int aligned = 0;
  int passed = 0;
  for (int c = 0; c < Cases; ++c) {
    const int scale = between(0, 9) == 0 ? between(-8300, 8300) : between(-70, 70);
    const Real x1 = std::ldexp(unit() - 0.5L, scale);
    const Real y1 = std::ldexp(unit() - 0.5L, scale);
    Real dx = std::ldexp(unit() - 0.5L, scale);
    Real dy = std::ldexp(unit() - 0.5L, scale);
    if (between(0, 4) == 0) dx = 0;
    if (between(0, 4) == 0) dy = 0;
    if (between(0, 4) == 0) dy = dx;
    const Real t = between(0, 1) == 0 ? std::ldexp(1.0L, between(-3, 3)) : (unit() * 4 - 2);
    Real x3 = x1 + t * dx;
    Real y3 = y1 + t * dy;
    for (int step = between(-3, 3); step != 0; step += step > 0 ? -1 : 1) {
      if (between(0, 1) == 0) {
        x3 = std::nextafter(x3, step > 0 ? HUGE_VALL : -HUGE_VALL);
      } else {
        y3 = std::nextafter(y3, step > 0 ? HUGE_VALL : -HUGE_VALL);
      }
    }
    // Four nodes in place of the first four (LoadTruss would clear the whole model each time).
    const Real xs[] = {x1, x1 + dx, x3, x3 + 1};
    const Real ys[] = {y1, y1 + dy, y3, y3};
    for (int i = 1; i <= 4; ++i) {
      NodeTable.X[i] = xs[i - 1];
      NodeTable.Y[i] = ys[i - 1];
      NodeTable.PX[i] = 0;
      NodeTable.PY[i] = i == 2 ? -1 : 0;
    }
    NodeCount = 4;
    HingeNode = 1;
    RollerNode = 4;
    if (!std::isfinite(NodeTable.X[2]) || !std::isfinite(NodeTable.X[3]) || !std::isfinite(NodeTable.Y[3])) continue;
    const UnsolvableVerdict want = SweepsOwnVerdict();
    const UnsolvableVerdict got = FindUnsolvableData();
    aligned += want.fault == UnsolvableFault::AlignedBars ? 1 : 0;
    passed += want.fault == UnsolvableFault::None ? 1 : 0;
    ASSERT_EQ(got.fault, want.fault) << "case " << c;
    ASSERT_EQ(got.node, want.node) << "case " << c;
    ASSERT_EQ(got.other, want.other) << "case " << c;
    ASSERT_EQ(got.third, want.third) << "case " << c;
  }
  std::printf("%d cases: %d aligned, %d solvable\n", Cases, aligned, passed);
  EXPECT_GT(aligned, Cases / 20);
  EXPECT_GT(passed, Cases / 4);
}

}  // namespace
