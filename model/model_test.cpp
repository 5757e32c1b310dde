/*
 * Drives table indices past both bounds and checks what ResetModel clears. Each bad access runs in
 * the child process of EXPECT_EXIT, since TableIndexFault ends the program instead of returning.
 */
#include "model/model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/shutdown.h"

namespace {

void Touch(int position) { NodeTable.X[position] = 1.0L; }
void TouchBar(int position) { BarForceTable[position] = 1.0L; }

TEST(ModelTables, IndicesOutsideTheTableAreRangeFaults) {
  EXPECT_EXIT(Touch(0), ::testing::ExitedWithCode(217), "201.*indice 0 fuori dai limiti della tabella \\(1..9999\\)");
  EXPECT_EXIT(Touch(MaxNodes + 1), ::testing::ExitedWithCode(217), "indice 10000");
  // The lowest int is written as a subtraction because 2147483648 does not fit in int. It has to
  // be refused before position - 1 is computed, which would overflow.
  EXPECT_EXIT(Touch(-2147483647 - 1), ::testing::ExitedWithCode(217), "indice -2147483648");
  EXPECT_EXIT(TouchBar(MaxBars + 1), ::testing::ExitedWithCode(217), "indice 19996 .*\\(1..19995\\)");
}

TEST(ModelTables, ResetGivesTheZeroedStart) {
  NodeTable.NodeNumber[MaxNodes] = 7;
  NodeTable.PY[1] = -3.0L;
  BarForceTable[MaxBars] = 2.0L;
  NodeCount = 4;
  HingeNode = 2;
  RollerNode = 3;
  BarCount = 5;
  ProjectTitle.Assign("x");
  ReportOption.Assign("RES");
  InputFileName.Assign("dati.txt");
  ResetModel();
  EXPECT_EQ(NodeTable.NodeNumber[MaxNodes], 0);
  EXPECT_EQ(NodeTable.PY[1], 0.0L);
  // -0.0 compares equal to 0.0, so the sign needs its own check.
  EXPECT_FALSE(std::signbit(NodeTable.PY[1]));
  EXPECT_EQ(BarForceTable[MaxBars], 0.0L);
  EXPECT_EQ(NodeCount, 0);
  EXPECT_EQ(HingeNode, 0);
  EXPECT_EQ(RollerNode, 0);
  EXPECT_EQ(BarCount, 0);
  EXPECT_EQ(ProjectTitle.View(), "");
  EXPECT_EQ(ReportOption.View(), "");
  EXPECT_EQ(InputFileName.View(), "");
}

}  // namespace
