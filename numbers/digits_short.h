#pragma once
// The 21 held digits of a Real as one integer, and the short path that finds
// it on 128-bit integers for the magnitudes of about 1e-7 to 1e21: the fast
// path of ExactDigits (whose exact path, on multi-word integers, is
// digits_exact.cpp's), shared with the fixed form's short form, which rounds
// the integer to its decimals as it stands. Inline, so that both take it into
// their own code: called in another file, it made the digit string slower.
//
// |x| * 10^(21-E) = m * 5^(21-E) * 2^(q+21-E) with 5^(21-E) below 2^63, so one
// 64 x 64 -> 128-bit product and a shift give N and the remainder bits. E is
// taken exactly from a table of the binades, so N has 21 digits, and the
// rounding has no branch.

#include <cstdint>

#include "base/decimal.h"
#include "numbers/real_bits.h"

// The 21 held digits as one integer: n = D1 ... D21 (10^20 <= n < 10^21, the
// digits after Dn being 0), the magnitude being about n x 10^(exponent - 21).
struct HeldInteger {
  unsigned __int128 n;
  int exponent;
};

// 10^21, the bound of a 21-digit n.
inline constexpr unsigned __int128 TenTo21 = static_cast<unsigned __int128>(1000000000000000000u) * 1000u;

// floor(k * log10(2)), exact for |k| up to 16500.
constexpr int FloorLog10Pow2(int k) { return static_cast<int>((static_cast<std::int64_t>(k) * 1292913986) >> 32); }

namespace short_path {

// The decimal exponents of the binades of the short path: for |x| in
// [2^(b-1), 2^b), E is estimate[b] or, when m >= threshold[b] (that is
// m * 2^(b-64) >= 10^estimate), one more.
inline constexpr int ShortBinades = 112;
struct DecimalExponentTable {
  int firstBits;
  int estimate[ShortBinades];
  unsigned __int128 threshold[ShortBinades];  // ceil(10^estimate * 2^(64-b)), possibly 2^64 or more
};

constexpr DecimalExponentTable BuildDecimalExponents() {
  using u128 = unsigned __int128;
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
inline constexpr DecimalExponentTable DecimalExponents = BuildDecimalExponents();

}  // namespace short_path

// The held integer of a normal finite value by the short path of ExactDigits
// (magnitudes of about 1e-7 to 1e21); false for any other value.
inline bool ShortHeldInteger(const RealBits& bits, HeldInteger& held) {
  using u64 = std::uint64_t;
  using u128 = unsigned __int128;
  using short_path::DecimalExponents;
  using short_path::ShortBinades;
  // A normal value: m has its top bit set, so |x| lies in [2^(b-1), 2^b) with
  // b = q + 64, and E is known exactly from one comparison with a table.
  const int b = bits.biasedExponent - RealExponentBias + 1;
  if (b < DecimalExponents.firstBits || b >= DecimalExponents.firstBits + ShortBinades ||
      (bits.significand & RealIntegerBit) == 0)
    return false;
  const int index = b - DecimalExponents.firstBits;
  const u64 m = bits.significand;
  const int q = b - 64;
  int exponent = DecimalExponents.estimate[index] + static_cast<int>(m >= DecimalExponents.threshold[index]);
  const int scale = 21 - exponent;  // the power of 10 that |x| is multiplied by
  const int shift = -(q + scale);   // N = floor(m * 5^scale / 2^shift)
  if (scale < 0 || scale > 27 || shift >= 128) return false;
  const u128 a = static_cast<u128>(m) * IntegerPowersOfFive[scale];
  if (shift <= 0) {
    // |x| * 10^scale is an integer (a whole value of 2^63 or more): no
    // remainder, nothing to round, and below 10^21 as E is exact.
    held = HeldInteger{a << -shift, exponent};
    return true;
  }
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
  if (n == TenTo21) {  // never met (see Round21, digits_exact.cpp); kept so that the rounding is whole on its own
    n = TenTo21 / 10;
    exponent = exponent + 1;
  }
  held = HeldInteger{n, exponent};
  return true;
}
