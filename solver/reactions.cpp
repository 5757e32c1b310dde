/*
 * Loads are summed in one pass over the node table, and the resulting reactions are then added
 * back into it as loads. Compute before applying, and apply once: recomputing afterwards would
 * count the reactions as loads.
 */
#include "solver/reactions.h"

#include "model/model.h"

Real RollerFy;
Real HingeFx;
Real HingeFy;

// Working sums of the whole-truss equilibrium, kept beside the reactions.
Real SumPX;
Real SumPY;
Real MomentOfPY;
Real MomentOfPX;

void ComputeReactions() {
  const int h = HingeNode;
  const int r = RollerNode;
  const int n = NodeCount;
  SumPX = 0;
  SumPY = 0;
  MomentOfPY = 0;
  MomentOfPX = 0;
  for (int i = 1; i <= n; ++i) {
    SumPX = SumPX + NodeTable.PX[i];
    SumPY = SumPY + NodeTable.PY[i];
    // Reversed against armX so both moments share one sign: PY = -10 at 4 right of the hinge gives
    // -4 * -10 = 40, and span 4 gives RollerFy = 10.
    const Real armY = NodeTable.X[h] - NodeTable.X[i];
    MomentOfPY = (armY * NodeTable.PY[i]) + MomentOfPY;
    const Real armX = NodeTable.Y[i] - NodeTable.Y[h];
    MomentOfPX = (armX * NodeTable.PX[i]) + MomentOfPX;
  }
  const Real moment = MomentOfPX + MomentOfPY;
  const Real span = NodeTable.X[r] - NodeTable.X[h];
  RollerFy = moment / span;
  HingeFx = -SumPX;
  // Needs RollerFy already set.
  HingeFy = (-SumPY) - RollerFy;
}

void ApplyReactions() {
  const int h = HingeNode;
  const int r = RollerNode;
  NodeTable.PX[h] = HingeFx + NodeTable.PX[h];
  NodeTable.PY[h] = HingeFy + NodeTable.PY[h];
  NodeTable.PY[r] = RollerFy + NodeTable.PY[r];
}
