#include "solver/solvable.h"

#include <cmath>
#include <cstring>

#include "console/console.h"
#include "model/check.h"
#include "model/model.h"
#include "numbers/format.h"
#include "solver/sweep.h"

namespace {

UnsolvableVerdict Verdict(UnsolvableFault fault, int node, int other = 0, int third = 0, std::string_view column = {}) {
  return {fault, node, other, third, column};
}

// A bar's squared length, as the sweep forms it, below the normal range: its
// length is zero or has lost the precision every force is divided by. Zero
// squares with both differences zero mean coinciding nodes (between finite
// values a difference is zero only when the two are equal); otherwise the
// nodes differ by so little that the squares underflow.
bool TooShortToCompute(const BarVector& bar) {
  const Real dxSquared = bar.dx * bar.dx;
  const Real dySquared = bar.dy * bar.dy;
  const int kind = std::fpclassify(dxSquared + dySquared);
  return kind == FP_ZERO || kind == FP_SUBNORMAL;
}

UnsolvableVerdict TooShort(const BarVector& bar, int j, int m) {
  if (bar.dx == 0 && bar.dy == 0) return Verdict(UnsolvableFault::ZeroLengthBar, j, m);
  return Verdict(UnsolvableFault::TooShortBar, j, m);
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
  for (int i = 1; i <= n; ++i) {
    if (!std::isfinite(NodeTable.X[i])) return Verdict(UnsolvableFault::NotFinite, i, 0, 0, "X");
    if (!std::isfinite(NodeTable.Y[i])) return Verdict(UnsolvableFault::NotFinite, i, 0, 0, "Y");
    if (!std::isfinite(NodeTable.PX[i])) return Verdict(UnsolvableFault::NotFinite, i, 0, 0, "PX");
    if (!std::isfinite(NodeTable.PY[i])) return Verdict(UnsolvableFault::NotFinite, i, 0, 0, "PY");
  }

  // The divisor of the roller reaction.
  const Real span = NodeTable.X[RollerNode] - NodeTable.X[HingeNode];
  if (span == 0) return Verdict(UnsolvableFault::SupportsSameX, HingeNode, RollerNode);
  if (n < 2) return Verdict(UnsolvableFault::None, 0);

  // The divisors of the sweep: every bar length and every node's determinant.
  for (int j = 1; j <= n - 2; ++j) {
    const BarVector near = BarVectorOf(j, j + 1);
    if (TooShortToCompute(near)) return TooShort(near, j, j + 1);
    const BarVector far = BarVectorOf(j, j + 2);
    if (TooShortToCompute(far)) return TooShort(far, j, j + 2);
    if (!std::isfinite(near.length) || !std::isfinite(far.length)) continue;
    const Real c1 = near.dx / near.length;
    const Real s1 = near.dy / near.length;
    const Real c2 = far.dx / far.length;
    const Real s2 = far.dy / far.length;
    if (NodeDeterminant(c1, s1, c2, s2) == 0) return Verdict(UnsolvableFault::AlignedBars, j, j + 1, j + 2);
  }
  const BarVector last = BarVectorOf(n - 1, n);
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
