#include "console/format.h"

#include <cstring>

#include "console/shutdown.h"

namespace {

constexpr int TextCapacity = static_cast<int>(sizeof(FormattedText::chars));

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

// Starts a text of the given length right-aligned in w: the leading spaces are
// written and the place of the first character is returned.
char* StartAligned(FormattedText& out, int length, int w) {
  const int pad = w > length ? w - length : 0;
  std::memset(out.chars, ' ', static_cast<std::size_t>(pad));
  out.length = pad + length;
  return out.chars + pad;
}

// The decimal digits of v (no leading zeros, "0" for 0) at the end of buf;
// returns the place of the first.
char* UnsignedDigits(std::uint64_t v, char* end) {
  char* p = end;
  do {
    --p;
    *p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return p;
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

FormattedText ScientificText(const DigitString& s, int w) {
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
  char buf[16];
  const char* first = UnsignedDigits(static_cast<std::uint64_t>(exponent < 0 ? -exponent : exponent), buf + 16);
  while (first < buf + 16) text[length++] = *first++;
  FormattedText out;
  std::memcpy(StartAligned(out, length, w), text, static_cast<std::size_t>(length));
  return out;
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

FormattedText FormatDigitString(const DigitString& held, int w, int d) {
  w = ClampWidth(w);
  d = ClampDecimals(d);
  DigitString s = held;
  RoundToDecimals(s, d);
  const int n = s.count;
  const int e = s.exponent;
  const int integerLength = (e <= 0 || n == 0) ? 1 : e;
  const int length = (s.negative ? 1 : 0) + integerLength + (d > 0 ? 1 + d : 0);
  if (length > MaxFixedLength) return ScientificText(held, w);

  FormattedText out;
  char* p = StartAligned(out, length, w);
  if (s.negative) *p++ = '-';
  int next = 0;  // index of the next held digit to write
  if (e <= 0 || n == 0) {
    *p++ = '0';
  } else {
    for (int i = 0; i < e; ++i) *p++ = static_cast<char>(i < n ? '0' + s.digits[i] : '0');
    next = e < n ? e : n;
  }
  if (d > 0) {
    *p++ = '.';
    int written = 0;
    if (e < 0 && n > 0) {
      const int zeros = -e < d ? -e : d;
      for (; written < zeros; ++written) *p++ = '0';
    }
    for (; next < n && written < d; ++next, ++written) *p++ = static_cast<char>('0' + s.digits[next]);
    for (; written < d; ++written) *p++ = '0';
  }
  return out;
}

FormattedText FormatFixed(Real x, int w, int d) {
  const RealClass kind = ClassifyReal(x);
  if (kind == RealNotANumber) return AlignText("Nan", w);
  if (kind == RealInfinite) return AlignText(DecodeReal(x).negative ? "-Inf" : "+Inf", w);
  return FormatDigitString(ReferenceDigits(x), w, d);
}

FormattedText FormatFixedReference(Real x, int w, int d) {
  const RealClass kind = ClassifyReal(x);
  if (kind == RealNotANumber) return AlignText("Nan", w);
  if (kind == RealInfinite) return AlignText(DecodeReal(x).negative ? "-Inf" : "+Inf", w);
  return FormatDigitString(ReferenceDigits(x), w, d);
}

FormattedText FormatInteger(std::int64_t v, int w) {
  char buf[24];
  const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  char* first = UnsignedDigits(magnitude, buf + sizeof buf);
  if (v < 0) *--first = '-';
  return AlignText(std::string_view(first, static_cast<std::size_t>(buf + sizeof buf - first)), w);
}

std::string_view WeekdayName(int dow) {
  if (dow < 0 || dow > 6) RunTimeFault(FaultRangeCheck, "indice del giorno della settimana fuori dai limiti");
  return WeekdayNames[dow];
}

FormattedText AlignText(std::string_view text, int w) {
  if (text.size() > static_cast<std::size_t>(TextCapacity))
    RunTimeFault(FaultRangeCheck, "testo piu' lungo del campo di scrittura");
  FormattedText out;
  const int length = static_cast<int>(text.size());
  std::memcpy(StartAligned(out, length, ClampWidth(w)), text.data(), text.size());
  return out;
}
