#pragma once
// The cut form of FormatFixed: d up to 3, |x| below 2^49, away from a half.
//
// With |x| = m * 2^-shift (m the significand), x * 10^d is m * 10^d shifted:
// one 64 x 64-bit product, whose bits above the shift are the integer part
// K of x * 10^d and whose bits below it the fraction f (cut to 64 bits when
// shift is above 64, by less than 2^-64). The
// held digits differ from |x| by at most half a unit of the 21st digit, which
// for |x| below 2^49 (below 10^15, E at most 15) and d up to 3 is at most
// 0.0005 units of the last decimal. Rounding the held digits to d decimals
// therefore gives K, the integer part of x * 10^d, when f is below 0.4975
// (the dropped digits stay below 0.498, under both a half and the dropped-4
// rule, which needs 0.498 or more; or they are 0.9995 or more below K, which
// rounds up to K) and K + 1 when f is 0.5005 or more. In between the cut form
// cannot decide, and the short form or the exact digit string does.

#include "numbers/fixed_form.h"
#include "numbers/real_bits.h"

namespace fixed_form {

inline constexpr int CutMaxDecimals = 3;
inline constexpr int CutBinaryExponentLimit = 49;  // |x| < 2^49
inline constexpr u128 FractionUnit = static_cast<u128>(1) << 64;
// f below this: K (less the most a cut fraction can lose); f from this: K + 1.
inline constexpr u64 CutBelow = static_cast<u64>(FractionUnit * 4975 / 10000) - 1024;
inline constexpr u64 CutFrom = static_cast<u64>((FractionUnit * 5005 + 9999) / 10000);

// Below 2^CutZeroExponent a magnitude times 10^d (d up to 3) stays under
// 1000 / 2^11, below 0.4975: the count is 0 without a product.
inline constexpr int CutZeroExponent = -11;

// |x| * 10^d rounded to a whole number as FormatFixed rounds x to d decimals:
// the value in units of its last decimal. With P = m * 10^d exact (below
// 2^74) and shift = 63 - e, the whole part of |x| * 10^d is P >> shift and f
// the top 64 bits of what lies below (cut, by less than one unit of 2^-64,
// when shift is above 64). False when the cut form cannot tell (then nothing
// is set).
[[gnu::always_inline]] inline bool CountAtCut(const RealBits& bits, int d, u64& count) {
  if (d > CutMaxDecimals) return false;
  const u64 m = bits.significand;
  if (bits.biasedExponent == 0) {
    if (m != 0) return false;  // subnormal or pseudo-denormal: the exact path
    count = 0;                 // zero, either sign
    return true;
  }
  const int e = bits.biasedExponent - RealExponentBias;  // |x| = m * 2^(e - 63), 2^e <= |x|
  if (e >= CutBinaryExponentLimit || (m >> 63) == 0) return false;
  if (e < CutZeroExponent) {
    count = 0;
    return true;
  }
  const int shift = 63 - e;  // 15 to 74
  const u128 scaled = static_cast<u128>(m) * static_cast<u64>(Powers.ten[d]);
  const u64 whole = static_cast<u64>(scaled >> shift);
  const u64 top = static_cast<u64>((scaled << (128 - shift)) >> 64);
  if (top < CutBelow) {
    count = whole;
    return true;
  }
  if (top >= CutFrom) {
    count = whole + 1;
    return true;
  }
  return false;
}

// The same value as a whole part and d decimals; false when the cut form
// cannot tell (then nothing is set).
inline bool UnitsAtCut(const RealBits& bits, int d, Units& units) {
  u64 count = 0;
  if (!CountAtCut(bits, d, count)) return false;
  switch (d) {  // constant divisors: products, not divisions
    case 0:
      units = {count, 0};
      break;
    case 1:
      units = {count / 10, count % 10};
      break;
    case 2:
      units = {count / 100, count % 100};
      break;
    default:
      units = {count / 1000, count % 1000};
      break;
  }
  return true;
}

}  // namespace fixed_form
