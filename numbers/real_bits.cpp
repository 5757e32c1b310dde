/*
 * Rebuilds a Real from its fields, the inverse of DecodeReal: significand in bytes 0 to 7, then
 * exponent and sign, low byte first.
 */
#include "numbers/real_bits.h"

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
