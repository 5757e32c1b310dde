#pragma once
// The fields of the 80-bit encoding of a Real, and what an encoding stands
// for: where every conversion of a Real to text starts.

#include <cstdint>
#include <cstring>

#include "base/real.h"

// The explicit integer bit of the significand, the bias of the exponent field
// and its top value (infinities and not-a-number values).
inline constexpr std::uint64_t RealIntegerBit = 0x8000000000000000u;
inline constexpr int RealExponentBias = 16383;
inline constexpr int RealTopExponent = 0x7FFF;

// What the 80-bit encoding of a value stands for. The encodings the x87 unit
// refuses as operands (an exponent above 0 with the integer bit clear, or the
// top exponent with anything but a bare integer bit) count as not-a-number; an
// exponent of 0 with the integer bit set is a valid value (2^-16382 scale).
enum RealClass : int { RealFinite, RealInfinite, RealNotANumber };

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

// What x stands for, read off its fields. Inline, so that a test over a
// whole table reads each value's fields where it stands, without loading it
// into the x87 unit.
inline RealClass ClassifyReal(const Real& x) {
  const RealBits bits = DecodeReal(x);
  if (bits.biasedExponent == RealTopExponent) return bits.significand == RealIntegerBit ? RealInfinite : RealNotANumber;
  if (bits.biasedExponent != 0 && (bits.significand & RealIntegerBit) == 0) return RealNotANumber;
  return RealFinite;
}
