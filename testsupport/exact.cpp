/*
 * Does exact integer and rational arithmetic on vectors of 32-bit limbs and uses it to solve a
 * strip truss without rounding. The integer functions keep the top limb non-zero, a rule that zero
 * tests, comparisons and bit counts rest on. Rational results pass through Normalised, which
 * brings them to lowest terms and gives zero a single form. SolveExactly builds on both layers:
 * reactions first, then bar forces joint by joint, then a check that nothing is left over at the
 * joints. Floating point serves to guess a square root, which is then confirmed exactly, and to
 * give approximate values to callers.
 */
#include "testsupport/exact.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace exact {

namespace {

// Restores the rule that the top limb is not zero; zero itself ends up with no limbs. Functions
// that may leave zero limbs at the top call this before they return.
void Trim(Natural* a) {
  while (!a->limbs.empty() && a->limbs.back() == 0) a->limbs.pop_back();
}

// Holds for at most two limbs: with more, the shifts would push the upper ones out without notice.
// Divide and Gcd test the sizes before they call it.
std::uint64_t ToU64(const Natural& a) {
  std::uint64_t v = 0;
  for (std::size_t i = a.limbs.size(); i-- > 0;) v = (v << 32) | a.limbs[i];
  return v;
}

// a := 2 a + bit
void ShiftInBit(Natural* a, bool bit) {
  std::uint32_t carry = bit ? 1u : 0u;
  for (std::uint32_t& limb : a->limbs) {
    std::uint32_t next = limb >> 31;
    limb = (limb << 1) | carry;
    carry = next;
  }
  // With a zero and a bit of 0 the carry is 0 and nothing is pushed, so zero keeps its empty form.
  if (carry != 0) a->limbs.push_back(carry);
}

Rational Normalised(bool negative, const Natural& num, const Natural& den) {
  Rational r;
  // Returns before the sign is set, so a zero is 0 / 1 and not negative whatever the caller
  // passed.
  if (IsZero(num)) return r;
  // Dividing both parts by their common divisor leaves no remainder, so rest is dropped. 6 / 8 has
  // g = 2 and becomes 3 / 4.
  Natural g = Gcd(num, den);
  Natural rest;
  Divide(num, g, &r.num, &rest);
  Divide(den, g, &r.den, &rest);
  r.negative = negative;
  return r;
}

// Adds two signed magnitudes.
void SignedAdd(bool an, const Natural& a, bool bn, const Natural& b, bool* rn, Natural* r) {
  // Equal signs add the magnitudes; otherwise the smaller is taken from the larger, as Subtract
  // requires, and the larger one's sign wins. Equal magnitudes of opposite sign give zero with the
  // sign of a, which Normalised then drops.
  if (an == bn) {
    *rn = an;
    *r = Add(a, b);
  } else if (Compare(a, b) >= 0) {
    *rn = an;
    *r = Subtract(a, b);
  } else {
    *rn = bn;
    *r = Subtract(b, a);
  }
}

// The rational square root of a, when there is one.
bool Sqrt(const Rational& a, Rational* root) {
  if (a.negative) return false;
  auto naturalRoot = [](const Natural& v, Natural* r) {
    long double guess = std::sqrt(Approximate(v));
    if (!(guess < 1.8e19L)) return false;
    auto base = static_cast<std::uint64_t>(std::llround(guess));
    // The floating-point guess may be off by one, so its neighbours are tried too, and a candidate
    // counts when its exact square equals v.
    for (std::uint64_t candidate : {base - 1, base, base + 1}) {
      Natural c = MakeNatural(candidate);
      if (Compare(Multiply(c, c), v) == 0) {
        *r = c;
        return true;
      }
    }
    return false;
  };
  // In lowest terms a fraction is a square exactly when its numerator and denominator both are. A
  // panel of 3/2 by 2 gives 9/4 + 4 = 25/4, whose root is 5/2.
  Natural n, d;
  if (!naturalRoot(a.num, &n) || !naturalRoot(a.den, &d)) return false;
  *root = Normalised(false, n, d);
  return true;
}

}  // namespace

Natural MakeNatural(std::uint64_t v) {
  Natural a;
  while (v != 0) {
    a.limbs.push_back(static_cast<std::uint32_t>(v));
    v >>= 32;
  }
  return a;
}

Natural MakeNatural128(unsigned __int128 v) {
  Natural a;
  for (; v != 0; v >>= 32) a.limbs.push_back(static_cast<std::uint32_t>(v));
  return a;
}

bool IsZero(const Natural& a) { return a.limbs.empty(); }

std::size_t BitLength(const Natural& a) {
  if (a.limbs.empty()) return 0;
  // Limbs below the top count in full, and the top one, never zero, counts up to its highest set
  // bit: limbs {0, 1} give 32 + 1 = 33.
  std::size_t bits = 32 * (a.limbs.size() - 1);
  for (std::uint32_t top = a.limbs.back(); top != 0; top >>= 1) ++bits;
  return bits;
}

bool Bit(const Natural& a, std::size_t i) {
  return i / 32 < a.limbs.size() && ((a.limbs[i / 32] >> (i % 32)) & 1u) != 0;
}

unsigned __int128 Low128(const Natural& a) {
  unsigned __int128 v = 0;
  // Starts at the fourth limb at the highest, so larger values lose their upper part instead of
  // overflowing the shift.
  for (std::size_t i = std::min<std::size_t>(a.limbs.size(), 4); i-- > 0;) v = (v << 32) | a.limbs[i];
  return v;
}

int Compare(const Natural& a, const Natural& b) {
  // More limbs means a larger number only because neither side has zero limbs at the top.
  if (a.limbs.size() != b.limbs.size()) return a.limbs.size() < b.limbs.size() ? -1 : 1;
  for (std::size_t i = a.limbs.size(); i-- > 0;)
    if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
  return 0;
}

Natural Add(const Natural& a, const Natural& b) {
  Natural r;
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < std::max(a.limbs.size(), b.limbs.size()); ++i) {
    std::uint64_t sum = carry;
    if (i < a.limbs.size()) sum += a.limbs[i];
    if (i < b.limbs.size()) sum += b.limbs[i];
    r.limbs.push_back(static_cast<std::uint32_t>(sum));
    carry = sum >> 32;
  }
  if (carry != 0) r.limbs.push_back(static_cast<std::uint32_t>(carry));
  return r;
}

Natural Subtract(const Natural& a, const Natural& b) {
  Natural r;
  // The borrow passes from limb to limb. For 2^32 - 1 the low limb gives -1, becomes 0xffffffff
  // and borrows; the high limb becomes 0 and is trimmed. As a >= b, no borrow is left at the end.
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < a.limbs.size(); ++i) {
    std::int64_t diff = static_cast<std::int64_t>(a.limbs[i]) - borrow;
    if (i < b.limbs.size()) diff -= b.limbs[i];
    borrow = diff < 0 ? 1 : 0;
    if (diff < 0) diff += std::int64_t{1} << 32;
    r.limbs.push_back(static_cast<std::uint32_t>(diff));
  }
  Trim(&r);
  return r;
}

Natural Multiply(const Natural& a, const Natural& b) {
  if (IsZero(a) || IsZero(b)) return {};
  std::vector<std::uint64_t> acc(a.limbs.size() + b.limbs.size() + 1, 0);
  for (std::size_t i = 0; i < a.limbs.size(); ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < b.limbs.size(); ++j) {
      // Cannot overflow: a limb product plus two more values below 2^32 is at most 2^64 - 1.
      std::uint64_t cur = acc[i + j] + static_cast<std::uint64_t>(a.limbs[i]) * b.limbs[j] + carry;
      acc[i + j] = cur & 0xffffffffu;
      carry = cur >> 32;
    }
    for (std::size_t k = i + b.limbs.size(); carry != 0; ++k) {
      std::uint64_t cur = acc[k] + carry;
      acc[k] = cur & 0xffffffffu;
      carry = cur >> 32;
    }
  }
  Natural r;
  for (std::uint64_t limb : acc) r.limbs.push_back(static_cast<std::uint32_t>(limb));
  Trim(&r);
  return r;
}

Natural Power(std::uint64_t base, unsigned exponent) {
  Natural result = MakeNatural(1), square = MakeNatural(base);
  // Square and multiply: exponent 13 (binary 1101) multiplies base, base^4 and base^8 together.
  // The last squaring is skipped because nothing would use it.
  for (; exponent != 0; exponent >>= 1) {
    if ((exponent & 1) != 0) result = Multiply(result, square);
    if (exponent > 1) square = Multiply(square, square);
  }
  return result;
}

Natural ShiftLeft(const Natural& a, std::size_t bits) {
  // Without this early return a zero would gain zero limbs and no longer count as zero.
  if (IsZero(a)) return a;
  Natural r;
  r.limbs.assign(bits / 32, 0);
  const unsigned part = bits % 32;
  std::uint32_t carry = 0;
  for (std::uint32_t limb : a.limbs) {
    r.limbs.push_back((limb << part) | carry);
    // A 32-bit limb must not be shifted by 32, which is undefined, so whole-limb shifts carry
    // nothing.
    carry = part == 0 ? 0 : limb >> (32 - part);
  }
  if (carry != 0) r.limbs.push_back(carry);
  return r;
}

Natural ShiftRight(const Natural& a, std::size_t bits) {
  Natural r;
  const std::size_t skip = bits / 32;
  const unsigned part = bits % 32;
  for (std::size_t i = skip; i < a.limbs.size(); ++i) {
    const std::uint32_t above = i + 1 < a.limbs.size() && part != 0 ? a.limbs[i + 1] << (32 - part) : 0;
    r.limbs.push_back((a.limbs[i] >> part) | above);
  }
  Trim(&r);
  return r;
}

void Divide(const Natural& a, const Natural& b, Natural* quotient, Natural* remainder) {
  // Values that fit 64 bits use the machine's division. On all three paths the results are stored
  // after the last read of a and b, so an output may be the same object as an input.
  if (a.limbs.size() <= 2 && b.limbs.size() <= 2) {
    std::uint64_t x = ToU64(a), y = ToU64(b);
    *quotient = MakeNatural(x / y);
    *remainder = MakeNatural(x % y);
    return;
  }
  if (b.limbs.size() == 1) {  // short division
    Natural q;
    q.limbs.assign(a.limbs.size(), 0);
    std::uint64_t rest = 0;
    for (std::size_t i = a.limbs.size(); i-- > 0;) {
      // rest is below the divisor, so the quotient of this step fits one limb.
      std::uint64_t cur = (rest << 32) | a.limbs[i];
      q.limbs[i] = static_cast<std::uint32_t>(cur / b.limbs[0]);
      rest = cur % b.limbs[0];
    }
    Trim(&q);
    *quotient = q;
    *remainder = MakeNatural(rest);
    return;
  }
  Natural q, r;
  q.limbs.assign(a.limbs.size(), 0);
  // Binary long division from the top bit of a. r is below b before each step, so 2 r + 1 is below
  // 2 b and one subtraction is enough.
  for (std::size_t i = BitLength(a); i-- > 0;) {
    ShiftInBit(&r, Bit(a, i));
    if (Compare(r, b) >= 0) {
      r = Subtract(r, b);
      q.limbs[i / 32] |= 1u << (i % 32);
    }
  }
  Trim(&q);
  *quotient = q;
  *remainder = r;
}

Natural Gcd(Natural a, Natural b) {
  while (!IsZero(b)) {
    // Euclid's steps shrink the numbers; once both fit 64 bits the standard gcd finishes the work.
    if (a.limbs.size() <= 2 && b.limbs.size() <= 2) return MakeNatural(std::gcd(ToU64(a), ToU64(b)));
    Natural q, r;
    Divide(a, b, &q, &r);
    a = b;
    b = r;
  }
  return a;
}

std::string Decimal(const Natural& a) {
  if (IsZero(a)) return "0";
  // Nine digits at a time: short divisions by 10^9, least significant first.
  constexpr std::uint32_t Billion = 1000000000u;
  std::string digits;
  Natural v = a;
  while (!IsZero(v)) {
    std::uint64_t rest = 0;
    for (std::size_t i = v.limbs.size(); i-- > 0;) {
      const std::uint64_t cur = (rest << 32) | v.limbs[i];
      v.limbs[i] = static_cast<std::uint32_t>(cur / Billion);
      rest = cur % Billion;
    }
    Trim(&v);
    // Lower blocks are written with all nine digits, zeros included; the top block stops when
    // nothing is left. 1000000005 yields "500000000" and then "1", which are reversed afterwards.
    for (int k = 0; k < 9 && (rest != 0 || !IsZero(v)); ++k, rest /= 10) digits += static_cast<char>('0' + rest % 10);
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}

long double Approximate(const Natural& a) {
  long double v = 0;
  for (std::size_t i = a.limbs.size(); i-- > 0;) v = v * 4294967296.0L + a.limbs[i];
  return v;
}

Rational MakeRational(std::int64_t numerator, std::int64_t denominator) {
  bool negative = (numerator < 0) != (denominator < 0);
  auto magnitude = [](std::int64_t v) {
    // Negating the lowest int64 would overflow, so 1 is added before the negation and again after
    // it, in unsigned arithmetic.
    return v < 0 ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
  };
  return Normalised(negative, MakeNatural(magnitude(numerator)), MakeNatural(magnitude(denominator)));
}

bool ParseDecimal(std::string_view text, Rational* value) {
  bool negative = false;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Digits gather in num as if there were no point, and den grows tenfold for each one after it:
  // "-13.750" becomes 13750 / 1000, then -55/4. "5." and ".5" pass, a lone sign or point does not,
  // and *value is untouched on failure.
  Natural num, den = MakeNatural(1), ten = MakeNatural(10);
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digits = true;
      num = Add(Multiply(num, ten), MakeNatural(static_cast<std::uint64_t>(c - '0')));
      if (point) den = Multiply(den, ten);
    } else {
      return false;
    }
  }
  if (!digits) return false;
  *value = Normalised(negative, num, den);
  return true;
}

Rational operator+(const Rational& a, const Rational& b) {
  bool negative;
  Natural num;
  SignedAdd(a.negative, Multiply(a.num, b.den), b.negative, Multiply(b.num, a.den), &negative, &num);
  return Normalised(negative, num, Multiply(a.den, b.den));
}

Rational operator-(const Rational& a) {
  Rational r = a;
  if (!IsZero(r)) r.negative = !r.negative;
  return r;
}

Rational operator-(const Rational& a, const Rational& b) { return a + (-b); }

Rational operator*(const Rational& a, const Rational& b) {
  return Normalised(a.negative != b.negative, Multiply(a.num, b.num), Multiply(a.den, b.den));
}

Rational operator/(const Rational& a, const Rational& b) {
  return Normalised(a.negative != b.negative, Multiply(a.num, b.den), Multiply(a.den, b.num));
}

bool IsZero(const Rational& a) { return IsZero(a.num); }

int Compare(const Rational& a, const Rational& b) {
  Rational d = a - b;
  if (IsZero(d)) return 0;
  return d.negative ? -1 : 1;
}

Rational Abs(const Rational& a) {
  Rational r = a;
  r.negative = false;
  return r;
}

long double Approximate(const Rational& a) {
  long double v = Approximate(a.num) / Approximate(a.den);
  return a.negative ? -v : v;
}

std::string Text(const Rational& a) {
  std::string text = a.negative ? "-" : "";
  text += Decimal(a.num);
  text += '/';
  text += Decimal(a.den);
  return text;
}

// Works on its own copy of the nodes, whose loads turn into what is still unbalanced at each
// joint. Node numbers, hinge and roller count from 1; there must be at least two nodes, and hinge
// and roller must differ in x.
ExactSolution SolveExactly(std::vector<ExactNode> nodes, int hinge, int roller) {
  ExactSolution s;
  const int n = static_cast<int>(nodes.size());
  auto node = [&nodes](int i) -> ExactNode& { return nodes[static_cast<std::size_t>(i - 1)]; };

  Rational sumPX, sumPY, momentPY, momentPX;
  for (int i = 1; i <= n; ++i) {
    sumPX = sumPX + node(i).px;
    sumPY = sumPY + node(i).py;
    momentPY = (node(hinge).x - node(i).x) * node(i).py + momentPY;
    momentPX = (node(i).y - node(hinge).y) * node(i).px + momentPX;
  }
  // Moments about the hinge. With the hinge at x = 0, the roller at x = 4 and a load of -10 at x =
  // 1, momentPY is 10, the roller carries 5/2 and the hinge 15/2.
  s.rollerFy = (momentPX + momentPY) / (node(roller).x - node(hinge).x);
  s.hingeFx = -sumPX;
  s.hingeFy = (-sumPY) - s.rollerFy;
  // The reactions join the loads, so the sweep treats supported joints like the others.
  node(hinge).px = s.hingeFx + node(hinge).px;
  node(hinge).py = s.hingeFy + node(hinge).py;
  node(roller).py = s.rollerFy + node(roller).py;

  auto direction = [&](int j, int m, Rational* c, Rational* sn) {
    Rational dx = node(m).x - node(j).x, dy = node(m).y - node(j).y, length;
    if (!Sqrt(dx * dx + dy * dy, &length)) {
      // With length 1 the direction is no unit vector and the bar's force comes out divided by its
      // length, so a caller must look at inexact before using barForces.
      s.inexact = true;
      length = MakeRational(1);
    }
    *c = dx / length;
    *sn = dy / length;
  };
  // A positive force is tension: it pulls j towards m and m towards j. The order of the calls
  // fixes the bar numbers: joint j adds bars 2j - 1 and 2j.
  auto transfer = [&](int j, int m, const Rational& force, const Rational& c, const Rational& sn) {
    s.barForces.push_back(force);
    Rational gx = force * c, gy = force * sn;
    node(m).px = node(m).px - gx;
    node(j).px = gx + node(j).px;
    node(m).py = node(m).py - gy;
    node(j).py = gy + node(j).py;
  };
  for (int j = 1; j <= n - 2; ++j) {
    Rational c1, s1, c2, s2;
    direction(j, j + 1, &c1, &s1);
    direction(j, j + 2, &c2, &s2);
    Rational p = node(j).px, q = node(j).py;
    // Bars from earlier joints have already been applied to j, which leaves two unknowns and two
    // equations, solved by Cramer's rule. det is zero when the two bars lie in one line, which the
    // geometry must exclude.
    Rational det = s2 * c1 - c2 * s1;
    Rational f1 = (q * c2 - p * s2) / det;
    Rational f2 = (p * s1 - q * c1) / det;
    transfer(j, j + 1, f1, c1, s1);
    transfer(j, j + 2, f2, c2, s2);
  }
  Rational c, sn;
  direction(n - 1, n, &c, &sn);
  Rational p = node(n - 1).px, q = node(n - 1).py;
  // One unknown remains, taken from the horizontal balance, or from the vertical one when the bar
  // is upright and c is zero.
  transfer(n - 1, n, IsZero(c) ? -(q / sn) : -(p / c), c, sn);

  // The sweep does not use the other balance at joint n - 1 or either one at joint n, so these
  // come out zero only if the reactions fit the loads.
  s.allResidualsZero = true;
  for (int i = 1; i <= n; ++i)
    if (!IsZero(node(i).px) || !IsZero(node(i).py)) s.allResidualsZero = false;
  return s;
}

}  // namespace exact
