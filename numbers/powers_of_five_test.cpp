/*
 * Recomputes each entry of PowersOfFive with exact big integers and compares the two field by
 * field. An entry stands for high:low * 2^exponent, its 128-bit significand rounded down. With the
 * environment variable set, the computed entries are printed as initializers instead of compared.
 */
#include "numbers/powers_of_five.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "testsupport/exact.h"

namespace {

using exact::BitLength;
using exact::Natural;

// The exact entry for q.
PowerOfFive Entry(int q) {
  const Natural power = exact::Power(5, static_cast<unsigned>(q < 0 ? -q : q));
  const int length = static_cast<int>(BitLength(power));
  unsigned __int128 t;
  int exponent;
  if (q >= 0) {
    // 5^q scaled to 128 bits, truncated.
    t = exact::Low128(length >= 128 ? exact::ShiftRight(power, static_cast<std::size_t>(length - 128))
                                    : exact::ShiftLeft(power, static_cast<std::size_t>(128 - length)));
    exponent = length - 128;
  } else {
    // floor(2^(length + 127) / 5^-q), of 128 bits.
    Natural quotient, remainder;
    // 5^-q has length bits and is no power of two, so the quotient lies strictly between 2^127 and
    // 2^128: q = -1 gives floor(2^130 / 5) and exponent -130.
    exact::Divide(exact::ShiftLeft(exact::MakeNatural(1), static_cast<std::size_t>(length + 127)), power, &quotient,
                  &remainder);
    t = exact::Low128(quotient);
    exponent = -(length + 127);
  }
  return {static_cast<std::uint64_t>(t >> 64), static_cast<std::uint64_t>(t), exponent};
}

TEST(PowersOfFive, EveryEntryIsTheTruncatedPower) {
  const bool print = std::getenv("CALBONE_PRINT_POWERS_OF_FIVE") != nullptr;
  constexpr int count = PowerOfFiveMax - PowerOfFiveMin + 1;
  // Printing waives the size check, so entries can be produced for a changed range.
  ASSERT_TRUE(print || std::size(PowersOfFive) == static_cast<std::size_t>(count));
  for (int q = PowerOfFiveMin; q <= PowerOfFiveMax; ++q) {
    const PowerOfFive expected = Entry(q);
    // ScaledByPowerOfTen relies on this top bit: its product then has at least 191 bits.
    EXPECT_EQ(expected.high >> 63, 1u) << q;
    if (print) {
      std::printf("{0x%016llXull, 0x%016llXull, %d},\n", static_cast<unsigned long long>(expected.high),
                  static_cast<unsigned long long>(expected.low), expected.exponent);
      continue;
    }
    const PowerOfFive& entry = PowersOfFive[q - PowerOfFiveMin];
    ASSERT_EQ(entry.high, expected.high) << q;
    ASSERT_EQ(entry.low, expected.low) << q;
    ASSERT_EQ(entry.exponent, expected.exponent) << q;
  }
  // The exact ones end with 5^55.
  EXPECT_LE(BitLength(exact::Power(5, LastExactPowerOfFive)), 128u);
  // 5^56 takes 131 bits, so its entry loses low bits.
  EXPECT_GT(BitLength(exact::Power(5, LastExactPowerOfFive + 1)), 128u);
}

}  // namespace
