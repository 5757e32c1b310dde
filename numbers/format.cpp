#include "numbers/format.h"

#include <cstring>

#include "base/decimal.h"
#include "base/shutdown.h"
#include "numbers/digits_testing.h"
#include "numbers/format_testing.h"

namespace {

constexpr int TextCapacity = static_cast<int>(sizeof(FormattedText::chars));

// Where a text is built: the characters of a FormattedText, or a caller's
// buffer of as many bytes.
struct TextSink {
  char* chars;
  int length;
};

// Any d from here up gives a text longer than MaxFixedLength, so larger values
// of d can be held at this one without changing the result.
constexpr int DecimalsCap = MaxFixedLength + 1;

int ClampWidth(int w) {
  if (w < 0) return 0;
  return w > MaxFieldWidth ? MaxFieldWidth : w;
}

int ClampDecimals(int d) {
  if (d < 0) return 0;
  return d > DecimalsCap ? DecimalsCap : d;
}

// The span of the fixed-size copies of the short layout: fields, integer parts
// and decimals up to this size are written with copies of this many bytes.
constexpr int FastSpan = 32;
static_assert(2 * FastSpan + 2 <= TextCapacity - FastSpan);

// Starts a text of the given length right-aligned in w: the leading spaces are
// written and the place of the first character is returned.
char* StartAligned(TextSink& out, int length, int w) {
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

void WriteScientific(const DigitString& s, int w, TextSink& out) {
  char text[48];
  int length = 0;
  if (s.negative) text[length++] = '-';
  text[length++] = static_cast<char>('0' + (s.count > 0 ? s.digits[0] : 0));
  text[length++] = '.';
  if (s.count > 1) {
    for (int i = 1; i < s.count; ++i) text[length++] = static_cast<char>('0' + s.digits[i]);
  } else {
    text[length++] = '0';
  }
  text[length++] = 'E';
  const int exponent = s.count > 0 ? s.exponent - 1 : 0;
  text[length++] = exponent < 0 ? '-' : '+';
  length += WriteDecimal(exponent < 0 ? -exponent : exponent, text + length);
  std::memcpy(StartAligned(out, length, w), text, static_cast<std::size_t>(length));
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

// ---- The short form: values with 21 held digits from the short path ----
//
// With the held digits as one integer n = D1 ... D21 and p = E + d, the kept
// digits D1 ... Dp are floor(n / 10^(21-p)) and the dropped ones the
// remainder r, a run of 21-p digits. Rounding them as RoundToDecimals does
// gives k, the value in units of the last decimal, written with d decimals.

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// Division of x < 2^(70-c) by 5^c as a product: floor(x / 5^c) =
// floor(x * reciprocal[c] / 2^shift[c]) with reciprocal = ceil(2^shift / 5^c),
// shift = (70 - c) + ceil(log2(5^c)) (exact for every such x, as
// reciprocal * 5^c - 2^shift < 5^c <= 2^ceil(log2(5^c))). For c from 7 up the
// reciprocal is below 2^64 and the product below 2^128.
constexpr int FirstCut = 7;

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
constexpr PowerTables Powers = BuildPowerTables();

// The dropped-4 rule on a run of `digits` dropped digits r whose first is 4:
// with the trailing zeros gone (L digits left), at least three digits follow
// the 4, all 9 up to the second-to-last, which may be 8: r + 20 >= 5 x 10^(L-1).
bool DroppedRunIsHalf(u128 r, int digits) {
  while (r % 10 == 0) {
    r = r / 10;
    digits = digits - 1;
  }
  return digits >= 4 && r + 20 >= 5 * Powers.ten[digits - 1];
}

// The 8 digits of v < 10^8 as ASCII, the first in the lowest byte.
[[gnu::always_inline]] inline u64 EightDigits(u64 v) { return EightDigitValues(v) + 0x3030303030303030u; }

// Writes v in `digits` places ending at end (leading places 0).
void WriteDigitsBefore(char* end, u64 v, int digits) {
  while (digits >= 2) {
    end -= 2;
    std::memcpy(end, DigitPairs.pair[v % 100], 2);
    v /= 100;
    digits -= 2;
  }
  if (digits == 1) *--end = static_cast<char>('0' + v % 10);
}

// ---- The cut form: d up to 3, |x| below 2^49, away from a half ----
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
constexpr int CutMaxDecimals = 3;
constexpr int CutBinaryExponentLimit = 49;  // |x| < 2^49
constexpr u128 FractionUnit = static_cast<u128>(1) << 64;
// f below this: K (less the most a cut fraction can lose); f from this: K + 1.
constexpr u64 CutBelow = static_cast<u64>(FractionUnit * 4975 / 10000) - 1024;
constexpr u64 CutFrom = static_cast<u64>((FractionUnit * 5005 + 9999) / 10000);

// A value in units of the last decimal: its whole part and its d decimals.
struct Units {
  u64 whole;
  u64 decimals;
};

// The value rounded to d decimals as FormatFixed rounds; false when the cut
// form cannot tell (then nothing is set).
bool UnitsAtCut(const RealBits& bits, int d, Units& units) {
  if (d > CutMaxDecimals) return false;
  const u64 m = bits.significand;
  if (bits.biasedExponent == 0) {
    if (m != 0) return false;  // subnormal or pseudo-denormal: the exact path
    units = {0, 0};            // zero, either sign
    return true;
  }
  const int e = bits.biasedExponent - 16383;  // |x| = m * 2^(e - 63), 2^e <= |x|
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

// The value rounded to d decimals by the short path's 21 held digits (d up to
// 14 and p = E + d up to 14); false for any other value.
bool UnitsByHeldInteger(const RealBits& bits, int d, Units& units) {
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

// FormatFixed of a value of moderate size, from its value in units of the
// last decimal (the cut form, else the short path's held digits, d up to 14);
// false, with nothing written, for any other value.
bool FormatShort(const RealBits& bits, int w, int d, TextSink& out) {
  Units units;
  if (!UnitsAtCut(bits, d, units) && !UnitsByHeldInteger(bits, d, units)) return false;
  const u64 integerPart = units.whole;
  const u64 fraction = units.decimals;
  const int sign = bits.negative ? 1 : 0;
  const int integerLength = DecimalDigitCount(integerPart);
  const int length = sign + integerLength + (d > 0 ? 1 + d : 0);
  // Left to right, each store overwriting what the one before left past its
  // own characters; no branch depends on the value.
  char* p0 = StartAligned(out, length, w);
  *p0 = '-';  // the first digit takes its place when there is no sign
  char* point = p0 + sign + integerLength;
  if (integerLength <= 8) {
    // x86 is little-endian: the first digit is the low byte.
    const u64 digits = EightDigits(integerPart) >> (8 * (8 - integerLength));
    std::memcpy(p0 + sign, &digits, sizeof digits);
  } else {
    WriteDigitsBefore(point, integerPart, integerLength);
  }
  if (d > 0) {
    *point = '.';
    if (d == 3) {
      point[1] = static_cast<char>('0' + fraction / 100);
      std::memcpy(point + 2, DigitPairs.pair[fraction % 100], 2);
    } else {
      WriteDigitsBefore(point + 1 + d, fraction, d);
    }
  }
  return true;
}

void AlignInto(std::string_view text, int w, TextSink& out) {
  if (text.size() > static_cast<std::size_t>(TextCapacity))
    RunTimeFault(FaultRangeCheck, "testo piu' lungo del campo di scrittura");
  const int length = static_cast<int>(text.size());
  std::memcpy(StartAligned(out, length, ClampWidth(w)), text.data(), text.size());
}

// FormatFixed of the digit string s, rounded in place, into out.
void FormatHeld(DigitString& s, int w, int d, TextSink& out) {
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

}  // namespace

FormattedText FormatDigitString(const DigitString& held, int w, int d) {
  DigitString s = held;
  FormattedText text;
  TextSink out{text.chars, 0};
  FormatHeld(s, w, d, out);
  text.length = out.length;
  return text;
}

int WriteFixedText(const Real& x, int w, int d, char* chars) {
  TextSink out{chars, 0};
  const RealBits bits = DecodeReal(x);
  if (!FormatShort(bits, ClampWidth(w), ClampDecimals(d), out)) {
    const RealClass kind = ClassifyReal(x);
    if (kind == RealNotANumber) {
      AlignInto("Nan", w, out);
    } else if (kind == RealInfinite) {
      AlignInto(bits.negative ? "-Inf" : "+Inf", w, out);
    } else {
      DigitString s = ExactDigits(x);
      FormatHeld(s, w, d, out);
    }
  }
  return out.length;
}

FormattedText FormatFixed(Real x, int w, int d) {
  FormattedText text;
  text.length = WriteFixedText(x, w, d, text.chars);
  return text;
}

FormattedText FormatFixedReference(Real x, int w, int d) {
  FormattedText text;
  TextSink out{text.chars, 0};
  const RealClass kind = ClassifyReal(x);
  if (kind == RealNotANumber) {
    AlignInto("Nan", w, out);
  } else if (kind == RealInfinite) {
    AlignInto(DecodeReal(x).negative ? "-Inf" : "+Inf", w, out);
  } else {
    DigitString s = ReferenceDigits(x);
    FormatHeld(s, w, d, out);
  }
  text.length = out.length;
  return text;
}

int WriteIntegerText(std::int64_t v, int w, char* chars) {
  TextSink out{chars, 0};
  if (v >= 0 && v < 100000000) {
    // The report's node numbers and the date: up to 8 digits in one word,
    // stored with one 8-byte copy (the bytes past the number are not part of
    // the text).
    const u64 magnitude = static_cast<u64>(v);
    const int length = DecimalDigitCount(magnitude);
    const u64 digits = EightDigits(magnitude) >> (8 * (8 - length));
    std::memcpy(StartAligned(out, length, ClampWidth(w)), &digits, sizeof digits);
    return out.length;
  }
  char text[MaxDecimalLength];
  AlignInto(std::string_view(text, static_cast<std::size_t>(WriteDecimal(v, text))), w, out);
  return out.length;
}

FormattedText FormatInteger(std::int64_t v, int w) {
  FormattedText text;
  text.length = WriteIntegerText(v, w, text.chars);
  return text;
}

std::string_view WeekdayName(int dow) {
  if (dow < 0 || dow > 6) RunTimeFault(FaultRangeCheck, "indice del giorno della settimana fuori dai limiti");
  return WeekdayNames[dow];
}

FormattedText AlignText(std::string_view text, int w) {
  FormattedText aligned;
  TextSink out{aligned.chars, 0};
  AlignInto(text, w, out);
  aligned.length = out.length;
  return aligned;
}
