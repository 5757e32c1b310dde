#include "solver/solvable.h"

#include <cmath>
#include <cstring>

#include "console/console.h"
#include "model/check.h"
#include "model/model.h"
#include "numbers/format.h"
#include "numbers/real_bits.h"
#include "solver/sweep.h"

namespace {

UnsolvableVerdict Verdict(UnsolvableFault fault, int node, int other = 0, int third = 0, std::string_view column = {}) {
  return {fault, node, other, third, column};
}

// A bar as the sweep forms it, without its square root: dx = X[m] - X[j],
// dy = Y[m] - Y[j] and the squared length (dx * dx) + (dy * dy).
struct BarSquare {
  Real dx;
  Real dy;
  Real squared;
};
[[gnu::always_inline]] inline BarSquare BarSquareOf(int j, int m) {
  const Real dx = NodeTable.X[m] - NodeTable.X[j];
  const Real dy = NodeTable.Y[m] - NodeTable.Y[j];
  const Real dxSquared = dx * dx;
  const Real dySquared = dy * dy;
  return {dx, dy, dxSquared + dySquared};
}

// A squared length below the normal range: the bar's length is zero or has
// lost the precision every force is divided by. Zero squares with both
// differences zero mean coinciding nodes (between finite values a difference
// is zero only when the two are equal); otherwise the nodes differ by so
// little that the squares underflow.
[[gnu::always_inline]] inline bool TooShortToCompute(const BarSquare& bar) {
  const int kind = std::fpclassify(bar.squared);
  return kind == FP_ZERO || kind == FP_SUBNORMAL;
}

UnsolvableVerdict TooShort(const BarSquare& bar, int j, int m) {
  if (bar.dx == 0 && bar.dy == 0) return Verdict(UnsolvableFault::ZeroLengthBar, j, m);
  return Verdict(UnsolvableFault::TooShortBar, j, m);
}

// The squared lengths for which DeterminantIsNotZero decides: normal and
// far from both ends of the range (bounds exact in a float, which the x87
// unit loads at little cost).
[[gnu::always_inline]] inline bool InDeterminantRange(Real squared) {
  return squared >= static_cast<Real>(0x1p-126f) && squared <= static_cast<Real>(0x1p127f);
}

// For two bars whose squared lengths are InDeterminantRange: true when the
// determinant the sweep forms at their node is certainly not zero, told
// without the sweep's square roots and divisions; false when it may be (then
// the sweep's own operations decide).
//
// With R1, R2 the exact lengths of the two bars (of the differences dx, dy as
// they are), the sweep's cosines and sines are each within 4u of dx / R and
// dy / R (u = 2^-64: the squares, their sum, the root, the division) or, if
// they underflow, within 2^-16440 of it. Det is zero only when its two
// products are equal, each within 9u of s2 c1 and c2 s1 of the exact values;
// then |s2 c1 - c2 s1| = |dy2 dx1 - dx2 dy1| / (R1 R2) is below 9u (|s2 c1| +
// |c2 s1| is at most 1) plus the underflows', below 2^-60. So Det is not zero
// when the cross product is larger than 2^-51 R1 R2. The test here, cross *
// cross > (squared1 * squared2) * 2^-100, says so with every rounding in it
// counted: cross is within u R1 R2 + u |cross| of the exact one, the squared
// lengths within 2u of R^2, each product within u, and 2^-100 is exact; so
// when it holds, the exact cross product is above 2^-50 (1 - 4u) R1 R2 - u R1
// R2, more than 2^-51 R1 R2. Squared lengths from 2^-126 to 2^127 keep every
// value of the test finite and normal (an underflow in the cross product
// costs at most 2^-16445, nothing beside R1 R2 >= 2^-126).
[[gnu::always_inline]] inline bool DeterminantIsNotZero(const BarSquare& near, const BarSquare& far) {
  const Real first = far.dy * near.dx;
  const Real second = far.dx * near.dy;
  const Real cross = first - second;
  const Real crossSquared = cross * cross;
  const Real lengths = near.squared * far.squared;
  return crossSquared > lengths * static_cast<Real>(0x1p-100f);
}

// The determinant of node j as the sweep forms it is zero.
bool DeterminantIsZero(int j) {
  const BarVector near = BarVectorOf(j, j + 1);
  const BarVector far = BarVectorOf(j, j + 2);
  const Real c1 = near.dx / near.length;
  const Real s1 = near.dy / near.length;
  const Real c2 = far.dx / far.length;
  const Real s2 = far.dy / far.length;
  return NodeDeterminant(c1, s1, c2, s2) == 0;
}

// One console line built in place, without allocation; text beyond the
// capacity is dropped.
struct LineText {
  char chars[256];
  int length;
};

void AddPart(LineText& line, std::string_view text) {
  const std::size_t room = sizeof line.chars - static_cast<std::size_t>(line.length);
  const std::size_t count = text.size() < room ? text.size() : room;
  std::memcpy(line.chars + line.length, text.data(), count);
  line.length += static_cast<int>(count);
}

void AddPart(LineText& line, int number) { AddPart(line, FormatInteger(number, 0).View()); }

// Texts and node numbers, in their order.
template <typename... Parts>
void Add(LineText& line, const Parts&... parts) {
  (AddPart(line, parts), ...);
}

std::string_view View(const LineText& line) { return {line.chars, static_cast<std::size_t>(line.length)}; }

constexpr std::string_view NoBarForces = " gli sforzi nelle aste non si possono calcolare.";

// The two lines that say what cannot be computed and why: the refusal's
// texts, held here and nowhere else. Italian, 7-bit ASCII, nodes named by
// position.
void DescribeFault(const UnsolvableVerdict& verdict, LineText& first, LineText& second) {
  const int node = verdict.node;
  const int other = verdict.other;
  switch (verdict.fault) {
    case UnsolvableFault::NotFinite:
      Add(first, " ERRORE - Il valore di ", verdict.column, " del nodo ", node,
          " non e' un numero finito (Inf o NaN):");
      Add(second, " il calcolo della struttura non si puo' eseguire.");
      break;
    case UnsolvableFault::SupportsSameX:
      Add(first, " ERRORE - Cerniera (nodo ", node, ") e appoggio (nodo ", other, ") hanno la stessa coordinata X:");
      Add(second, " le reazioni vincolari non si possono calcolare.");
      break;
    case UnsolvableFault::ZeroLengthBar:
      Add(first, " ERRORE - L'asta ", node, " - ", other, " ha lunghezza nulla (i nodi ", node, " e ", other,
          " coincidono):");
      Add(second, NoBarForces);
      break;
    case UnsolvableFault::TooShortBar:
      Add(first, " ERRORE - L'asta ", node, " - ", other, " e' troppo corta (i nodi ", node, " e ", other,
          " quasi coincidono):");
      Add(second, NoBarForces);
      break;
    case UnsolvableFault::AlignedBars:
      Add(first, " ERRORE - Le aste ", node, " - ", other, " e ", node, " - ", verdict.third,
          " hanno la stessa direzione");
      Add(second, " (nodi ", node, ", ", other, " e ", verdict.third, " allineati):", NoBarForces);
      break;
    case UnsolvableFault::None:
      break;
  }
}

}  // namespace

UnsolvableVerdict FindUnsolvableData() {
  const int n = NodeCount;
  // Finite as std::isfinite tells it (an encoding the x87 unit refuses is
  // not), read off each value's fields.
  for (int i = 1; i <= n; ++i) {
    if (ClassifyReal(NodeTable.X[i]) != RealFinite) return Verdict(UnsolvableFault::NotFinite, i, 0, 0, "X");
    if (ClassifyReal(NodeTable.Y[i]) != RealFinite) return Verdict(UnsolvableFault::NotFinite, i, 0, 0, "Y");
    if (ClassifyReal(NodeTable.PX[i]) != RealFinite) return Verdict(UnsolvableFault::NotFinite, i, 0, 0, "PX");
    if (ClassifyReal(NodeTable.PY[i]) != RealFinite) return Verdict(UnsolvableFault::NotFinite, i, 0, 0, "PY");
  }

  // The divisor of the roller reaction.
  const Real span = NodeTable.X[RollerNode] - NodeTable.X[HingeNode];
  if (span == 0) return Verdict(UnsolvableFault::SupportsSameX, HingeNode, RollerNode);
  if (n < 2) return Verdict(UnsolvableFault::None, 0);

  // The divisors of the sweep: every bar length and every node's determinant
  // (a length is finite exactly when its square is: the root of an infinite
  // square is infinite).
  for (int j = 1; j <= n - 2; ++j) {
    const BarSquare near = BarSquareOf(j, j + 1);
    const BarSquare far = BarSquareOf(j, j + 2);
    if (InDeterminantRange(near.squared) && InDeterminantRange(far.squared)) {
      // Neither bar too short, both lengths finite.
      if (DeterminantIsNotZero(near, far)) continue;
    } else {
      if (TooShortToCompute(near)) return TooShort(near, j, j + 1);
      if (TooShortToCompute(far)) return TooShort(far, j, j + 2);
      if (!std::isfinite(near.squared) || !std::isfinite(far.squared)) continue;
    }
    if (DeterminantIsZero(j)) return Verdict(UnsolvableFault::AlignedBars, j, j + 1, j + 2);
  }
  const BarSquare last = BarSquareOf(n - 1, n);
  if (TooShortToCompute(last)) return TooShort(last, n - 1, n);
  return Verdict(UnsolvableFault::None, 0);
}

bool CheckSolvableData() {
  const UnsolvableVerdict verdict = FindUnsolvableData();
  if (verdict.fault == UnsolvableFault::None) return true;
  LineText first{};
  LineText second{};
  DescribeFault(verdict, first, second);
  SetTextColor(LightMagenta);
  ConsoleWriteLine(View(first));
  ConsoleWriteLine(View(second));
  AskToCorrectTheData();
  return false;
}
