#include "numbers/digits.h"

#include <cstdio>
#include <cstring>

#include "numbers/digits_testing.h"

namespace {

constexpr std::uint64_t IntegerBit = 0x8000000000000000u;
constexpr int TopExponent = 0x7FFF;

// Drops trailing zeros from the held digits.
void TrimZeros(DigitString& s) {
  while (s.count > 0 && s.digits[s.count - 1] == 0) s.count = s.count - 1;
}

}  // namespace

Real EncodeReal(RealBits bits) {
  unsigned char bytes[sizeof(Real)] = {};
  std::memcpy(bytes, &bits.significand, sizeof bits.significand);
  const unsigned signExponent = (static_cast<unsigned>(bits.biasedExponent) & 0x7FFFu) | (bits.negative ? 0x8000u : 0u);
  bytes[8] = static_cast<unsigned char>(signExponent & 0xFFu);
  bytes[9] = static_cast<unsigned char>(signExponent >> 8);
  Real x;
  std::memcpy(&x, bytes, sizeof(Real));
  return x;
}

RealClass ClassifyReal(Real x) {
  const RealBits bits = DecodeReal(x);
  if (bits.biasedExponent == TopExponent) return bits.significand == IntegerBit ? RealInfinite : RealNotANumber;
  if (bits.biasedExponent != 0 && (bits.significand & IntegerBit) == 0) return RealNotANumber;
  return RealFinite;
}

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
  const int exponent = bits.biasedExponent == 0 && (bits.significand & IntegerBit) != 0 ? 1 : bits.biasedExponent;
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
