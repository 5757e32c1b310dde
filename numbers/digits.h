#pragma once
// Digit strings: the decimal significant digits of a Real, correctly rounded to
// at most 21 digits, from which every fixed-point text is built.

#include <cstdint>

#include "base/real.h"
#include "numbers/real_bits.h"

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

// The digit string of x, from exact integer arithmetic: its decimal expansion
// rounded to 21 significant digits, to nearest with an exact half going to the
// even digit, trailing zeros dropped. A non-finite x gives the zero string
// (with its sign). Values from 1e-7 to 1e21 take a short path on 128-bit
// integers (digits_short.h); all others a multi-word path on the whole exact
// value (digits_exact.cpp).
DigitString ExactDigits(Real x);
