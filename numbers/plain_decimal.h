#pragma once
// Plain decimals converted where they stand: the reader's commonest tokens, a
// coordinate or a load such as -13.750 and a node number such as 417, taken
// straight from the bytes at hand: one 16-byte load tells the token's length
// and form and where the blanks after it end, and one 8-byte word on each
// side of the point gives its digits; no scan for its end and no branch per
// character. A Real's value is the one correctly rounded division of the
// fast path (convert_fast.h), an Integer's that of its digits; every other
// token is left to the token path.

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/decimal.h"
#include "base/real.h"
#include "numbers/convert_fast.h"

// Bytes that must be readable from the token's start: the 16-byte load and
// the 8-byte loads of the forms below stay inside them.
inline constexpr std::size_t PlainDecimalMargin = 24;

// The value of the first count (1 to 8) digits of word: moved to the top
// bytes, with zero bytes before them, then combined in pairs, fours, eights.
[[gnu::always_inline]] inline std::uint64_t LeadingDigitsValue(std::uint64_t word, int count) {
  std::uint64_t v = (word - 0x3030303030303030u) << (8 * (8 - count));
  v = ((v & 0x0F0F0F0F0F0F0F0Fu) * 2561) >> 8;
  v = ((v & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
  return ((v & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32;
}

// What each of the 16 bytes from p is, a bit per byte (the first byte the
// lowest bit): one 16-byte load and a few comparisons, from which a short
// token's length, form and end are read off at once.
struct SixteenBytes {
  unsigned separators;  // code 32 or less (the end-of-file code and the line ends too)
  unsigned digits;      // '0' to '9'
  unsigned points;      // '.'
  unsigned lineEnds;    // line feed, carriage return and the end-of-file code
};
[[gnu::always_inline]] inline SixteenBytes ClassifySixteenBytes(const char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i space = _mm_set1_epi8(32);
  const __m128i nine = _mm_set1_epi8(9);
  // x <= 32 and x - '0' <= 9, unsigned: the larger of the two is the bound.
  const __m128i separators = _mm_cmpeq_epi8(_mm_max_epu8(bytes, space), space);
  const __m128i digitValues = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i digits = _mm_cmpeq_epi8(_mm_max_epu8(digitValues, nine), nine);
  const __m128i lineEnds =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(10)), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(13))),
                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8(26)));
  return {static_cast<unsigned>(_mm_movemask_epi8(separators)), static_cast<unsigned>(_mm_movemask_epi8(digits)),
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')))),
          static_cast<unsigned>(_mm_movemask_epi8(lineEnds))};
}

// The length of the token at the start of the 16 bytes (up to the first
// separator); 16 when it is that long or longer.
[[gnu::always_inline]] inline int TokenLength(const SixteenBytes& bytes) {
  return __builtin_ctz(bytes.separators | 1u << 16);
}

// 10^0 to 10^8, exact in a double: a divisor converted exactly to Real.
inline constexpr double DecimalPowers[9] = {1.0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};

// The token at p, its classes `bytes`, when it is a plain decimal of at most
// 15 characters: an optional sign, up to 8 digits, optionally a point and up
// to 8 more digits, at least one digit in all. Requires PlainDecimalMargin
// bytes readable from p. Stores its value and returns its length; 0 for
// every other token, which is left to the token path, nothing stored. The
// digits W and the decimals k give W / 10^k: two exact operands, one
// correctly rounded division, as ConvertRealTokenFast makes it (k = 0 too:
// W / 1 is W), then negated for a "-" sign (exactly, zero included).
[[gnu::always_inline]] inline int PlainDecimalAt(const char* p, const SixteenBytes& bytes, Real* value) {
  const int length = TokenLength(bytes);
  const unsigned token = (1u << length) - 1;
  const unsigned sign = (*p == '-' || *p == '+') ? 1u : 0u;
  const unsigned points = bytes.points & token;
  if (length == 16 || (token & ~bytes.digits & ~sign & ~points) != 0 || (points & (points - 1)) != 0) return 0;
  const int point = points != 0 ? __builtin_ctz(points) : length;  // the point's place, or the token's end
  const int whole = point - static_cast<int>(sign);
  const int decimals = points != 0 ? length - point - 1 : 0;
  if (whole > 8 || decimals > 8 || whole + decimals == 0) return 0;
  std::uint64_t wholeWord;
  std::uint64_t fractionWord;
  std::memcpy(&wholeWord, p + sign, sizeof wholeWord);
  std::memcpy(&fractionWord, p + point + 1, sizeof fractionWord);  // within the margin also without a point
  std::uint64_t digits;
  if (whole + decimals <= 8) {
    // The digits on both sides of the point side by side in one word.
    const std::uint64_t wholeDigits = whole == 0 ? 0 : wholeWord & (~static_cast<std::uint64_t>(0) >> (64 - 8 * whole));
    const std::uint64_t fractionDigits = whole == 8 ? 0 : fractionWord << (8 * whole);
    digits = LeadingDigitsValue(wholeDigits | fractionDigits, whole + decimals);
  } else {
    digits = LeadingDigitsValue(wholeWord, whole) * IntegerPowersOfTen[decimals] +
             LeadingDigitsValue(fractionWord, decimals);
  }
  const Real magnitude = static_cast<Real>(static_cast<std::int64_t>(digits)) / DecimalPowers[decimals];
  *value = *p == '-' ? -magnitude : magnitude;
  return length;
}

// The token at p, up to the first byte of code 32 or less, when it is a
// plain decimal (PlainDecimalAt): stores its value and its end; false for
// every other token (nothing stored). Requires PlainDecimalMargin bytes
// readable from p.
[[gnu::always_inline]] inline bool ConvertPlainDecimalAt(const char* p, Real* value, const char** end) {
  const int length = PlainDecimalAt(p, ClassifySixteenBytes(p), value);
  if (length == 0) return false;
  *end = p + length;
  return true;
}

// The token at p, its classes `bytes`, when it is a plain Integer: an
// optional sign and 1 to 8 decimal digits (no base mark; leading zeros
// allowed), which the Integer grammar reads in base 10. Requires
// PlainDecimalMargin bytes readable from p. Stores its value and returns its
// length; 0 for every other token (nothing stored).
[[gnu::always_inline]] inline int PlainIntegerAt(const char* p, const SixteenBytes& bytes, std::int32_t* value) {
  const int length = TokenLength(bytes);
  const unsigned sign = (*p == '-' || *p == '+') ? 1u : 0u;
  const int count = length - static_cast<int>(sign);
  if (count < 1 || count > 8 || (((1u << length) - 1) & ~bytes.digits & ~sign) != 0) return 0;
  std::uint64_t word;
  std::memcpy(&word, p + sign, sizeof word);
  const std::int32_t magnitude = static_cast<std::int32_t>(LeadingDigitsValue(word, count));
  *value = *p == '-' ? -magnitude : magnitude;
  return length;
}

// PlainIntegerAt of the token at p, its end stored; false for every other
// token.
[[gnu::always_inline]] inline bool ConvertPlainIntegerAt(const char* p, std::int32_t* value, const char** end) {
  const int length = PlainIntegerAt(p, ClassifySixteenBytes(p), value);
  if (length == 0) return false;
  *end = p + length;
  return true;
}
