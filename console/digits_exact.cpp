// The exact digit string of a Real by integer arithmetic.
//
// A finite non-zero Real is m * 2^q with a 64-bit m. Its decimal exponent E
// (magnitude = 0.D1 D2 ... x 10^E) is first estimated from its binary
// exponent; the estimate is E or E - 1. With K = E - 21 the integer
// N = floor(|x| / 10^K) then holds the 21 leading digits (22 when the estimate
// was one short: one digit is folded into the rounding), and the remainder,
// compared with half the divisor, rounds N to nearest with ties to even.
//
// Short path (E from -6 to 21): |x| * 10^(21-E) = m * 5^(21-E) * 2^(q+21-E)
// with 5^(21-E) below 2^63, so one 64 x 64 -> 128-bit product and a shift give
// N and the remainder bits. For the fixed form (ShortHeldInteger) E is taken
// exactly from a table of the binades instead, and the rounding has no branch.
// Multi-word path (all other values): the same on 64-bit-limb integers of up
// to 264 limbs: for |x| < 10^21 N is m * 5^-K shifted right; for larger values
// it is m * 2^(q-K) divided by 5^K, a long division with a quotient of two
// limbs.

#include <cstring>

#include "base/decimal.h"
#include "base/shutdown.h"
#include "console/digits.h"

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

constexpr u64 IntegerBit = 0x8000000000000000u;
constexpr int ExponentBias = 16383;

// 10^21, the bound of a 21-digit N.
constexpr u128 TenTo21 = static_cast<u128>(1000000000000000000u) * 1000u;


// floor(k * log10(2)), exact for |k| up to 16500.
constexpr int FloorLog10Pow2(int k) { return static_cast<int>((static_cast<std::int64_t>(k) * 1292913986) >> 32); }

int BitLength(u64 v) { return 64 - __builtin_clzll(v); }

// |x| / 10^K cut to an integer, with what rounds it to nearest.
struct Scaled {
  u128 n;              // floor(|x| / 10^K), 21 or 22 digits
  int halfComparison;  // sign of (2 * remainder - divisor)
  bool remainderZero;
};

// The 7 digits of v < 10^7 at out: the last 7 of its 8 digit values
// (x86 is little-endian: the first digit is the lowest byte).
void SevenDigits(u64 v, std::uint8_t* out) {
  const u64 values = EightDigitValues(v) >> 8;
  std::memcpy(out, &values, 7);
}

void StoreDigits(u128 n, int exponent, DigitString& s) {
  // n has exactly 21 digits: three chunks of 7 on 64-bit words.
  // floor(n / 10^14) = floor(floor(n / 2^14) / 5^14), and n / 2^14 fits 64 bits.
  const u64 top = static_cast<u64>(n >> 14) / IntegerPowersOfFive[14];
  const u64 rest = static_cast<u64>(n - static_cast<u128>(top) * 100000000000000u);
  const u64 middle = rest / 10000000u;
  const u64 bottom = rest % 10000000u;
  SevenDigits(top, s.digits);
  SevenDigits(middle, s.digits + 7);
  SevenDigits(bottom, s.digits + 14);
  // Drop the trailing zeros: find the last chunk that is not 0 (top never is).
  u64 last = bottom;
  int count = MaxHeldDigits;
  if (bottom == 0) {
    last = middle;
    count = 14;
    if (middle == 0) {
      last = top;
      count = 7;
    }
  }
  while (last % 10 == 0) {
    last = last / 10;
    count = count - 1;
  }
  s.count = count;
  s.exponent = exponent;
}

// Rounds a scaled value to 21 digits; estimate is the E that the scale
// K = estimate - 21 was taken from.
[[gnu::always_inline]] inline HeldInteger Round21(Scaled v, int estimate) {
  int exponent = estimate;
  if (v.n >= TenTo21) {
    // One digit too many: fold it into the comparison with the half.
    const int digit = static_cast<int>(v.n % 10);
    v.n = v.n / 10;
    if (digit > 5) {
      v.halfComparison = 1;
    } else if (digit < 5) {
      v.halfComparison = -1;
    } else {
      v.halfComparison = v.remainderZero ? 0 : 1;
    }
    exponent = exponent + 1;
  }
  if (v.halfComparison > 0 || (v.halfComparison == 0 && (v.n & 1) != 0)) v.n = v.n + 1;
  // 21 nines rounded up. Only the multi-word path meets it (the Reals just
  // below some powers of ten, 10^123 one of them): no Real of the short path's
  // range lies within half a unit of the 21st digit below a power of ten.
  if (v.n == TenTo21) {
    v.n = TenTo21 / 10;
    exponent = exponent + 1;
  }
  return HeldInteger{v.n, exponent};
}

// ---- Multi-word integers ----

constexpr int MaxLimbs = 264;

struct Big {
  u64 limb[MaxLimbs];
  int size;  // limbs in use; limb[size - 1] is not 0 unless size is 0
};

void Trim(Big& a) {
  while (a.size > 0 && a.limb[a.size - 1] == 0) a.size = a.size - 1;
}

void Fault(const char* what) { RunTimeFault(FaultRangeCheck, what); }

// out[0 .. aSize + bSize) = a * b, limb by limb (out is neither a nor b; a
// may be b). Also run at compile time, for the table of powers below.
constexpr void MultiplyLimbs(const u64* a, int aSize, const u64* b, int bSize, u64* out) {
  for (int k = 0; k < aSize + bSize; ++k) out[k] = 0;
  for (int i = 0; i < aSize; ++i) {
    u64 carry = 0;
    for (int j = 0; j < bSize; ++j) {
      const u128 t = static_cast<u128>(a[i]) * b[j] + out[i + j] + carry;
      out[i + j] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
    out[i + bSize] = carry;
  }
}

// out = a * b (out is neither a nor b).
void Multiply(const u64* a, int aSize, const u64* b, int bSize, Big& out) {
  if (aSize + bSize > MaxLimbs) Fault("cifre decimali: prodotto troppo lungo");
  MultiplyLimbs(a, aSize, b, bSize, out.limb);
  out.size = aSize + bSize;
  Trim(out);
}

// The powers 5^(2^i), i = 0 to 12, built at compile time by squaring.
constexpr int Pow5Entries = 13;
constexpr int Pow5TableLimbs = 320;
struct Pow5Table {
  u64 limb[Pow5TableLimbs];
  int start[Pow5Entries];
  int size[Pow5Entries];
};

constexpr Pow5Table BuildPow5Table() {
  Pow5Table t{};
  t.limb[0] = 5;
  t.start[0] = 0;
  t.size[0] = 1;
  int next = 1;
  for (int e = 1; e < Pow5Entries; ++e) {
    const int from = t.start[e - 1];
    const int n = t.size[e - 1];
    u64* out = t.limb + next;
    MultiplyLimbs(t.limb + from, n, t.limb + from, n, out);
    int size = 2 * n;
    while (out[size - 1] == 0) --size;
    t.start[e] = next;
    t.size[e] = size;
    next += size;
  }
  return t;
}

constexpr Pow5Table Pow5 = BuildPow5Table();
static_assert(Pow5.start[Pow5Entries - 1] + Pow5.size[Pow5Entries - 1] <= Pow5TableLimbs);

// out = m * 5^k, 0 <= k < 8192.
void TimesPow5(u64 m, int k, Big& out, Big& scratch) {
  out.limb[0] = m;
  out.size = 1;
  Big* acc = &out;
  Big* other = &scratch;
  for (int e = 0; e < Pow5Entries; ++e) {
    if ((k & (1 << e)) == 0) continue;
    Multiply(acc->limb, acc->size, Pow5.limb + Pow5.start[e], Pow5.size[e], *other);
    Big* t = acc;
    acc = other;
    other = t;
  }
  if (acc != &out) {
    std::memcpy(out.limb, acc->limb, sizeof(u64) * static_cast<std::size_t>(acc->size));
    out.size = acc->size;
  }
}

// The 128 bits of a starting at bit `start`.
u128 BitsFrom(const Big& a, int start) {
  const int first = start / 64;
  const int shift = start % 64;
  const u64 l0 = first < a.size ? a.limb[first] : 0;
  const u64 l1 = first + 1 < a.size ? a.limb[first + 1] : 0;
  const u64 l2 = first + 2 < a.size ? a.limb[first + 2] : 0;
  const u128 low = (static_cast<u128>(l1) << 64) | l0;
  if (shift == 0) return low;
  return (low >> shift) | (static_cast<u128>(l2) << (128 - shift));
}

// Whether any of the bits below `end` is set.
bool AnyBitBelow(const Big& a, int end) {
  const int whole = end / 64;
  for (int i = 0; i < whole && i < a.size; ++i)
    if (a.limb[i] != 0) return true;
  const int rest = end % 64;
  return rest != 0 && whole < a.size && (a.limb[whole] & ((u64{1} << rest) - 1)) != 0;
}

// floor(u / v) (below 2^128) and the remainder's comparison with half of v, by
// long division on 64-bit limbs (normalised divisor, two-limb trial quotients).
Scaled Divide(Big& u, const Big& v) {
  const int n = v.size;
  const int shift = __builtin_clzll(v.limb[n - 1]);
  u64 vn[MaxLimbs];
  for (int i = n - 1; i > 0; --i) vn[i] = (v.limb[i] << shift) | (shift != 0 ? v.limb[i - 1] >> (64 - shift) : 0);
  vn[0] = v.limb[0] << shift;
  if (u.size + 1 > MaxLimbs) Fault("cifre decimali: dividendo troppo lungo");
  u64* un = u.limb;  // normalised in place, one limb longer
  un[u.size] = shift != 0 ? un[u.size - 1] >> (64 - shift) : 0;
  for (int i = u.size - 1; i > 0; --i) un[i] = (un[i] << shift) | (shift != 0 ? un[i - 1] >> (64 - shift) : 0);
  un[0] = un[0] << shift;
  const int m = u.size - n;  // quotient limbs: m + 1
  if (m < 0 || m > 3) Fault("cifre decimali: quoziente fuori scala");
  u64 q[4] = {0, 0, 0, 0};
  const u128 base = static_cast<u128>(1) << 64;
  for (int j = m; j >= 0; --j) {
    u128 qhat;
    if (n == 1) {
      const u128 top = (static_cast<u128>(un[j + 1]) << 64) | un[j];
      qhat = top / vn[0];
    } else {
      const u128 top = (static_cast<u128>(un[j + n]) << 64) | un[j + n - 1];
      qhat = top / vn[n - 1];
      u128 rhat = top - qhat * vn[n - 1];
      while (qhat >= base || qhat * vn[n - 2] > ((rhat << 64) | un[j + n - 2])) {
        qhat = qhat - 1;
        rhat = rhat + vn[n - 1];
        if (rhat >= base) break;
      }
    }
    // un[j .. j+n] -= qhat * vn
    u64 carry = 0;
    u64 borrow = 0;
    const u64 qd = static_cast<u64>(qhat);
    for (int i = 0; i < n; ++i) {
      const u128 p = static_cast<u128>(qd) * vn[i] + carry;
      carry = static_cast<u64>(p >> 64);
      const u64 low = static_cast<u64>(p);
      const u64 cur = un[i + j];
      const u64 d1 = cur - low;
      const u64 b1 = cur < low ? 1 : 0;
      const u64 d2 = d1 - borrow;
      const u64 b2 = d1 < borrow ? 1 : 0;
      un[i + j] = d2;
      borrow = b1 + b2;
    }
    const u64 cur = un[j + n];
    const u128 taken = static_cast<u128>(carry) + borrow;
    un[j + n] = static_cast<u64>(static_cast<u128>(cur) - taken);
    u64 digit = qd;
    if (static_cast<u128>(cur) < taken) {
      // qhat was one too large: add the divisor back.
      digit = digit - 1;
      u64 c = 0;
      for (int i = 0; i < n; ++i) {
        const u128 t = static_cast<u128>(un[i + j]) + vn[i] + c;
        un[i + j] = static_cast<u64>(t);
        c = static_cast<u64>(t >> 64);
      }
      un[j + n] = un[j + n] + c;
    }
    q[j] = digit;
  }
  if (q[2] != 0 || q[3] != 0) Fault("cifre decimali: quoziente fuori scala");
  Scaled result{(static_cast<u128>(q[1]) << 64) | q[0], 0, true};
  // The remainder is un[0 .. n-1] (scaled like vn): compare 2r with vn.
  for (int i = 0; i < n; ++i)
    if (un[i] != 0) result.remainderZero = false;
  if ((un[n - 1] >> 63) != 0) {
    result.halfComparison = 1;
  } else {
    result.halfComparison = 0;
    for (int i = n - 1; i >= 0 && result.halfComparison == 0; --i) {
      const u64 twice = (un[i] << 1) | (i > 0 ? un[i - 1] >> 63 : 0);
      if (twice != vn[i]) result.halfComparison = twice > vn[i] ? 1 : -1;
    }
  }
  return result;
}

Scaled ScaleMultiWord(u64 m, int q, int estimate) {
  const int k = estimate - 21;  // N = floor(m * 2^q / 10^k)
  Big a;
  Big b;
  if (k <= 0) {
    // m * 5^-k * 2^(q - k)
    TimesPow5(m, -k, a, b);
    const int twos = q - k;
    if (twos >= 0) {
      // An integer of at most 22 digits: no remainder.
      return Scaled{BitsFrom(a, 0) << twos, -1, true};
    }
    const int shift = -twos;
    const u128 n = BitsFrom(a, shift);
    const bool halfBit = ((BitsFrom(a, shift - 1) & 1) != 0);
    const bool below = AnyBitBelow(a, shift - 1);
    return Scaled{n, halfBit ? (below ? 1 : 0) : -1, !halfBit && !below};
  }
  // m * 2^(q - k) / 5^k, with q - k > 0 for every such value.
  const int twos = q - k;
  if (twos < 0) Fault("cifre decimali: esponente fuori scala");
  std::memset(a.limb, 0, sizeof(u64) * static_cast<std::size_t>(twos / 64 + 2));
  a.limb[twos / 64] = m << (twos % 64);
  a.limb[twos / 64 + 1] = twos % 64 != 0 ? m >> (64 - twos % 64) : 0;
  a.size = twos / 64 + 2;
  Trim(a);
  Big divisor;
  TimesPow5(1, k, divisor, b);
  return Divide(a, divisor);
}

// The decimal exponents of the binades of the short path: for |x| in
// [2^(b-1), 2^b), E is estimate[b] or, when m >= threshold[b] (that is
// m * 2^(b-64) >= 10^estimate), one more.
constexpr int ShortBinades = 112;
struct DecimalExponentTable {
  int firstBits;
  int estimate[ShortBinades];
  u128 threshold[ShortBinades];  // ceil(10^estimate * 2^(64-b)), possibly 2^64 or more
};

constexpr DecimalExponentTable BuildDecimalExponents() {
  DecimalExponentTable t{};
  t.firstBits = -32;
  for (int i = 0; i < ShortBinades; ++i) {
    const int b = t.firstBits + i;
    const int e = FloorLog10Pow2(b - 1) + 1;
    t.estimate[i] = e;
    u128 ten = 1;
    for (int j = 0; j < (e < 0 ? -e : e); ++j) ten = ten * 10;
    u128 threshold;
    if (e >= 0) {
      threshold = b <= 64 ? ten << (64 - b) : (ten + (static_cast<u128>(1) << (b - 64)) - 1) >> (b - 64);
    } else {
      const u128 two = static_cast<u128>(1) << (64 - b);
      threshold = (two + ten - 1) / ten;
    }
    t.threshold[i] = threshold;
  }
  return t;
}
constexpr DecimalExponentTable DecimalExponents = BuildDecimalExponents();

// The short path: N and its remainder from one 128-bit product, for a scale
// 21 - estimate from 0 to 27. False when it does not apply.
[[gnu::always_inline]] inline bool ScaleShort(u64 m, int q, int estimate, Scaled& v) {
  const int scale = 21 - estimate;  // the power of 10 that |x| is multiplied by
  if (scale < 0 || scale > 27) return false;
  const u128 a = static_cast<u128>(m) * IntegerPowersOfFive[scale];
  const int twos = q + scale;
  if (twos >= 0) {
    v = Scaled{a << twos, -1, true};  // an integer of at most 22 digits
    return true;
  }
  const int shift = -twos;
  if (shift >= 128) return false;
  const u128 n = a >> shift;
  const u128 remainder = a - (n << shift);
  const u128 half = static_cast<u128>(1) << (shift - 1);
  v = Scaled{n, remainder > half ? 1 : (remainder < half ? -1 : 0), remainder == 0};
  return true;
}

// N and its remainder by the short path, the estimate corrected: an estimate
// one short gives 22 digits, and the next scale is taken rather than folding a
// digit (no 128-bit division on this path).
bool ScaleShortExact(u64 m, int q, int& estimate, Scaled& v) {
  if (!ScaleShort(m, q, estimate, v)) return false;
  if (v.n < TenTo21) return true;
  if (!ScaleShort(m, q, estimate + 1, v)) return false;
  estimate = estimate + 1;
  return true;
}

int Estimate(u64 m, int q) {
  const int bits = BitLength(m) + q;  // 2^(bits-1) <= |x| < 2^bits
  return FloorLog10Pow2(bits - 1) + 1;
}

// The significand m and binary exponent q of x = m * 2^q, for a finite x.
void Split(const RealBits& bits, u64& m, int& q) {
  // Exponent 0 has the scale of exponent 1 (no integer bit in a subnormal).
  const int biased = bits.biasedExponent == 0 ? 1 : bits.biasedExponent;
  m = bits.significand;
  q = biased - ExponentBias - 63;
}

DigitString Digits(Real x, bool allowShort) {
  const RealBits bits = DecodeReal(x);
  DigitString s{};
  s.negative = bits.negative;
  s.exponent = 1;
  if (ClassifyReal(x) != RealFinite || bits.significand == 0) return s;
  u64 m;
  int q;
  Split(bits, m, q);
  int estimate = Estimate(m, q);
  Scaled v;
  if (!allowShort || !ScaleShortExact(m, q, estimate, v)) v = ScaleMultiWord(m, q, estimate);
  const HeldInteger held = Round21(v, estimate);
  StoreDigits(held.n, held.exponent, s);
  return s;
}

}  // namespace

DigitString ExactDigits(Real x) { return Digits(x, true); }

DigitString ExactDigitsMultiWord(Real x) { return Digits(x, false); }

bool ShortHeldInteger(const RealBits& bits, HeldInteger& held) {
  // A normal value: m has its top bit set, so |x| lies in [2^(b-1), 2^b) with
  // b = q + 64, and E is known exactly from one comparison with a table.
  const int b = bits.biasedExponent - ExponentBias + 1;
  if (b < DecimalExponents.firstBits || b >= DecimalExponents.firstBits + ShortBinades ||
      (bits.significand & IntegerBit) == 0)
    return false;
  const int index = b - DecimalExponents.firstBits;
  const u64 m = bits.significand;
  const int q = b - 64;
  int exponent = DecimalExponents.estimate[index] + static_cast<int>(m >= DecimalExponents.threshold[index]);
  const int scale = 21 - exponent;  // the power of 10 that |x| is multiplied by
  const int shift = -(q + scale);   // N = floor(m * 5^scale / 2^shift)
  if (scale < 0 || scale > 27 || shift <= 0 || shift >= 128) return false;
  const u128 a = static_cast<u128>(m) * IntegerPowersOfFive[scale];
  u128 n = a >> shift;  // below 10^21: E is exact
  // The remainder bits moved to the top of a word, where a half is 2^127;
  // rounded to nearest, a tie to even, without a branch (a coin toss here).
  const u128 remainder = a << (128 - shift);
  const u64 high = static_cast<u64>(remainder >> 64);
  const u64 low = static_cast<u64>(remainder);
  constexpr u64 halfHigh = u64{1} << 63;
  const unsigned above = static_cast<unsigned>(high > halfHigh) |
                         (static_cast<unsigned>(high == halfHigh) & static_cast<unsigned>(low != 0));
  const unsigned tie = static_cast<unsigned>(high == halfHigh) & static_cast<unsigned>(low == 0);
  n = n + (above | (tie & static_cast<unsigned>(n & 1)));
  if (n == TenTo21) {  // never met (see Round21); kept so that the rounding is whole on its own
    n = TenTo21 / 10;
    exponent = exponent + 1;
  }
  held = HeldInteger{n, exponent};
  return true;
}
