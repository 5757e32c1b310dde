#pragma once
// Support reactions from the equilibrium of the whole truss: the balance of
// forces along X and Y and the balance of moments about the hinge.

#include "base/real.h"

// The reactions: the roller along Y, the hinge along X and along Y.
extern Real RollerFy;
extern Real HingeFx;
extern Real HingeFy;

// The working sums of ComputeReactions (sum of all PX, of all PY, and the
// moments of the PY and PX loads about the hinge), left for inspection.
extern Real SumPX;
extern Real SumPY;
extern Real MomentOfPY;
extern Real MomentOfPX;

// Sets the three reactions from the loads of nodes 1 to NodeCount; the node
// table is not changed. Expects X[RollerNode] != X[HingeNode] (the data are
// refused before otherwise, see solver/solvable.h).
void ComputeReactions();

// Adds the reactions to the loads of the support nodes:
// PX[h] += HingeFx, PY[h] += HingeFy, PY[r] += RollerFy.
void ApplyReactions();
