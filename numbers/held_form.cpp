// The fixed form of a digit string: its held digits rounded to d decimals
// (RoundToDecimals), then laid out with 0 in every position beyond them; the
// exact form behind the cut and short forms, for every value they decline.

#include <cstring>

#include "numbers/fixed_form.h"
#include "numbers/format.h"
#include "numbers/scientific_form.h"

namespace {

using fixed_form::FastSpan;

// Rounds the kept digits D1 ... D(kept) up by one unit in the last place.
void RoundUp(DigitString& s, int kept) {
  int i = kept - 1;
  while (i >= 0 && s.digits[i] == 9) i = i - 1;
  if (i < 0) {
    s.digits[0] = 1;
    s.count = 1;
    s.exponent = s.exponent + 1;
    return;
  }
  s.digits[i] = static_cast<std::uint8_t>(s.digits[i] + 1);
  s.count = i + 1;
}

// A dropped 4 at index first counts as a half: at least three held digits
// follow it, those up to the second-to-last are 9, the second-to-last is 8 or 9.
bool DroppedFourIsHalf(const DigitString& s, int first) {
  const int n = s.count;
  if (s.digits[first] != 4 || first > n - 4) return false;
  for (int i = first + 1; i <= n - 3; ++i)
    if (s.digits[i] != 9) return false;
  return s.digits[n - 2] >= 8;
}

}  // namespace

void RoundToDecimals(DigitString& s, int d) {
  const int n = s.count;
  const int p = s.exponent + d;  // held digits before the cut
  if (p < 0) {
    s.count = 0;
    return;
  }
  if (p >= n) return;
  const bool up = s.digits[p] >= 5 || DroppedFourIsHalf(s, p);
  if (up) {
    RoundUp(s, p);
    return;
  }
  s.count = p;
  while (s.count > 0 && s.digits[s.count - 1] == 0) s.count = s.count - 1;
}

namespace {

// Writes the digits of the rounded string s (n <= E + d after rounding) in
// fixed form at p: the text digits are the run of ...0 0 D1 ... Dn 0 0...
// that starts integerLength places before D(E+1), a "." after integerLength.
void WriteFixedDigits(const DigitString& s, int integerLength, int d, char* p) {
  const int n = s.count;
  const int e = s.exponent;
  // Index in the run of the first text digit, counted from D1 (0 = D1).
  const int first = e - integerLength;
  if (integerLength <= FastSpan && d <= FastSpan && first >= -FastSpan) {
    // Fixed-size copies out of a tape of FastSpan zeros, the digits, zeros.
    char tape[3 * FastSpan + MaxHeldDigits];
    std::memset(tape, '0', sizeof tape);
    char* digits = tape + FastSpan;
    for (int i = 0; i < MaxHeldDigits; ++i) digits[i] = static_cast<char>('0' + s.digits[i]);
    std::memset(digits + n, '0', FastSpan);
    const char* from = digits + first;
    std::memcpy(p, from, FastSpan);
    if (d > 0) {
      p[integerLength] = '.';
      std::memcpy(p + integerLength + 1, from + integerLength, FastSpan);
    }
    return;
  }
  for (int i = 0; i < integerLength + d; ++i) {
    if (i == integerLength) *p++ = '.';
    const int index = first + i;
    *p++ = index >= 0 && index < n ? static_cast<char>('0' + s.digits[index]) : '0';
  }
}

}  // namespace

void fixed_form::FormatHeld(DigitString& s, int w, int d, TextSink& out) {
  w = ClampWidth(w);
  d = ClampDecimals(d);
  const int sign = s.negative ? 1 : 0;
  const int point = d > 0 ? 1 : 0;
  // The unrounded string is kept only when the text might be too long (a carry
  // adds at most one digit).
  DigitString unrounded{};
  const bool mayBeTooLong = sign + (s.exponent + 1 > 1 ? s.exponent + 1 : 1) + point + d > MaxFixedLength;
  if (mayBeTooLong) unrounded = s;
  RoundToDecimals(s, d);
  const int e = s.exponent;
  const int integerLength = (e <= 0 || s.count == 0) ? 1 : e;
  const int length = sign + integerLength + point + d;
  if (length > MaxFixedLength) {
    WriteScientific(unrounded, w, out);
    return;
  }
  char* p = StartAligned(out, length, w);
  if (sign != 0) *p++ = '-';
  WriteFixedDigits(s, integerLength, d, p);
}

FormattedText FormatDigitString(const DigitString& held, int w, int d) {
  DigitString s = held;
  FormattedText text;
  fixed_form::TextSink out{text.chars, 0};
  fixed_form::FormatHeld(s, w, d, out);
  text.length = out.length;
  return text;
}
