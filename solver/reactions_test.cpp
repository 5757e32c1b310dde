#include "solver/reactions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "base/real.h"
#include "model/model.h"
#include "testsupport/truss_fixture.h"

namespace {

struct ReactionCase {
  const char* name;
  void (*load)();
  Real sumPX, sumPY, momentOfPY, momentOfPX;
  Real rollerFy, hingeFx, hingeFy;
  bool hingeFxNegativeZero;
};

void PrintTo(const ReactionCase& c, std::ostream* out) { *out << c.name; }

void LoadRollerLoadTruss() { LoadTruss({{0, 0, 0, 0}, {4, 0, 0, -10}}, 1, 2); }

class ReactionsTest : public ::testing::TestWithParam<ReactionCase> {
 protected:
  void SetUp() override { SetExtendedPrecision(); }
};

// The exact extended results of the formulas, operation by operation.
// Pinned values: tools/exact_reference.py, run as `python3 tools/exact_reference.py`.
const ReactionCase reactionCases[] = {
    {"FiveNodes", LoadFiveNodeTruss, 3, -24, 72, 6, 13, -3, 11, false},
    // 20 / (-3) and (-(-10)) - that quotient, each rounded once.
    {"RollerAtSmallerX", LoadVerticalLastBarTruss, 5, -10, 0, 20, -0x1.aaaaaaaaaaaaaaaap+2L, -5,
     0x1.0aaaaaaaaaaaaaaap+4L, false},
    {"OnlyVerticalLoads", LoadThreeNodeTruss, 0, -10, 20, 0, 5, 0, 5, true},
    {"LoadOnRollerNode", LoadRollerLoadTruss, 0, -10, 40, 0, 10, 0, 0, true},
    {"TwoNodes", LoadTwoNodeTruss, 3, -4, 0, 0, 0, -3, 4, false},
};

TEST_P(ReactionsTest, ComputesTheSumsAndReactionsExactly) {
  const ReactionCase& c = GetParam();
  c.load();
  const NodeColumns before = NodeTable;
  ComputeReactions();
  EXPECT_EQ(SumPX, c.sumPX);
  EXPECT_EQ(SumPY, c.sumPY);
  EXPECT_EQ(MomentOfPY, c.momentOfPY);
  EXPECT_EQ(MomentOfPX, c.momentOfPX);
  EXPECT_EQ(RollerFy, c.rollerFy);
  EXPECT_EQ(HingeFx, c.hingeFx);
  EXPECT_EQ(HingeFy, c.hingeFy);
  // A zero sum of PX is negated exactly into negative zero.
  EXPECT_EQ(std::signbit(HingeFx), c.hingeFxNegativeZero || c.hingeFx < 0);
  for (int i = 1; i <= NodeCount; ++i) {
    EXPECT_EQ(NodeTable.PX[i], before.PX[i]) << "node " << i;
    EXPECT_EQ(NodeTable.PY[i], before.PY[i]) << "node " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, ReactionsTest, ::testing::ValuesIn(reactionCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct AppliedCase {
  const char* name;
  void (*load)();
  // The loads of every node after ApplyReactions.
  NodeData after[5];
};

const AppliedCase appliedCases[] = {
    {"FiveNodes",
     LoadFiveNodeTruss,
     {{0, 0, -3, 11}, {1.5L, 2, 3, -12}, {3, 0, 0, 0}, {4.5L, 2, 0, -12}, {6, 0, 0, 13}}},
    // The roller's PX is left as it was.
    {"TwoNodes", LoadTwoNodeTruss, {{0, 0, -3, 0}, {5, 0, 3, 0}}},
    {"LoadOnRollerNode", LoadRollerLoadTruss, {{0, 0, 0, 0}, {4, 0, 0, 0}}},
};

TEST(ApplyReactions, AddsTheReactionsToTheSupportNodesOnly) {
  for (const AppliedCase& c : appliedCases) {
    SCOPED_TRACE(c.name);
    c.load();
    ComputeReactions();
    ApplyReactions();
    for (int i = 1; i <= NodeCount; ++i) {
      EXPECT_EQ(NodeTable.PX[i], c.after[i - 1].px) << "node " << i;
      EXPECT_EQ(NodeTable.PY[i], c.after[i - 1].py) << "node " << i;
    }
  }
}

TEST(ComputeReactions, SumsTheLoadsInNodeOrder) {
  // 1 + 2^-64 is a tie that rounds back to 1, twice; summed in any other order
  // the two small loads would first make 2^-63 and the sum 1 + 2^-63.
  LoadTruss({{0, 0, 1, 0}, {1, 1, 0x1p-64L, 0}, {2, 0, 0x1p-64L, 0}}, 1, 3);
  ComputeReactions();
  EXPECT_EQ(SumPX, 1);
  EXPECT_EQ(HingeFx, -1);
}

}  // namespace
