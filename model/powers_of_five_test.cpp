/*
 * Recomputes the table of powers of five with whole-number arithmetic and compares it entry by
 * entry. Entry builds 5^|q| in 32-bit limbs, then takes its leading 128 bits, or for negative q
 * divides a power of two by it. With the environment variable set, the computed rows are printed
 * and not compared.
 */
#include "model/powers_of_five.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Unsigned integers of any size, base 2^32, least significant first.
using Big = std::vector<std::uint32_t>;

// The largest limb times the largest factor plus the largest carry is (2^32 - 1) * 2^32, so t
// cannot overflow 64 bits.
void MultiplySmall(Big& n, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (std::uint32_t& limb : n) {
    const std::uint64_t t = static_cast<std::uint64_t>(limb) * factor + carry;
    limb = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  if (carry != 0) n.push_back(static_cast<std::uint32_t>(carry));
}

// The top limb must not be zero, or the loop would never end. For 5 (binary 101) it shifts 29
// times: 32 - 29 = 3.
int BitLength(const Big& n) {
  int length = static_cast<int>(n.size()) * 32;
  for (std::uint32_t top = n.back(); (top & 0x80000000u) == 0; top <<= 1) --length;
  return length;
}

bool Bit(const Big& n, int position) {
  const std::size_t limb = static_cast<std::size_t>(position / 32);
  return limb < n.size() && ((n[limb] >> (position % 32)) & 1u) != 0;
}

// The 128 bits of n from bit `top` down (bits below 0 are zero).
unsigned __int128 Bits128(const Big& n, int top) {
  unsigned __int128 value = 0;
  for (int position = top; position > top - 128; --position)
    value = (value << 1) | (position >= 0 && Bit(n, position) ? 1u : 0u);
  return value;
}

bool AtLeast(const Big& a, const Big& b) {  // a >= b, both without leading zero limbs beyond b's size
  for (std::size_t i = a.size() > b.size() ? a.size() : b.size(); i-- > 0;) {
    const std::uint32_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return true;
}

// Needs a >= b, or the last borrow is lost. Leading zero limbs stay in a; AtLeast copes with them.
void Subtract(Big& a, const Big& b) {
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::int64_t t = static_cast<std::int64_t>(a[i]) - (i < b.size() ? b[i] : 0) - borrow;
    borrow = t < 0 ? 1 : 0;
    a[i] = static_cast<std::uint32_t>(t + (borrow << 32));
  }
}

void ShiftLeftOne(Big& a, bool in) {
  std::uint32_t carry = in ? 1u : 0u;
  for (std::uint32_t& limb : a) {
    const std::uint32_t out = limb >> 31;
    limb = (limb << 1) | carry;
    carry = out;
  }
  if (carry != 0) a.push_back(carry);
}

// The exact entry for q.
PowerOfFive Entry(int q) {
  Big power{1};
  for (int i = 0; i < (q < 0 ? -q : q); ++i) MultiplySmall(power, 5);
  const int length = BitLength(power);
  unsigned __int128 t;
  int exponent;
  if (q >= 0) {
    t = Bits128(power, length - 1);  // 5^q scaled to 128 bits, truncated
    // The value is t * 2^exponent: for q = 1 the length is 3, t is 5 * 2^125 and the exponent
    // -125.
    exponent = length - 128;
  } else {
    // floor(2^(length + 127) / 5^-q), by long division one bit at a time.
    Big remainder{0};
    t = 0;
    // The dividend's single 1 bit enters first, then zeros. As 5^-q lies between 2^(length - 1)
    // and 2^length, the quotient has exactly 128 bits: for q = -1 it is floor(2^130 / 5).
    for (int position = length + 127; position >= 0; --position) {
      ShiftLeftOne(remainder, position == length + 127);
      const bool fits = AtLeast(remainder, power);
      if (fits) Subtract(remainder, power);
      t = (t << 1) | (fits ? 1u : 0u);
    }
    exponent = -(length + 127);
  }
  return {static_cast<std::uint64_t>(t >> 64), static_cast<std::uint64_t>(t), exponent};
}

TEST(PowersOfFive, EveryEntryIsTheTruncatedPower) {
  const bool print = std::getenv("CALBONE_PRINT_POWERS_OF_FIVE") != nullptr;
  constexpr int count = PowerOfFiveMax - PowerOfFiveMin + 1;
  // Checked before the loop indexes the table; printing never reads the table, so its size may
  // then differ.
  ASSERT_TRUE(print || std::size(PowersOfFive) == static_cast<std::size_t>(count));
  for (int q = PowerOfFiveMin; q <= PowerOfFiveMax; ++q) {
    const PowerOfFive expected = Entry(q);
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
  Big power{1};
  // 5^55 takes 128 bits and 5^56 takes 131; being odd, the latter loses set bits when cut to 128.
  for (int i = 0; i < LastExactPowerOfFive; ++i) MultiplySmall(power, 5);
  EXPECT_LE(BitLength(power), 128);
  MultiplySmall(power, 5);
  EXPECT_GT(BitLength(power), 128);
}

}  // namespace
