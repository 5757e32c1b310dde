// The exact digit string of a Real by integer arithmetic.
//
// A finite non-zero Real is m * 2^q with a 64-bit m. Its decimal exponent E
// (magnitude = 0.D1 D2 ... x 10^E) is first estimated from its binary
// exponent; the estimate is E or E - 1. With K = E - 21 the integer
// N = floor(|x| / 10^K) then holds the 21 leading digits (22 when the estimate
// was one short: one digit is folded into the rounding), and the remainder,
// compared with half the divisor, rounds N to nearest with ties to even.
//
// Short path (E from -6 to 21, ShortHeldInteger, shared with the fixed form):
// digits_short.h.
// Multi-word path (all other values), the exact path here: the same on
// 64-bit-limb integers of up to 264 limbs: for |x| < 10^21 N is m * 5^-K
// shifted right; for larger values it is m * 2^(q-K) divided by 5^K, a long
// division with a quotient of two limbs.

#include <cstring>

#include "base/decimal.h"
#include "base/shutdown.h"
#include "numbers/digits.h"
#include "numbers/digits_short.h"
#include "numbers/digits_testing.h"
#include "numbers/multiword.h"

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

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

// ---- The multi-word path (the integers: numbers/multiword.h) ----

using multiword::AnyBitBelow;
using multiword::Big;
using multiword::BitsFrom;
using multiword::TimesPow5;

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
  if (twos < 0) RunTimeFault(FaultRangeCheck, "cifre decimali: esponente fuori scala");
  std::memset(a.limb, 0, sizeof(u64) * static_cast<std::size_t>(twos / 64 + 2));
  a.limb[twos / 64] = m << (twos % 64);
  a.limb[twos / 64 + 1] = twos % 64 != 0 ? m >> (64 - twos % 64) : 0;
  a.size = twos / 64 + 2;
  multiword::Trim(a);
  Big divisor;
  TimesPow5(1, k, divisor, b);
  const multiword::Quotient quotient = multiword::Divide(a, divisor);
  return Scaled{quotient.n, quotient.halfComparison, quotient.remainderZero};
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
  q = biased - RealExponentBias - 63;
}

DigitString Digits(Real x, bool allowShort) {
  const RealBits bits = DecodeReal(x);
  DigitString s{};
  s.negative = bits.negative;
  s.exponent = 1;
  if (ClassifyReal(x) != RealFinite || bits.significand == 0) return s;
  HeldInteger held;
  if (!allowShort || !ShortHeldInteger(bits, held)) {
    u64 m;
    int q;
    Split(bits, m, q);
    const int estimate = Estimate(m, q);
    held = Round21(ScaleMultiWord(m, q, estimate), estimate);
  }
  StoreDigits(held.n, held.exponent, s);
  return s;
}

}  // namespace

DigitString ExactDigits(Real x) { return Digits(x, true); }

DigitString ExactDigitsMultiWord(Real x) { return Digits(x, false); }
