#pragma once
// The joint sweep: bar forces node by node, the residual and its rounding.

#include "console/real.h"
#include "model/model.h"

extern Table<Real, 2> CosTable;
extern Table<Real, 2> SinTable;
extern Table<Real, 2> ForcePair;
extern Real Det;
extern Real ResidualSum;

void JointSweep();
void ComputeResidualSum();
Real RoundToThousandth(Real x);
bool EquilibriumVerified();

struct BarEnds {
  int first;   // near node: the node at which the bar is solved
  int second;  // far node
};
BarEnds BarEndNodes(int bar);
