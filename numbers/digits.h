#pragma once
// Digit strings: the decimal significant digits of a Real, correctly rounded to
// at most 21 digits, from which every fixed-point text is built.

#include <cstdint>
#include <cstring>

#include "base/real.h"

inline constexpr int MaxHeldDigits = 21;

// A non-zero magnitude equals 0.D1 D2 ... Dn x 10^exponent with D1 not 0; the
// held digits never end in 0. Zero has no digits and exponent 1. The sign is
// the sign bit of the value (negative zero is negative).
struct DigitString {
  bool negative;
  int count;                           // n, 0 to MaxHeldDigits
  int exponent;                        // E
  std::uint8_t digits[MaxHeldDigits];  // digits[i] is D(i+1), a value 0 to 9
};

// What the 80-bit encoding of a value stands for. The encodings the x87 unit
// refuses as operands (an exponent above 0 with the integer bit clear, or the
// top exponent with anything but a bare integer bit) count as not-a-number; an
// exponent of 0 with the integer bit set is a valid value (2^-16382 scale).
enum RealClass : int { RealFinite, RealInfinite, RealNotANumber };
RealClass ClassifyReal(Real x);

// The fields of the 80-bit encoding of x: sign bit, biased exponent (0 to
// 32767) and the 64-bit significand with its explicit integer bit.
struct RealBits {
  bool negative;
  int biasedExponent;
  std::uint64_t significand;
};
inline RealBits DecodeReal(Real x) {
  unsigned char bytes[sizeof(Real)];
  std::memcpy(bytes, &x, sizeof(Real));
  std::uint64_t significand = 0;
  std::memcpy(&significand, bytes, sizeof significand);
  const unsigned signExponent = static_cast<unsigned>(bytes[8]) | (static_cast<unsigned>(bytes[9]) << 8);
  return RealBits{(signExponent & 0x8000u) != 0, static_cast<int>(signExponent & 0x7FFFu), significand};
}
Real EncodeReal(RealBits bits);

// The digit string of x, from exact integer arithmetic: its decimal expansion
// rounded to 21 significant digits, to nearest with an exact half going to the
// even digit, trailing zeros dropped. A non-finite x gives the zero string
// (with its sign). Values from 1e-7 to 1e21 take a short path on 128-bit
// integers; all others a multi-word path on the whole exact value.
DigitString ExactDigits(Real x);

// The 21 held digits as one integer: n = D1 ... D21 (10^20 <= n < 10^21, the
// digits after Dn being 0), the magnitude being about n x 10^(exponent - 21).
struct HeldInteger {
  unsigned __int128 n;
  int exponent;
};

// The held integer of a normal finite value by the short path of ExactDigits
// (magnitudes of about 1e-7 to 1e21); false for any other value.
bool ShortHeldInteger(const RealBits& bits, HeldInteger& held);
