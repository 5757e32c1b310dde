#pragma once
// The short form of FormatFixed: values with 21 held digits from the short
// path (digits_short.h).
//
// With the held digits as one integer n = D1 ... D21 and p = E + d, the kept
// digits D1 ... Dp are floor(n / 10^(21-p)) and the dropped ones the
// remainder r, a run of 21-p digits. Rounding them as RoundToDecimals does
// gives k, the value in units of the last decimal, written with d decimals.

#include "numbers/digits_short.h"
#include "numbers/fixed_form.h"
#include "numbers/real_bits.h"

namespace fixed_form {

// The dropped-4 rule on a run of `digits` dropped digits r whose first is 4:
// with the trailing zeros gone (L digits left), at least three digits follow
// the 4, all 9 up to the second-to-last, which may be 8: r + 20 >= 5 x 10^(L-1).
inline bool DroppedRunIsHalf(u128 r, int digits) {
  while (r % 10 == 0) {
    r = r / 10;
    digits = digits - 1;
  }
  return digits >= 4 && r + 20 >= 5 * Powers.ten[digits - 1];
}

// The value rounded to d decimals by the short path's 21 held digits (d up to
// 14 and p = E + d up to 14); false for any other value.
[[gnu::always_inline]] inline bool UnitsByHeldInteger(const RealBits& bits, int d, Units& units) {
  if (d > 14) return false;  // 10^d stays a 64-bit word
  u64 k = 0;                 // below 10^14 + 1
  // Zero (either sign) has no held digits and rounds to k = 0: the text is a
  // "0" and d zero decimals.
  const bool zero = bits.biasedExponent == 0 && bits.significand == 0;
  HeldInteger held{0, 0};
  if (!zero && !ShortHeldInteger(bits, held)) return false;
  const int p = held.exponent + d;
  if (p > 21 - FirstCut) return false;
  if (!zero && p >= 0) {
    const int cut = 21 - p;  // FirstCut to 21 dropped digits
    // floor(n / 10^cut) = floor(floor(n / 2^cut) / 5^cut), n / 2^cut below 2^(70-cut).
    const u64 high = static_cast<u64>(held.n >> cut);
    const u64 kept = static_cast<u64>((static_cast<u128>(high) * Powers.reciprocal[cut]) >> Powers.shift[cut]);
    const u128 dropped = held.n - static_cast<u128>(kept) * Powers.ten[cut];
    const u128 unit = Powers.ten[cut - 1];  // the place of the first dropped digit
    u64 up = static_cast<u64>(dropped >= 5 * unit);
    // The dropped-4 rule needs r >= 5 x 10^(cut-1) - 20 x 10^(cut-4) at least
    // (three digits after the 4, the most trailing zeros): r in
    // [498 x 10^(cut-3), 500 x 10^(cut-3)), one unsigned range test.
    const u128 thousandth = Powers.ten[cut - 3];
    if (dropped - 498 * thousandth < 2 * thousandth) up = static_cast<u64>(DroppedRunIsHalf(dropped, cut));
    k = kept + up;
  }
  if (d == 3) {
    units = {k / 1000, k % 1000};
  } else {
    const u64 scale = static_cast<u64>(Powers.ten[d]);
    units = {k / scale, k % scale};
  }
  return true;
}

}  // namespace fixed_form
