#pragma once
// The fixed text forms of numbers: the only forms in which the program writes
// them. (The day names are the clock's, console/clock.h.)

#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/decimal.h"
#include "base/real.h"
#include "numbers/digits.h"

// A formatted number: right-aligned text, no allocation. The fixed form never
// exceeds 255 characters (a longer one falls back to the scientific form), and
// widths are honoured up to MaxFieldWidth.
inline constexpr int MaxFieldWidth = 255;
struct FormattedText {
  char chars[2 * MaxFieldWidth + 2];
  int length;
  std::string_view View() const { return {chars, static_cast<std::size_t>(length)}; }
};

// The longest fixed-point text that is produced.
inline constexpr int MaxFixedLength = 255;

// x in fixed-point form with d decimals, right-aligned in a field of w
// characters (w = 0: no alignment; a w above MaxFieldWidth counts as
// MaxFieldWidth, a negative w as 0; a negative d counts as 0).
//
// The text is "-" when the sign bit of x is set (negative zero too), the integer
// part, and for d > 0 a "." and exactly d decimals. The digits are those of the
// value's digit string (see digits.h) rounded to d decimals: a first dropped
// digit of 5 or more rounds up, and so does a first dropped 4 when at least
// three held digits follow it, all of them 9 up to the second-to-last, which
// may also be 8 (the last may be anything); every position beyond the held
// digits is written as 0.
//
// Scientific form: when the fixed text (sign, integer part, point and d
// decimals) would be longer than MaxFixedLength characters, as for a magnitude
// of about 10^251 or more with 3 decimals or for any d above 253, the value is
// written as
//   sign, D1, ".", D2 ... Dn (a single "0" when n is 1), "E", "+" or "-", the
//   decimal exponent E-1 without leading zeros,
// with the digits of the unrounded digit string, e.g. "1.0E+300",
// "-1.18973149535723176502E+4932"; zero is "0.0E+0" (d does not matter).
//
// Infinities are "+Inf" and "-Inf", a not-a-number value "Nan" (as is every
// encoding the x87 unit refuses, see ClassifyReal in real_bits.h); all forms
// are right-aligned in w. No floating-point operation is made: no exception
// flag is ever raised, whatever the value.
//
// With up to 3 decimals, a value below 2^49 whose product by 10^d is not
// within a few ten-thousandths of a half (every report value) is rounded from
// that exact product alone (the cut form, cut_form.h). Others of moderate size
// (about 1e-7 up to 1e11 with 3 decimals) take a short path that rounds the 21
// held digits as one 128-bit integer (the short form, short_form.h); every
// other value goes through ExactDigits and RoundToDecimals (the held form,
// held_form.cpp, and the scientific form, scientific_form.h). All give the
// same text.
FormattedText FormatFixed(Real x, int w, int d);

// v in decimal, "-" for negatives, right-aligned in w.
FormattedText FormatInteger(std::int64_t v, int w);

// FormatFixed and FormatInteger written straight into a caller's buffer of at
// least sizeof(FormattedText::chars) bytes, any of which may be overwritten
// (the bytes past the text hold nothing of use); return the text's length.
// A writer that copies the text on at once saves the copy out of a
// FormattedText, whose small stores the copy's wide loads would wait for. The
// value is taken by reference: its bits are read where it is stored (a table
// entry), not from a fresh 80-bit store of a copy, which an 8-byte load of its
// significand would wait for too.
//
// With 3 decimals a field of 9 to 32 characters is written straight from the
// cut form (field_form.h, whose inline WriteFixedThousandths a writer of many
// fields calls instead). 0 to 9999 in a width up to 32 (the report's node
// numbers, the pieces of its date) is inline: the two pairs of the digit
// table in one word; every other integer is WriteWideIntegerText's.
int WriteFixedText(const Real& x, int w, int d, char* chars);
int WriteWideIntegerText(std::int64_t v, int w, char* chars);
[[gnu::always_inline]] inline int WriteIntegerText(std::int64_t v, int w, char* chars) {
  if (static_cast<std::uint64_t>(v) >= 10000 || w > 32) return WriteWideIntegerText(v, w, chars);
  const unsigned n = static_cast<unsigned>(v);
  const unsigned high = (n * 5243) >> 19;  // n / 100 for n below 10^4
  std::uint16_t first;
  std::uint16_t second;
  std::memcpy(&first, DigitPairs.pair[high], sizeof first);
  std::memcpy(&second, DigitPairs.pair[n - high * 100], sizeof second);
  const std::uint32_t four = first | static_cast<std::uint32_t>(second) << 16;  // the first digit lowest
  // The leading '0' characters, at most 3 (the last digit is written even when it is 0).
  const int zeros = __builtin_ctz((four ^ 0x30303030u) | 1u << 24) / 8;
  if (w >= 4) {
    if (w > 4) std::memset(chars, ' ', 32);
    const std::uint32_t field = static_cast<std::uint32_t>(BlankLeadingZeros(four, zeros));
    std::memcpy(chars + w - 4, &field, sizeof field);
    return w;
  }
  const int digits = 4 - zeros;
  const int length = w > digits ? w : digits;
  std::memset(chars, ' ', 4);
  const std::uint32_t text = four >> (8 * zeros);
  std::memcpy(chars + length - digits, &text, sizeof text);
  return length;
}

// The alignment rule shared by every written item: text shorter than w is
// preceded by w minus its length spaces; a longer one is returned whole. A text
// longer than FormattedText can hold is a range check fault.
FormattedText AlignText(std::string_view text, int w);

// The building blocks of FormatFixed, on digit strings.

// Rounds the held digits to d decimals (d >= 0) in place, as FormatFixed does.
// The rounded string again never ends in 0; when everything is dropped and
// nothing rounds up it has no digits and keeps its exponent.
void RoundToDecimals(DigitString& s, int d);

// FormatFixed of the value whose digit string is s (the sign taken from s).
FormattedText FormatDigitString(const DigitString& s, int w, int d);
