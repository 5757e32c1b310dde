#include "solver/sweep.h"

#include <cmath>
#include <cstdio>

#include "base/shutdown.h"

Table<Real, 2> CosTable;
Table<Real, 2> SinTable;
Table<Real, 2> ForcePair;
Real Det;
Real ResidualSum;

namespace {

// The cosine and sine of the bar from node j to node m.
struct Direction {
  Real cos;
  Real sin;
};
[[gnu::always_inline]] inline Direction DirectionOf(int j, int m) {
  const BarVector bar = BarVectorOf(j, m);
  return {bar.dx / bar.length, bar.dy / bar.length};
}

// A node's two directions, its bar to the next node and to the one after,
// kept in the named tables for whoever reads them after the stage.
[[gnu::always_inline]] inline void StoreDirections(Direction near, Direction far) {
  CosTable[1] = near.cos;
  SinTable[1] = near.sin;
  CosTable[2] = far.cos;
  SinTable[2] = far.sin;
}

// The bar just solved at node j, its k-th (far node m = j + k), passes its
// action on to both of its ends: the far node m receives (-GX, -GY), node j
// receives (GX, GY). Node j's force is carried in px and py (it is stored
// once both bars are done); the far node's is updated in the table.
[[gnu::always_inline]] inline void TransferBarForce(int j, int k, Real force, Direction direction, Real& px, Real& py) {
  const int m = j + k;
  BarCount = BarCount + 1;
  BarForceTable[BarCount] = force;
  const Real gx = force * direction.cos;
  const Real gy = force * direction.sin;
  NodeTable.PX[m] = NodeTable.PX[m] - gx;
  px = gx + px;
  NodeTable.PY[m] = NodeTable.PY[m] - gy;
  py = gy + py;
}

// Node j's determinant and the forces of its two bars, from their directions
// and the node's force (P, Q): Cramer's rule, each product and quotient as
// the sweep writes it.
struct NodeForces {
  Real det;
  Real first;   // bar j to j+1
  Real second;  // bar j to j+2
};
[[gnu::always_inline]] inline NodeForces ForcesAtNode(Direction near, Direction far, Real p, Real q) {
  const Real det = NodeDeterminant(near.cos, near.sin, far.cos, far.sin);
  const Real qc2 = q * far.cos;
  const Real ps2 = p * far.sin;
  const Real first = (qc2 - ps2) / det;
  const Real ps1 = p * near.sin;
  const Real qc1 = q * near.cos;
  const Real second = (ps1 - qc1) / det;
  return {det, first, second};
}

}  // namespace

// The working values stay in registers; the named tables (CosTable,
// SinTable, Det, ForcePair) are filled with the same values on the way, for
// whoever reads them after the stage.
void SweepNode(int j) {
  const Direction near = DirectionOf(j, j + 1);
  const Direction far = DirectionOf(j, j + 2);
  StoreDirections(near, far);
  const Real p = NodeTable.PX[j];
  const Real q = NodeTable.PY[j];
  const NodeForces forces = ForcesAtNode(near, far, p, q);
  Det = forces.det;
  ForcePair[1] = forces.first;
  ForcePair[2] = forces.second;
  Real px = p;
  Real py = q;
  TransferBarForce(j, 1, forces.first, near, px, py);
  TransferBarForce(j, 2, forces.second, far, px, py);
  NodeTable.PX[j] = px;
  NodeTable.PY[j] = py;
}

void SweepLastBar() {
  const int n = NodeCount;
  const int j = n - 1;
  const Direction last = DirectionOf(j, n);
  CosTable[1] = last.cos;
  SinTable[1] = last.sin;
  const Real p = NodeTable.PX[j];
  const Real q = NodeTable.PY[j];
  Real force;
  if (last.cos == 0) {
    force = -(q / last.sin);
  } else {
    force = -(p / last.cos);
  }
  ForcePair[1] = force;
  Real px = p;
  Real py = q;
  TransferBarForce(j, 1, force, last, px, py);
  NodeTable.PX[j] = px;
  NodeTable.PY[j] = py;
}

// SweepNode(j) for j = 1 .. N-2 in one pass that holds what it passes on:
// node j+1's force (updated by nodes j-1 and j) and node j+2's (updated by
// node j) go from one node to the next as values, not through the table, and
// each node's final force, each bar force and the bar count are stored once.
// The same operations on the same values in the same order as SweepNode's,
// so the same bits. The named tables are SweepNode's of the last node: its
// directions and determinant formed again after the pass from the same
// coordinates by the same operations, its forces read back from the table
// (held through the pass, they would take x87 registers from it).
void JointSweep() {
  const int n = NodeCount;
  BarCount = 0;
  PrepareBarForces(2 * n - 3);
  if (n >= 3) {
    Real p = NodeTable.PX[1];
    Real q = NodeTable.PY[1];
    Real nextP = NodeTable.PX[2];
    Real nextQ = NodeTable.PY[2];
    for (int j = 1; j <= n - 2; ++j) {
      const Direction near = DirectionOf(j, j + 1);
      const Direction far = DirectionOf(j, j + 2);
      const NodeForces forces = ForcesAtNode(near, far, p, q);
      const Real first = forces.first;
      const Real second = forces.second;
      BarForceTable[2 * j - 1] = first;
      BarForceTable[2 * j] = second;
      // Bar j to j+1, then bar j to j+2: each end receives the bar's action.
      const Real gx1 = first * near.cos;
      const Real gy1 = first * near.sin;
      nextP = nextP - gx1;
      Real px = gx1 + p;
      nextQ = nextQ - gy1;
      Real py = gy1 + q;
      const Real gx2 = second * far.cos;
      const Real gy2 = second * far.sin;
      const Real farP = NodeTable.PX[j + 2] - gx2;
      px = gx2 + px;
      const Real farQ = NodeTable.PY[j + 2] - gy2;
      py = gy2 + py;
      NodeTable.PX[j] = px;
      NodeTable.PY[j] = py;
      p = nextP;
      q = nextQ;
      nextP = farP;
      nextQ = farQ;
    }
    NodeTable.PX[n - 1] = p;
    NodeTable.PY[n - 1] = q;
    NodeTable.PX[n] = nextP;
    NodeTable.PY[n] = nextQ;
    BarCount = 2 * (n - 2);
    const int last = n - 2;
    const Direction near = DirectionOf(last, last + 1);
    const Direction far = DirectionOf(last, last + 2);
    StoreDirections(near, far);
    Det = NodeDeterminant(near.cos, near.sin, far.cos, far.sin);
    ForcePair[1] = BarForceTable[2 * last - 1];
    ForcePair[2] = BarForceTable[2 * last];
  }
  SweepLastBar();
}

// The sum is held as a value through the loop and stored once.
void ComputeResidualSum() {
  const int n = NodeCount;
  Real sum = 0;
  for (int i = 1; i <= n; ++i) {
    const Real px = NodeTable.PX[i];
    const Real py = NodeTable.PY[i];
    const Real xSquared = px * px;
    const Real ySquared = py * py;
    sum = std::sqrt(xSquared + ySquared) + sum;
  }
  ResidualSum = sum;
}

bool EquilibriumVerified() { return RoundToThousandth(ResidualSum) == 0; }

void BarOutOfRange(int bar) {
  char detail[80];
  const int length = std::snprintf(detail, sizeof detail, "asta %d fuori dai limiti (1..%d)", bar, MaxBars);
  RunTimeFault(FaultRangeCheck, std::string_view(detail, static_cast<std::size_t>(length)));
}
