#pragma once
// Plain decimals converted where they stand: the reader's commonest token, a
// coordinate or a load such as -13.750, taken straight from the bytes at hand,
// eight at a time: no scan for its end first and no branch per character. The
// value comes from the same operations as the fast path's (convert_fast.h);
// every other token is left to the token path.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/decimal.h"
#include "base/real.h"
#include "numbers/convert_fast.h"

// Bytes that must be readable from the token's start: the 8-byte loads of the
// form below stay inside them.
inline constexpr std::size_t PlainDecimalMargin = 24;

// The number of decimal digits at the start of word (its first byte the
// lowest), 0 to 8. A byte below '0' takes a borrow, one above '9' a carry into
// its top bit; neither reaches the bytes below it, all digits.
[[gnu::always_inline]] inline int LeadingDigitCount(std::uint64_t word) {
  const std::uint64_t below = word - 0x3030303030303030u;
  const std::uint64_t above = word + 0x4646464646464646u;
  const std::uint64_t notDigit = (below | above) & 0x8080808080808080u;
  return notDigit == 0 ? 8 : __builtin_ctzll(notDigit) / 8;
}

// The value of the first count (1 to 8) digits of word: moved to the top
// bytes, with zero bytes before them, then combined in pairs, fours, eights.
[[gnu::always_inline]] inline std::uint64_t LeadingDigitsValue(std::uint64_t word, int count) {
  std::uint64_t v = (word - 0x3030303030303030u) << (8 * (8 - count));
  v = ((v & 0x0F0F0F0F0F0F0F0Fu) * 2561) >> 8;
  v = ((v & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
  return ((v & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32;
}

// The token at p, up to the first byte of code 32 or less (a separator or the
// end-of-file code), when it is a plain decimal: an optional sign, up to 7
// digits, optionally a point and up to 7 more digits, at least one digit in
// all. Requires PlainDecimalMargin bytes readable from p. Stores its value
// (the same operations as ConvertRealTokenFast) and its end; false for every
// other token, which is left to the token path, nothing stored.
[[gnu::always_inline]] inline bool ConvertPlainDecimalAt(const char* p, Real* value, const char** end) {
  const bool negative = *p == '-';
  p += (*p == '-' || *p == '+') ? 1 : 0;
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  const int whole = LeadingDigitCount(word);
  if (whole == 8) return false;
  std::uint64_t digits = whole > 0 ? LeadingDigitsValue(word, whole) : 0;
  p += whole;
  int decimals = 0;
  if (*p == '.') {
    ++p;
    std::memcpy(&word, p, sizeof word);
    decimals = LeadingDigitCount(word);
    if (decimals == 8) return false;
    if (decimals > 0) digits = digits * IntegerPowersOfTen[decimals] + LeadingDigitsValue(word, decimals);
    p += decimals;
  }
  if (whole + decimals == 0 || static_cast<unsigned char>(*p) > 32) return false;
  Real magnitude;
  if (digits == 0) {
    magnitude = 0.0L;
  } else if (decimals == 0) {
    magnitude = static_cast<Real>(digits) * PowersOfTen[0];
  } else {
    magnitude = static_cast<Real>(digits) / PowersOfTen[decimals];
  }
  *value = negative ? -magnitude : magnitude;
  *end = p;
  return true;
}
