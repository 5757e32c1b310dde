#pragma once
// The cut form of FormatFixed: d up to 3, |x| below 2^49, away from a half.
//
// With |x| = m * 2^-shift (m the significand), x * 10^d is its integer part
// times 10^d, plus the fraction bits of m times 10^d: one 64-bit product,
// whose high word carries into the units and whose low word is the fraction
// f of x * 10^d (cut when shift is 64 or more, by less than 10^d / 2^64). The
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

// The value rounded to d decimals as FormatFixed rounds; false when the cut
// form cannot tell (then nothing is set).
inline bool UnitsAtCut(const RealBits& bits, int d, Units& units) {
  if (d > CutMaxDecimals) return false;
  const u64 m = bits.significand;
  if (bits.biasedExponent == 0) {
    if (m != 0) return false;  // subnormal or pseudo-denormal: the exact path
    units = {0, 0};            // zero, either sign
    return true;
  }
  const int e = bits.biasedExponent - RealExponentBias;  // |x| = m * 2^(e - 63), 2^e <= |x|
  if (e >= CutBinaryExponentLimit || (m >> 63) == 0) return false;
  const int shift = 63 - e;  // above 14
  u64 whole = 0;
  u64 fractionBits = 0;  // the fraction of |x| in units of 2^-64
  if (shift < 64) {
    whole = m >> shift;
    fractionBits = m << (64 - shift);
  } else if (shift < 128) {
    fractionBits = m >> (shift - 64);
  }
  const u64 scale = static_cast<u64>(Powers.ten[d]);
  const u128 scaled = static_cast<u128>(fractionBits) * scale;
  const u64 carried = static_cast<u64>(scaled >> 64);  // below 10^d
  const u64 top = static_cast<u64>(scaled);
  if (top < CutBelow) {
    units = {whole, carried};
    return true;
  }
  if (top >= CutFrom) {
    // Rounding up a last decimal 9 (or 10^d - 1 units) carries into the whole part.
    if (carried + 1 == scale) {
      units = {whole + 1, 0};
    } else {
      units = {whole, carried + 1};
    }
    return true;
  }
  return false;
}

}  // namespace fixed_form
