// The reference digit string, from the C library's correctly rounded
// conversion: what ExactDigits is checked against.

#include <cstdio>

#include "numbers/digits.h"
#include "numbers/digits_testing.h"

namespace {

// Drops trailing zeros from the held digits.
void TrimZeros(DigitString& s) {
  while (s.count > 0 && s.digits[s.count - 1] == 0) s.count = s.count - 1;
}

}  // namespace

DigitString ReferenceDigits(Real x) {
  const RealBits bits = DecodeReal(x);
  DigitString s{};
  s.negative = bits.negative;
  s.exponent = 1;
  if (ClassifyReal(x) != RealFinite || bits.significand == 0) return s;
  // "d.dddddddddddddddddddde+dddd" of the magnitude. The C library reads an
  // exponent of 0 with the integer bit set (a pseudo-denormal) as if the bit
  // were clear; the x87 unit gives it the value of exponent 1, and so is it
  // passed here.
  const int exponent = bits.biasedExponent == 0 && (bits.significand & RealIntegerBit) != 0 ? 1 : bits.biasedExponent;
  char text[64];
  std::snprintf(text, sizeof text, "%.20Le", EncodeReal(RealBits{false, exponent, bits.significand}));
  s.digits[0] = static_cast<std::uint8_t>(text[0] - '0');
  for (int i = 1; i < MaxHeldDigits; ++i) s.digits[i] = static_cast<std::uint8_t>(text[i + 1] - '0');
  s.count = MaxHeldDigits;
  const char* p = text + MaxHeldDigits + 2;  // the sign after 'e'
  const bool negativeExponent = *p == '-';
  int decimalExponent = 0;
  for (++p; *p >= '0' && *p <= '9'; ++p) decimalExponent = decimalExponent * 10 + (*p - '0');
  s.exponent = (negativeExponent ? -decimalExponent : decimalExponent) + 1;
  TrimZeros(s);
  return s;
}
