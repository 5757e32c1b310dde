#include "solver/sweep.h"
// Stub: to be written.
Table<Real, 2> CosTable;
Table<Real, 2> SinTable;
Table<Real, 2> ForcePair;
Real Det;
Real ResidualSum;
void JointSweep() {}
void ComputeResidualSum() {}
Real RoundToThousandth(Real x) { return x; }
bool EquilibriumVerified() { return true; }
BarEnds BarEndNodes(int) { return {0, 0}; }
