#pragma once
// The test seams and reference functions of numbers/digits.h (never used by the
// run): every production header keeps its own in a _testing.h beside it.

#include <cinttypes>
#include <cstdio>
#include <string>

#include "base/real.h"
#include "numbers/digits.h"
#include "numbers/real_bits.h"

// ExactDigits always on the multi-word path (for tests of that path).
DigitString ExactDigitsMultiWord(Real x);

// The same digit string, obtained from the C library's correctly rounded
// conversion ("%.20Le"): the reference that ExactDigits is checked against.
// (A pseudo-denormal is passed to the library as the equal normal value, as
// the library misreads that encoding.)
DigitString ReferenceDigits(Real x);

// The held digits of s as text ("12345" for 0.12345 x 10^E).
inline std::string HeldText(const DigitString& s) {
  std::string t;
  for (int i = 0; i < s.count; ++i) t += static_cast<char>('0' + s.digits[i]);
  return t;
}

// x's fields and its value, for a failed comparison's message.
inline std::string DescribeBits(Real x) {
  const RealBits bits = DecodeReal(x);
  char text[96];
  std::snprintf(text, sizeof text, "%s exp=0x%04x sig=0x%016" PRIx64 " (%.25Lg)", bits.negative ? "-" : "+",
                bits.biasedExponent, bits.significand, x);
  return text;
}
