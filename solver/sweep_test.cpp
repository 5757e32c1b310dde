#include "solver/sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/real.h"
#include "base/shutdown.h"
#include "model/model.h"
#include "solver/reactions.h"
#include "testsupport/truss_fixture.h"

namespace {

// Expected values are the exact extended results of the written operations,
// worked out by exact rational arithmetic rounded to 64 significant bits at
// every step; hex literals where the decimal value is not exact.
// Pinned values: tools/exact_reference.py, run as `python3 tools/exact_reference.py`.
constexpr Real Cos06 = 0x1.3333333333333334p-1L;  // 0.6 as 1.5 / 2.5 rounds
constexpr Real Sin08 = 0x1.999999999999999ap-1L;  // 0.8 as 2 / 2.5 rounds
constexpr Real Tiny = 0x1p-60L;                   // the rounding residue of the five-node example

void Solve() {
  ComputeReactions();
  ApplyReactions();
  JointSweep();
  ComputeResidualSum();
}

struct Stage {
  Real cos1, cos2, sin1, sin2, det;
  Real bar1, bar2;  // the forces found at the node
  NodeData forces[5];
};

// The five-node example, node by node.
const Stage fiveNodeStages[] = {
    {Cos06,
     1,
     Sin08,
     0,
     -Sin08,
     -13.75L,
     11.25L,
     {{0, 0, 0, 0}, {0, 0, 11.25L, -1}, {0, 0, -11.25L, 0}, {0, 0, 0, -12}, {0, 0, 0, 13}}},
    {Cos06,
     1,
     -Sin08,
     0,
     Sin08,
     -1.25L,
     -0x1.4ffffffffffffffep+3L,
     {{0, 0, 0, 0}, {0, 0, Tiny, 0}, {0, 0, -10.5L, -1}, {0, 0, 0x1.4ffffffffffffffep+3L, -12}, {0, 0, 0, 13}}},
    {Cos06,
     1,
     Sin08,
     0,
     -Sin08,
     1.25L,
     0x1.3800000000000002p+3L,
     {{0, 0, 0, 0},
      {0, 0, Tiny, 0},
      {0, 0, Tiny, 0},
      {0, 0, 0x1.37fffffffffffffep+3L, -13},
      {0, 0, -0x1.3800000000000002p+3L, 13}}},
};

void ExpectForces(const NodeData (&forces)[5]) {
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(NodeTable.PX[i], forces[i - 1].px) << "PX of node " << i;
    EXPECT_EQ(NodeTable.PY[i], forces[i - 1].py) << "PY of node " << i;
  }
}

TEST(JointSweep, FiveNodeExampleStageByStage) {
  LoadFiveNodeTruss();
  ComputeReactions();
  ApplyReactions();
  ExpectForces({{0, 0, -3, 11}, {0, 0, 3, -12}, {0, 0, 0, 0}, {0, 0, 0, -12}, {0, 0, 0, 13}});

  BarCount = 0;
  for (int j = 1; j <= 3; ++j) {
    SCOPED_TRACE("node " + std::to_string(j));
    const Stage& stage = fiveNodeStages[j - 1];
    SweepNode(j);
    EXPECT_EQ(CosTable[1], stage.cos1);
    EXPECT_EQ(CosTable[2], stage.cos2);
    EXPECT_EQ(SinTable[1], stage.sin1);
    EXPECT_EQ(SinTable[2], stage.sin2);
    EXPECT_EQ(Det, stage.det);
    EXPECT_EQ(BarCount, 2 * j);
    EXPECT_EQ(BarForceTable[2 * j - 1], stage.bar1);
    EXPECT_EQ(BarForceTable[2 * j], stage.bar2);
    ExpectForces(stage.forces);
  }

  // Last bar 4-5: the cosine 0.6 is not zero, F = -(P / cosine).
  SweepLastBar();
  EXPECT_EQ(CosTable[1], Cos06);
  EXPECT_EQ(SinTable[1], -Sin08);
  EXPECT_EQ(BarCount, 7);
  EXPECT_EQ(BarForceTable[7], -0x1.03fffffffffffffep+4L);
  ExpectForces({{0, 0, 0, 0}, {0, 0, Tiny, 0}, {0, 0, Tiny, 0}, {0, 0, 0, -Tiny}, {0, 0, -2 * Tiny, Tiny}});

  ComputeResidualSum();
  EXPECT_EQ(ResidualSum, 0x1.4f1bbcdcbfa53e0cp-58L);  // about 4.5e-18
  EXPECT_EQ(RoundToThousandth(ResidualSum), 0);
  EXPECT_TRUE(EquilibriumVerified());
}

TEST(JointSweep, FiveNodeBarForcesRoundToTheReportValues) {
  LoadFiveNodeTruss();
  Solve();
  ASSERT_EQ(BarCount, 7);
  const long thousandths[] = {-13750, 11250, -1250, -10500, 1250, 9750, -16250};
  for (int b = 1; b <= 7; ++b) {
    EXPECT_EQ(RoundToThousandth(BarForceTable[b]), static_cast<Real>(thousandths[b - 1]) * 0.001L) << "bar " << b;
  }
}

struct SweepCase {
  const char* name;
  void (*load)();
  int barCount;
  Real bars[3];
  Real residualSum;
};

constexpr Real TwoOverSqrt2 = -0x1.c48c6001f0abfb4ap+2L;  // -10 / (2 * sqrt 2) as the sweep forms it

const SweepCase sweepCases[] = {
    // One pass at node 1, then the last bar 2-3.
    {"ThreeNodes", LoadThreeNodeTruss, 3, {TwoOverSqrt2, 5, TwoOverSqrt2}, 0},
    // The last bar 2-3 has cosine exactly 0 and sine -1: F = -(Q / sine).
    {"VerticalLastBar", LoadVerticalLastBarTruss, 3, {0x1.0aaaaaaaaaaaaaaap+3L, -5, -0x1.0aaaaaaaaaaaaaaap+4L}, 0},
    // No pass at all: the only bar comes from the last-bar rule, cosine 1.
    {"TwoNodes", LoadTwoNodeTruss, 1, {3}, 0},
};

TEST(JointSweep, ReferenceExamplesExactly) {
  for (const SweepCase& c : sweepCases) {
    SCOPED_TRACE(c.name);
    c.load();
    Solve();
    ASSERT_EQ(BarCount, c.barCount);
    for (int b = 1; b <= c.barCount; ++b) EXPECT_EQ(BarForceTable[b], c.bars[b - 1]) << "bar " << b;
    EXPECT_EQ(ResidualSum, c.residualSum);
    EXPECT_TRUE(EquilibriumVerified());
  }
}

TEST(JointSweep, VerticalLastBarTakesTheSineRule) {
  LoadVerticalLastBarTruss();
  ComputeReactions();
  ApplyReactions();
  SweepNode(1);
  // Node 1 leaves node 2 with (0, -16.666...).
  EXPECT_EQ(NodeTable.PX[2], 0);
  EXPECT_EQ(NodeTable.PY[2], -0x1.0aaaaaaaaaaaaaaap+4L);
  SweepLastBar();
  EXPECT_EQ(CosTable[1], 0);
  EXPECT_EQ(SinTable[1], -1);
  EXPECT_EQ(RoundToThousandth(BarForceTable[3]), -16667 * 0.001L);
}

TEST(JointSweep, NegativeZeroCosineCountsAsVertical) {
  // The last bar runs from X = 0 to X = -0: dx and the cosine are negative
  // zero. The cosine rule would divide by it; the sine rule gives -10.
  LoadTruss({{4, 0, 0, 0}, {0, 3, 0, -10}, {-0.0L, 0, 0, 0}}, 1, 3);
  Solve();
  EXPECT_TRUE(std::signbit(CosTable[1]));
  EXPECT_EQ(CosTable[1], 0);
  EXPECT_EQ(BarForceTable[3], -10);
  EXPECT_EQ(ResidualSum, 0);
}

TEST(JointSweep, NearlyVerticalLastBarTakesTheCosineRule) {
  // The vertical example with node 3 moved 2^-60 to the right: the cosine of
  // the last bar is tiny but not zero, so node 2 is balanced along X only.
  LoadTruss({{0, 0, 0, 0}, {3, 4, 5, -10}, {3 + 0x1p-60L, 0, 0, 0}}, 3, 1);
  ComputeReactions();
  ApplyReactions();
  SweepNode(1);
  const Real p = NodeTable.PX[2];
  const Real q = NodeTable.PY[2];
  SweepLastBar();
  ASSERT_NE(CosTable[1], 0);
  ASSERT_LT(std::fabs(CosTable[1]), 1e-18L);
  EXPECT_EQ(BarForceTable[3], -(p / CosTable[1]));
  EXPECT_NE(BarForceTable[3], -(q / SinTable[1]));
}

TEST(JointSweep, UnloadedNodeGivesZeroForcesPrintedUnsigned) {
  // Node 1 has no support and no load: both of its bars carry nothing.
  LoadTruss({{0, 0, 0, 0}, {3, 4, 0, 0}, {6, 0, 0, -10}, {9, 4, 0, 0}, {12, 0, 0, 0}}, 2, 5);
  Solve();
  for (int b = 1; b <= 2; ++b) {
    EXPECT_EQ(BarForceTable[b], 0) << "bar " << b;
    EXPECT_FALSE(std::signbit(RoundToThousandth(BarForceTable[b]))) << "bar " << b;
  }
}

TEST(JointSweep, FullCapacityStrip) {
  LoadStrip(MaxNodes);
  Solve();
  EXPECT_EQ(BarCount, MaxBars);
  EXPECT_TRUE(std::isfinite(BarForceTable[MaxBars]));
  EXPECT_TRUE(EquilibriumVerified());
}

TEST(ComputeResidualSum, SumsTheMagnitudesOfEveryNode) {
  LoadTruss({{0, 0, 3, -4}, {1, 0, 0, 0}, {2, 0, -5, 12}}, 1, 3);
  ComputeResidualSum();
  EXPECT_EQ(ResidualSum, 18);
}

struct RoundCase {
  Real x;
  long thousandths;  // the result is thousandths * 0.001
};

// Each x is the extended value nearest to the decimal written.
const RoundCase roundCases[] = {
    {1.2344L, 1234},
    {1.2346L, 1235},
    {-1.2344L, -1234},
    {-1.2346L, -1235},
    {-5, -5000},
    {-20.0L / 3, -6667},
    {0.0004L, 0},
    {-0.0004L, 0},
    {-0.0L, 0},
    {-0.0006L, -1},
    {0.0005L, 1},
    {-0.0005L, 0},
    {0.00049L, 0},
    {-13.7504L, -13750},
    {-13.7506L, -13751},
    {0, 0},
    {123456.7895L, 123456790},
};

TEST(RoundToThousandth, NearestThousandthHalfUpwards) {
  for (const RoundCase& c : roundCases) {
    const Real rounded = RoundToThousandth(c.x);
    EXPECT_EQ(rounded, static_cast<Real>(c.thousandths) * 0.001L) << "x = " << static_cast<double>(c.x);
    EXPECT_EQ(std::signbit(rounded), c.thousandths < 0) << "x = " << static_cast<double>(c.x);
  }
  // The product with the extended thousandth, not the value nearest -6.667.
  EXPECT_EQ(RoundToThousandth(-20.0L / 3), -0x1.aab020c49ba5e352p+2L);
}

// The rounding as written, with the library's floor: what RoundToThousandth
// must give bit for bit, whatever way it takes to the whole number.
Real RoundToThousandthWithLibraryFloor(Real x) {
  const Real t = x * 1000;
  const Real u = t + 0.5L;
  Real n = std::floor(u);
  if (n == 0) n = 0;
  return n * 0.001L;
}

bool SameBits(Real a, Real b) {
  unsigned char first[10];
  unsigned char second[10];
  std::memcpy(first, &a, sizeof first);
  std::memcpy(second, &b, sizeof second);
  return std::memcmp(first, second, sizeof first) == 0;
}

TEST(RoundToThousandth, SameAsWithTheLibraryFloor) {
  std::vector<Real> values = {
      0.0L,        -0.0L,          0.0005L,         -0.0005L,    0.4995L,
      -0.4995L,    0x1p62L / 1000, -0x1p62L / 1000, 0x1p63L,     -0x1p63L,
      0x1p62L,     -0x1p62L,       HUGE_VALL,       -HUGE_VALL,  std::numeric_limits<Real>::quiet_NaN(),
      0x1p-16445L, -0x1p-16445L,   12345.6785L,     -12345.6785L};
  // Whole numbers and halves of thousandths near every power of two that
  // matters (the step of u reaching 1/2, 1 and 2 around 2^62 and 2^63), and
  // their neighbours.
  for (int b = -12; b <= 66; ++b) {
    for (const Real centre : {std::ldexp(1.0L, b), std::ldexp(1.0L, b) + 0.5L, std::ldexp(1.0L, b) - 0.5L}) {
      Real x = centre / 1000;
      for (int step = 0; step < 3; ++step) x = std::nextafter(x, -HUGE_VALL);
      for (int step = 0; step < 7; ++step, x = std::nextafter(x, HUGE_VALL)) {
        values.push_back(x);
        values.push_back(-x);
      }
    }
  }
  // Random bits over the magnitudes up to beyond 2^62 thousandths.
  std::mt19937_64 random(1789);
  for (int i = 0; i < 200000; ++i) {
    const Real x = std::ldexp(static_cast<Real>(random()), static_cast<int>(random() % 140) - 100);
    values.push_back((random() & 1) != 0 ? -x : x);
  }
  for (const Real x : values) {
    const Real got = RoundToThousandth(x);
    const Real want = RoundToThousandthWithLibraryFloor(x);
    ASSERT_TRUE(SameBits(got, want) || (std::isnan(got) && std::isnan(want)))
        << "x = " << static_cast<double>(x) << ": " << static_cast<double>(got) << " expected "
        << static_cast<double>(want);
  }
}

TEST(EquilibriumVerified, ResidualBelowHalfAThousandth) {
  const struct {
    Real residual;
    bool verified;
  } cases[] = {{0, true}, {0.0004L, true}, {0.00049L, true}, {0.0005L, false}, {0.001L, false}, {7, false}};
  for (const auto& c : cases) {
    ResidualSum = c.residual;
    EXPECT_EQ(EquilibriumVerified(), c.verified) << static_cast<double>(c.residual);
  }
}

TEST(BarEndNodes, NumbersTheBarsInSweepOrder) {
  const struct {
    int bar, first, second;
  } cases[] = {{1, 1, 2}, {2, 1, 3}, {3, 2, 3}, {4, 2, 4}, {5, 3, 4}, {7, 4, 5}, {MaxBars, MaxNodes - 1, MaxNodes}};
  for (const auto& c : cases) {
    const BarEnds ends = BarEndNodes(c.bar);
    EXPECT_EQ(ends.first, c.first) << "bar " << c.bar;
    EXPECT_EQ(ends.second, c.second) << "bar " << c.bar;
  }
}

TEST(BarEndNodes, OutsideTheTableIsARangeFault) {
  EXPECT_EXIT(BarEndNodes(0), ::testing::ExitedWithCode(FaultExitStatus), "201");
  EXPECT_EXIT(BarEndNodes(MaxBars + 1), ::testing::ExitedWithCode(FaultExitStatus), "201");
}

}  // namespace

namespace {

// The whole sweep in one pass against SweepNode node by node, then
// SweepLastBar: on random strips of every length from 2 to 60 nodes and at
// full capacity, random coordinates and loads of every sign and magnitude,
// every bar force, every residual and the named tables bit for bit.
TEST(JointSweep, InOnePassAsNodeByNode) {
  std::mt19937_64 random(1926);
  auto value = [&random](int low, int high) {
    const int exponent = std::uniform_int_distribution<int>(low, high)(random);
    const Real x = std::ldexp(static_cast<Real>(random() >> 1), exponent - 63);
    return (random() & 1) != 0 ? -x : x;
  };
  std::vector<int> lengths;
  for (int n = 2; n <= 60; ++n) lengths.push_back(n);
  lengths.push_back(MaxNodes);
  for (int round = 0; round < 20; ++round) {
    for (const int n : lengths) {
      ResetModel();
      for (int i = 1; i <= n; ++i) {
        NodeTable.X[i] = static_cast<Real>(i) * 1.5L + value(-12, -2);
        NodeTable.Y[i] = (i % 2 == 0 ? 2 : 0) + value(-12, 1);
        NodeTable.PX[i] = value(-10, 10);
        NodeTable.PY[i] = value(-10, 10);
      }
      NodeCount = n;
      const Table<Real, MaxNodes> loadsX = NodeTable.PX;
      const Table<Real, MaxNodes> loadsY = NodeTable.PY;
      // What the sweep leaves alone (index 2 of the tables with 2 nodes) is the
      // same before both.
      auto clearNamed = [] {
        CosTable = SinTable = ForcePair = Table<Real, 2>{};
        Det = 0;
      };
      clearNamed();
      JointSweep();
      const Table<Real, MaxNodes> residualsX = NodeTable.PX;
      const Table<Real, MaxNodes> residualsY = NodeTable.PY;
      const Table<Real, MaxBars> forces = BarForceTable;
      const int count = BarCount;
      const Real named[] = {CosTable[1], CosTable[2], SinTable[1], SinTable[2], Det, ForcePair[1], ForcePair[2]};
      NodeTable.PX = loadsX;
      NodeTable.PY = loadsY;
      BarForceTable = Table<Real, MaxBars>{};
      clearNamed();
      BarCount = 0;
      for (int j = 1; j <= n - 2; ++j) SweepNode(j);
      SweepLastBar();
      ASSERT_EQ(count, BarCount) << n << " nodes";
      for (int b = 1; b <= count; ++b) ASSERT_TRUE(SameBits(forces[b], BarForceTable[b])) << n << " nodes, bar " << b;
      for (int i = 1; i <= n; ++i) {
        ASSERT_TRUE(SameBits(residualsX[i], NodeTable.PX[i])) << n << " nodes, PX of node " << i;
        ASSERT_TRUE(SameBits(residualsY[i], NodeTable.PY[i])) << n << " nodes, PY of node " << i;
      }
      const Real stages[] = {CosTable[1], CosTable[2], SinTable[1], SinTable[2], Det, ForcePair[1], ForcePair[2]};
      for (int k = 0; k < 7; ++k) ASSERT_TRUE(SameBits(named[k], stages[k])) << n << " nodes, named value " << k;
    }
    lengths.pop_back();  // full capacity in the first round only
  }
}

}  // namespace
