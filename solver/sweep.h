#pragma once
// The joint sweep: bar forces node by node, the residual and its rounding.
//
// Bars are numbered in the order they are solved: for j = 1 .. N-2 bar 2j-1
// joins j to j+1 and bar 2j joins j to j+2; bar 2N-3 joins N-1 to N. A bar
// force is positive in tension.

#include <cmath>

#include "base/real.h"
#include "model/model.h"

// Cosine and sine of the bars from the current node j to j+1 (1) and j+2 (2).
extern Table<Real, 2> CosTable;
extern Table<Real, 2> SinTable;
// The forces of those two bars, found at node j.
extern Table<Real, 2> ForcePair;
// The determinant of the two equilibrium equations of node j.
extern Real Det;
// The sum over all nodes of the magnitude of the residual force (never negative).
extern Real ResidualSum;

// The bar from node j to node m as the sweep forms it: dx = X[m] - X[j],
// dy = Y[m] - Y[j], length = sqrt((dx * dx) + (dy * dy)). Its cosine is
// dx / length and its sine dy / length.
struct BarVector {
  Real dx;
  Real dy;
  Real length;
};
// Inline: its three results stay in registers instead of going through
// memory as 80-bit stores and loads.
inline BarVector BarVectorOf(int j, int m) {
  const Real dx = NodeTable.X[m] - NodeTable.X[j];
  const Real dy = NodeTable.Y[m] - NodeTable.Y[j];
  const Real dxSquared = dx * dx;
  const Real dySquared = dy * dy;
  return {dx, dy, std::sqrt(dxSquared + dySquared)};
}

// (s2 * c1) - (c2 * s1): the determinant of node j's equations.
inline Real NodeDeterminant(Real c1, Real s1, Real c2, Real s2) {
  const Real first = s2 * c1;
  const Real second = c2 * s1;
  return first - second;
}

// Requires ApplyReactions and NodeCount >= 2. Sets BarCount to 2N-3, fills
// BarForceTable and leaves each node's residual in PX and PY:
// BarCount := 0, SweepNode(j) for j = 1 .. N-2, then SweepLastBar().
void JointSweep();
// One stage of the sweep: the two bars leaving node j (1 <= j <= N-2) from
// node j's two equations, passed on to both of their ends.
void SweepNode(int j);
// The last bar, N-1 to N, from one equation of node N-1: along X, or along Y
// when its cosine is exactly zero (negative zero included).
void SweepLastBar();

// ResidualSum from PX and PY of nodes 1 to NodeCount.
void ComputeResidualSum();

// The largest whole number not above u, without a change of the rounding
// mode (which costs more than the rest of the rounding). Below 2^62 in
// magnitude, u + 3 * 2^62 lies in [2^63, 2^64), where the extended step is 1:
// the sum is u rounded to a whole number (to nearest) plus 3 * 2^62, and
// taking 3 * 2^62 off again is exact. One less when that rounded up. Larger
// magnitudes, infinities and not-a-number values take std::floor (a zero
// may come out with either sign).
inline Real FloorOf(Real u) {
  constexpr Real Shift = 0x3p62L;
  constexpr Real Limit = 0x1p62L;
  if (!(u > -Limit && u < Limit)) return std::floor(u);
  Real n = (u + Shift) - Shift;
  if (n > u) n = n - 1;
  return n;
}

// The rounding to thousandths in its two steps: the whole number of
// thousandths n = floor((x * 1000) + 0.5), never negative zero, and the
// result n * 0.001. Inline: the report rounds every bar force with them (and
// writes a force from its n, field_form.h).
inline Real ThousandthsOf(Real x) {
  const Real t = x * 1000;
  const Real u = t + 0.5L;
  Real n = FloorOf(u);
  if (n == 0) n = 0;  // a zero is always the unsigned one
  return n;
}
inline Real FromThousandths(Real n) { return n * 0.001L; }

// The multiple of a thousandth nearest to x, an exact half upwards:
// floor((x * 1000) + 0.5) * 0.001, never negative zero.
inline Real RoundToThousandth(Real x) { return FromThousandths(ThousandthsOf(x)); }

// RoundToThousandth(ResidualSum) == 0.
bool EquilibriumVerified();

struct BarEnds {
  int first;   // near node: the node at which the bar is solved
  int second;  // far node
};
// The range fault of a bar number outside 1 to MaxBars.
[[noreturn]] void BarOutOfRange(int bar);

// The two ends of bar b (1 <= b <= MaxBars; outside that a range fault):
// first = (b + 1) div 2, second = b - first + 2.
inline BarEnds BarEndNodes(int bar) {
  if (bar < 1 || bar > MaxBars) BarOutOfRange(bar);
  const int first = (bar + 1) / 2;
  return {first, bar - first + 2};
}
