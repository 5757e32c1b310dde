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

// The four sums are held as values through the loop (the same operations in
// the same order) and stored once, at its end.
void ComputeReactions() {
  const int h = HingeNode;
  const int r = RollerNode;
  const int n = NodeCount;
  Real sumPX = 0;
  Real sumPY = 0;
  Real momentOfPY = 0;
  Real momentOfPX = 0;
  const Real hingeX = NodeTable.X[h];
  const Real hingeY = NodeTable.Y[h];
  for (int i = 1; i <= n; ++i) {
    const Real px = NodeTable.PX[i];
    const Real py = NodeTable.PY[i];
    sumPX = sumPX + px;
    sumPY = sumPY + py;
    const Real armY = hingeX - NodeTable.X[i];
    momentOfPY = (armY * py) + momentOfPY;
    const Real armX = NodeTable.Y[i] - hingeY;
    momentOfPX = (armX * px) + momentOfPX;
  }
  SumPX = sumPX;
  SumPY = sumPY;
  MomentOfPY = momentOfPY;
  MomentOfPX = momentOfPX;
  const Real moment = MomentOfPX + MomentOfPY;
  const Real span = NodeTable.X[r] - NodeTable.X[h];
  RollerFy = moment / span;
  HingeFx = -SumPX;
  HingeFy = (-SumPY) - RollerFy;
}

void ApplyReactions() {
  const int h = HingeNode;
  const int r = RollerNode;
  NodeTable.PX[h] = HingeFx + NodeTable.PX[h];
  NodeTable.PY[h] = HingeFy + NodeTable.PY[h];
  NodeTable.PY[r] = RollerFy + NodeTable.PY[r];
}
