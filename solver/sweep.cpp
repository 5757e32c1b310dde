#include "solver/sweep.h"

#include <cmath>
#include <cstdio>

#include "base/shutdown.h"

Table<Real, 2> CosTable;
Table<Real, 2> SinTable;
Table<Real, 2> ForcePair;
Real Det;
Real ResidualSum;

BarVector BarVectorOf(int j, int m) {
  const Real dx = NodeTable.X[m] - NodeTable.X[j];
  const Real dy = NodeTable.Y[m] - NodeTable.Y[j];
  const Real dxSquared = dx * dx;
  const Real dySquared = dy * dy;
  return {dx, dy, std::sqrt(dxSquared + dySquared)};
}

Real NodeDeterminant(Real c1, Real s1, Real c2, Real s2) {
  const Real first = s2 * c1;
  const Real second = c2 * s1;
  return first - second;
}

namespace {

void SetDirection(int k, int j, int m) {
  const BarVector bar = BarVectorOf(j, m);
  CosTable[k] = bar.dx / bar.length;
  SinTable[k] = bar.dy / bar.length;
}

// The bar just solved at node j passes its action on to both of its ends:
// the far node m receives (-GX, -GY), node j receives (GX, GY).
void TransferBarForce(int j, int k) {
  const int m = j + k;
  BarCount = BarCount + 1;
  BarForceTable[BarCount] = ForcePair[k];
  const Real gx = ForcePair[k] * CosTable[k];
  const Real gy = ForcePair[k] * SinTable[k];
  NodeTable.PX[m] = NodeTable.PX[m] - gx;
  NodeTable.PX[j] = gx + NodeTable.PX[j];
  NodeTable.PY[m] = NodeTable.PY[m] - gy;
  NodeTable.PY[j] = gy + NodeTable.PY[j];
}

}  // namespace

void SweepNode(int j) {
  for (int k = 1; k <= 2; ++k) SetDirection(k, j, j + k);
  const Real p = NodeTable.PX[j];
  const Real q = NodeTable.PY[j];
  Det = NodeDeterminant(CosTable[1], SinTable[1], CosTable[2], SinTable[2]);
  const Real qc2 = q * CosTable[2];
  const Real ps2 = p * SinTable[2];
  ForcePair[1] = (qc2 - ps2) / Det;
  const Real ps1 = p * SinTable[1];
  const Real qc1 = q * CosTable[1];
  ForcePair[2] = (ps1 - qc1) / Det;
  for (int k = 1; k <= 2; ++k) TransferBarForce(j, k);
}

void SweepLastBar() {
  const int n = NodeCount;
  const int j = n - 1;
  SetDirection(1, j, n);
  const Real p = NodeTable.PX[j];
  const Real q = NodeTable.PY[j];
  Real force;
  if (CosTable[1] == 0) {
    force = -(q / SinTable[1]);
  } else {
    force = -(p / CosTable[1]);
  }
  ForcePair[1] = force;
  TransferBarForce(j, 1);
}

void JointSweep() {
  const int n = NodeCount;
  BarCount = 0;
  for (int j = 1; j <= n - 2; ++j) SweepNode(j);
  SweepLastBar();
}

void ComputeResidualSum() {
  const int n = NodeCount;
  ResidualSum = 0;
  for (int i = 1; i <= n; ++i) {
    const Real px = NodeTable.PX[i];
    const Real py = NodeTable.PY[i];
    const Real xSquared = px * px;
    const Real ySquared = py * py;
    ResidualSum = std::sqrt(xSquared + ySquared) + ResidualSum;
  }
}

namespace {

// The largest whole number not above u, without a change of the rounding
// mode (which costs more than the rest of the rounding). Below 2^62 in
// magnitude, u + 3 * 2^62 lies in [2^63, 2^64), where the extended step is 1:
// the sum is u rounded to a whole number (to nearest) plus 3 * 2^62, and
// taking 3 * 2^62 off again is exact. One less when that rounded up. Larger
// magnitudes, infinities and not-a-number values take std::floor (a zero
// may come out with either sign).
Real FloorOf(Real u) {
  constexpr Real Shift = 0x3p62L;
  constexpr Real Limit = 0x1p62L;
  if (!(u > -Limit && u < Limit)) return std::floor(u);
  Real n = (u + Shift) - Shift;
  if (n > u) n = n - 1;
  return n;
}

}  // namespace

Real RoundToThousandth(Real x) {
  const Real t = x * 1000;
  const Real u = t + 0.5L;
  Real n = FloorOf(u);
  if (n == 0) n = 0;  // a zero is always the unsigned one
  return n * 0.001L;
}

bool EquilibriumVerified() { return RoundToThousandth(ResidualSum) == 0; }

BarEnds BarEndNodes(int bar) {
  if (bar < 1 || bar > MaxBars) {
    char detail[80];
    const int length = std::snprintf(detail, sizeof detail, "asta %d fuori dai limiti (1..%d)", bar, MaxBars);
    RunTimeFault(FaultRangeCheck, std::string_view(detail, static_cast<std::size_t>(length)));
  }
  const int first = (bar + 1) / 2;
  return {first, bar - first + 2};
}
