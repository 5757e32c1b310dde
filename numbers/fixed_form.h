#pragma once
// What the forms of FormatFixed share (format.cpp with the cut and short
// forms, held_form.cpp, scientific_form.h): the place a text is built, its
// right alignment, the clamps of width and decimals, the tables of powers of
// the fast forms and their digit writers. Not for use outside the fixed form.

#include <cstdint>
#include <cstring>

#include "base/decimal.h"
#include "numbers/digits.h"
#include "numbers/format.h"

namespace fixed_form {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

inline constexpr int TextCapacity = static_cast<int>(sizeof(FormattedText::chars));

// Where a text is built: the characters of a FormattedText, or a caller's
// buffer of as many bytes.
struct TextSink {
  char* chars;
  int length;
};

// Any d from here up gives a text longer than MaxFixedLength, so larger values
// of d can be held at this one without changing the result.
inline constexpr int DecimalsCap = MaxFixedLength + 1;

inline int ClampWidth(int w) {
  if (w < 0) return 0;
  return w > MaxFieldWidth ? MaxFieldWidth : w;
}

inline int ClampDecimals(int d) {
  if (d < 0) return 0;
  return d > DecimalsCap ? DecimalsCap : d;
}

// The span of the fixed-size copies of the short layout: fields, integer parts
// and decimals up to this size are written with copies of this many bytes.
inline constexpr int FastSpan = 32;
static_assert(2 * FastSpan + 2 <= TextCapacity - FastSpan);

// Starts a text of the given length right-aligned in w: the leading spaces are
// written and the place of the first character is returned.
inline char* StartAligned(TextSink& out, int length, int w) {
  const int excess = w - length;
  const int pad = excess & ~(excess >> 31);  // max(excess, 0) without a branch
  if (pad <= FastSpan) {
    std::memset(out.chars, ' ', FastSpan);
  } else {
    std::memset(out.chars, ' ', static_cast<std::size_t>(pad));
  }
  out.length = pad + length;
  return out.chars + pad;
}

// ---- The fast forms: a value in units of its last decimal ----
//
// The cut form (cut_form.h) and the short form (short_form.h) give the value
// rounded to d decimals as a whole part and d decimals, which FormatShort
// (format.cpp) writes.

// A value in units of the last decimal: its whole part and its d decimals.
struct Units {
  u64 whole;
  u64 decimals;
};

// Division of x < 2^(70-c) by 5^c as a product: floor(x / 5^c) =
// floor(x * reciprocal[c] / 2^shift[c]) with reciprocal = ceil(2^shift / 5^c),
// shift = (70 - c) + ceil(log2(5^c)) (exact for every such x, as
// reciprocal * 5^c - 2^shift < 5^c <= 2^ceil(log2(5^c))). For c from 7 up the
// reciprocal is below 2^64 and the product below 2^128.
inline constexpr int FirstCut = 7;

// 10^0 to 10^21 (the shared 64-bit powers, and two more), the reciprocals of
// the powers of five.
struct PowerTables {
  u128 ten[22];
  u64 reciprocal[22];
  int shift[22];
};
constexpr PowerTables BuildPowerTables() {
  PowerTables t{};
  for (int i = 0; i < 22; ++i) t.ten[i] = i < IntegerPowersOfTenCount ? IntegerPowersOfTen[i] : t.ten[i - 1] * 10;
  for (int c = FirstCut; c < 22; ++c) {
    const u64 five = IntegerPowersOfFive[c];
    int log = 0;
    while ((static_cast<u128>(1) << log) < five) ++log;
    const int shift = (70 - c) + log;
    const u128 power = static_cast<u128>(1) << shift;
    const u128 reciprocal = (power + five - 1) / five;
    if ((reciprocal >> 64) != 0 || reciprocal * five - power >= (static_cast<u128>(1) << log)) throw "reciprocal";
    t.reciprocal[c] = static_cast<u64>(reciprocal);
    t.shift[c] = shift;
  }
  return t;
}
inline constexpr PowerTables Powers = BuildPowerTables();

// The 8 digits of v < 10^8 as ASCII, the first in the lowest byte.
[[gnu::always_inline]] inline u64 EightDigits(u64 v) { return EightDigitValues(v) + 0x3030303030303030u; }

// Writes v in `digits` places ending at end (leading places 0).
inline void WriteDigitsBefore(char* end, u64 v, int digits) {
  while (digits >= 2) {
    end -= 2;
    std::memcpy(end, DigitPairs.pair[v % 100], 2);
    v /= 100;
    digits -= 2;
  }
  if (digits == 1) *--end = static_cast<char>('0' + v % 10);
}

// ---- The exact forms, on digit strings ----

// FormatFixed of the digit string s, rounded in place, into out: the fixed
// layout of the held digits (held_form.cpp), or the scientific form when that
// would be too long.
void FormatHeld(DigitString& s, int w, int d, TextSink& out);

}  // namespace fixed_form
