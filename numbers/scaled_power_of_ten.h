#pragma once
// The 128-bit path of the fast Real conversion (numbers/convert_fast.h): W * 10^Q
// for W of up to 19 digits (not 0) and Q within the table of powers of five,
// rounded to the nearest Real; false when the rounding cannot be told for
// sure from 128 bits of 5^Q (then the reference conversion decides). An inline
// function of its own header (link-time optimisation is off), kept out of the
// fast path's own code: it is called for the rarer exponents only. Inlined
// there, it would make the fast path save two more registers on every call
// and grow by about a third, which the common tokens pay for (BM_ConvertRealToken
// slower by a fifth) and the rare ones do not gain by (BM_ConvertRealTokenWide).

#include <cstdint>
#include <cstring>

#include "base/real.h"
#include "numbers/powers_of_five.h"

// 10^Q = 5^Q * 2^Q and 5^Q = (T + d) * 2^F with the 128-bit T of the table
// and 0 <= d < 1. With W shifted left until its top bit is set (Wn = W * 2^s),
// W * 10^Q = (P + e) * 2^(F + Q - s) where P = Wn * T is an exact 192-bit
// product and 0 <= e = Wn * d < 2^64: the error touches only the low 64 bits
// of P and at most carries 1 into bit 64. The 64 bits of the result and its
// rounding bit are therefore those of P unless the 63 bits of P below the
// rounding bit (bits 126..64 when P has 192 significant bits) are all ones,
// when a carry could run up into them. When d = 0 (5^Q exact, Q from 0 to 55)
// P is the exact value and decides every case, exact ties included. When
// d > 0 the value lies strictly above P: there is no exact tie (for Q < 0 the
// value is no dyadic fraction of 65 bits, as W < 5^28; for Q > 55 the odd
// part of W * 5^Q has more than 65 bits), so a rounding bit of 1 rounds up.
// When P has 191 significant bits it is shifted left once, doubling e to
// below 2^65, which carries at most 2 into bit 64: the test keeps room for it.
// The results lie between 10^-370 and 10^370, far inside the normal range of
// Real, so the significand and exponent are stored as they are.
[[gnu::noinline]] inline bool ScaledByPowerOfTen(std::uint64_t w, int q, Real* result) {
  if (q < PowerOfFiveMin || q > PowerOfFiveMax) return false;
  const PowerOfFive& power = PowersOfFive[q - PowerOfFiveMin];
  const int shift = __builtin_clzll(w);
  const std::uint64_t wn = w << shift;
  using U128 = unsigned __int128;
  const U128 upper = static_cast<U128>(wn) * power.high;
  const U128 lower = static_cast<U128>(wn) * power.low;
  // P = high:middle:low, 192 bits.
  std::uint64_t low = static_cast<std::uint64_t>(lower);
  const U128 middleSum = static_cast<U128>(static_cast<std::uint64_t>(upper)) + static_cast<std::uint64_t>(lower >> 64);
  std::uint64_t middle = static_cast<std::uint64_t>(middleSum);
  std::uint64_t high = static_cast<std::uint64_t>(upper >> 64) + static_cast<std::uint64_t>(middleSum >> 64);
  int binaryExponent = power.exponent + q - shift + 128;  // value = high:middle:low * 2^(binaryExponent - 128)
  if ((high >> 63) == 0) {
    high = (high << 1) | (middle >> 63);
    middle = (middle << 1) | (low >> 63);
    low = low << 1;
    binaryExponent -= 1;
  }
  constexpr std::uint64_t Below = 0x7FFFFFFFFFFFFFFFull;  // the 63 bits under the rounding bit
  const bool exact = q >= 0 && q <= LastExactPowerOfFive;
  if (!exact && (middle & Below) >= Below - 1) return false;
  std::uint64_t significand = high;
  const bool roundingBit = (middle >> 63) != 0;
  // The exact tie (d = 0 and nothing below the rounding bit, then to even)
  // never comes from the fast conversion, which calls this only for Q below
  // -27 or above 27: for Q >= 28 the odd part of W * 5^Q, at least 5^28 > 2^65,
  // has more than the 65 bits of a value halfway between two Reals. Those
  // parts of the two lines are kept so that the rounding is whole on its own.
  const bool restNonZero = !exact || (middle & Below) != 0 || low != 0;
  if (roundingBit && (restNonZero || (significand & 1) != 0)) {
    significand += 1;
    // Carried out of 64 bits: 2^64. Only a shifted P gets here: with 192
    // significant bits, P's top 64 bits all ones would need T >= 2^128.
    if (significand == 0) {
      significand = 0x8000000000000000ull;
      binaryExponent += 1;
    }
  }
  // value = significand * 2^binaryExponent, significand in [2^63, 2^64): the
  // stored exponent field is binaryExponent + 63 + 16383.
  const int field = binaryExponent + 63 + 16383;
  if (field < 1 || field > 32766) return false;
  unsigned char bytes[sizeof(Real)] = {};
  std::memcpy(bytes, &significand, 8);
  bytes[8] = static_cast<unsigned char>(field & 0xFF);
  bytes[9] = static_cast<unsigned char>(field >> 8);
  std::memcpy(result, bytes, sizeof(Real));
  return true;
}
