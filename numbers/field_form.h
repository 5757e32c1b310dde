#pragma once
// Thousandths in a field: the report's numbers (a coordinate, a load, a
// force: 3 decimals right-aligned in 9 or 18 characters) written from the cut
// form's count (cut_form.h) straight into the output, eight digits to a word:
// no text is built elsewhere first and no digit is written one at a time.
// Inline, so that a writer with a constant width keeps only its own field's
// code. Every value the cut form leaves, and every text longer than its
// field, goes to WriteFixedText, whose text is the same.

#include <cstdint>
#include <cstring>

#include "base/decimal.h"
#include "numbers/cut_form.h"
#include "numbers/fixed_form.h"
#include "numbers/format.h"
#include "numbers/real_bits.h"

namespace fixed_form {

// The widest field written here: a field is first filled with this many
// spaces, so that every place before the text is one.
inline constexpr int FieldSpan = 32;
static_assert(FieldSpan <= TextCapacity);

// ' ' ^ '-': a space made the sign.
inline constexpr u64 SpaceToMinus = ' ' ^ '-';

// The leading zeros of the first `places` digits of a word of EightDigitValues
// (the first digit in the lowest byte), at most places - 1: the last of them
// is written even when it is 0.
[[gnu::always_inline]] inline int LeadingZeroDigits(u64 values, int places) {
  return __builtin_ctzll(values | static_cast<u64>(1) << (8 * (places - 1))) / 8;
}

// count thousandths (the magnitude rounded to 3 decimals), with the sign,
// right-aligned in a field of w characters (9 <= w <= FieldSpan), when the
// text fits in it: the integer part (at least one digit), "." and 3
// decimals. The field's w bytes are written and true returned; false when the
// text would be longer than w or count is 10^16 or more (nothing of use
// written). A word of EightDigits holds the last 8 digits of count with its
// leading zeros: 5 places of the integer part, then the 3 decimals; the
// zeros before the first digit become spaces, the last of them the sign, and
// the decimals go one place on to make room for the point.
[[gnu::always_inline]] inline bool WriteCountInField(u64 count, bool negative, int w, char* field) {
  const int sign = negative ? 1 : 0;
  char* const end = field + w;
  if (count < 100000000) {
    const u64 values = EightDigitValues(count);
    const int zeros = LeadingZeroDigits(values, 5);  // 0 to 4
    if (sign + 9 - zeros > w) return false;
    std::memset(field, ' ', FieldSpan);
    u64 word = BlankLeadingZeros(values + 0x3030303030303030u, zeros);
    // The sign takes the last leading place, or the place before the word.
    word ^= (static_cast<u64>(sign) * (SpaceToMinus << (8 * zeros))) >> 8;
    if (sign != 0 && zeros == 0) end[-10] = '-';
    std::memcpy(end - 9, &word, sizeof word);
    const std::uint32_t point = '.' | static_cast<std::uint32_t>(word >> 40) << 8;
    std::memcpy(end - 4, &point, sizeof point);
    return true;
  }
  // 13 places of the integer part in two words, the second ending with the
  // 3 decimals.
  if (w < 17 || count >= 10000000000000000u) return false;
  const u64 highValues = EightDigitValues(count / 100000000);
  const int zeros = LeadingZeroDigits(highValues, 8);  // 0 to 7
  if (sign + 17 - zeros > w) return false;
  std::memset(field, ' ', FieldSpan);
  u64 high = BlankLeadingZeros(highValues + 0x3030303030303030u, zeros);
  const u64 low = EightDigits(count % 100000000);
  high ^= (static_cast<u64>(sign) * (SpaceToMinus << (8 * zeros))) >> 8;
  if (sign != 0 && zeros == 0) end[-18] = '-';
  std::memcpy(end - 17, &high, sizeof high);
  std::memcpy(end - 9, &low, sizeof low);
  const std::uint32_t point = '.' | static_cast<std::uint32_t>(low >> 40) << 8;
  std::memcpy(end - 4, &point, sizeof point);
  return true;
}

}  // namespace fixed_form

// FormatFixed(x, w, 3) in a field of w characters (9 <= w <= FieldSpan)
// written at chars when the cut form decides and the text fits (the field's
// w bytes, then true); false for every other case, nothing of use written.
[[gnu::always_inline]] inline bool WriteThousandthsField(const Real& x, int w, char* chars) {
  using namespace fixed_form;
  const RealBits bits = DecodeReal(x);
  u64 count = 0;
  return w >= 9 && w <= FieldSpan && CountAtCut(bits, 3, count) && WriteCountInField(count, bits.negative, w, chars);
}

// WriteFixedText(x, w, 3, chars), the field taken here when it can be: the
// same text and length, any of the buffer's bytes past the text overwritten.
[[gnu::always_inline]] inline int WriteFixedThousandths(const Real& x, int w, char* chars) {
  if (WriteThousandthsField(x, w, chars)) return w;
  return WriteFixedText(x, w, 3, chars);
}

// A whole number of thousandths n (an integer-valued Real, |n| below 2^52)
// written as FormatFixed(n * 0.001, w, 3) writes the Real n * 0.001 (the
// product rounded, 0.001 the Real nearest to it) in a field of w characters
// (9 <= w <= FieldSpan), when its text fits: the field's w bytes, then true;
// false for every other case, nothing of use written. That Real is n * 0.001
// (1 + d) with |d| below 2^-63, so it times 1000 lies within |n| 2^-63, below
// 2^-11, of n: its cut form counts n thousandths (K = n with a fraction below
// 2^-11, or K = n - 1 with one above 1 - 2^-11), and its sign is that of n
// (0 * 0.001 is an unsigned zero). The count is read off n's bits: no
// product, no 80-bit load.
[[gnu::always_inline]] inline bool WriteWholeThousandthsField(const Real& n, int w, char* chars) {
  using namespace fixed_form;
  const RealBits bits = DecodeReal(n);
  const int e = bits.biasedExponent - RealExponentBias;  // 2^e <= |n| < 2^(e+1)
  u64 count = 0;
  if (bits.biasedExponent != 0 || bits.significand != 0) {
    if (e < 0 || e >= 52 || (bits.significand >> 63) == 0) return false;
    count = bits.significand >> (63 - e);
  }
  return w >= 9 && w <= FieldSpan && WriteCountInField(count, bits.negative, w, chars);
}
