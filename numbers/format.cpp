#include "numbers/format.h"

#include <cstring>

#include "base/decimal.h"
#include "base/shutdown.h"
#include "numbers/cut_form.h"
#include "numbers/digits_testing.h"
#include "numbers/field_form.h"
#include "numbers/fixed_form.h"
#include "numbers/format_testing.h"
#include "numbers/short_form.h"

using namespace fixed_form;

namespace {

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

// WriteFixedText of every value, width and number of decimals.
int WriteAnyFixedText(const Real& x, int w, int d, char* chars) {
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

}  // namespace

int WriteFixedText(const Real& x, int w, int d, char* chars) {
  if (d == 3 && WriteThousandthsField(x, w, chars)) return w;
  return WriteAnyFixedText(x, w, d, chars);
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

int WriteWideIntegerText(std::int64_t v, int w, char* chars) {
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

FormattedText AlignText(std::string_view text, int w) {
  FormattedText aligned;
  TextSink out{aligned.chars, 0};
  AlignInto(text, w, out);
  aligned.length = out.length;
  return aligned;
}
