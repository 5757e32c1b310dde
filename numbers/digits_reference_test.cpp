// The reference digit string, from the C library, on values whose digits are
// worked out exactly here.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "numbers/digits.h"
#include "numbers/digits_testing.h"

namespace {

// The held digits of k/16, computed exactly: k * 625 has 22 digits ending in 5,
// rounded to 21 with the half going to the even digit.
std::string SixteenthDigits(std::uint64_t k) {
  unsigned __int128 v = static_cast<unsigned __int128>(k) * 625;
  std::string all;
  while (v != 0) {
    all.insert(all.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  std::string held = all.substr(0, 21);
  const bool up = all[21] > '5' || (all[21] == '5' && (all.size() > 22 || (held[20] - '0') % 2 == 1));
  if (up) {
    int i = 20;
    while (held[i] == '9') held[i--] = '0';
    held[i] = static_cast<char>(held[i] + 1);
  }
  while (held.back() == '0') held.pop_back();
  return held;
}

TEST(ReferenceDigitsTest, RoundsAnExactHalfToEven) {
  for (std::uint64_t k = 1600000000000000001u; k < 1600000000000000001u + 2000; k += 2) {
    const Real x = static_cast<Real>(k) / 16;
    ASSERT_EQ(x * 16, static_cast<Real>(k));
    const DigitString s = ReferenceDigits(x);
    ASSERT_EQ(s.exponent, 18);
    ASSERT_EQ(HeldText(s), SixteenthDigits(k)) << k;
  }
}

TEST(ReferenceDigitsTest, HoldsSignExponentAndNoTrailingZero) {
  DigitString s = ReferenceDigits(-0.0L);
  EXPECT_TRUE(s.negative);
  EXPECT_EQ(s.count, 0);
  EXPECT_EQ(s.exponent, 1);
  s = ReferenceDigits(-1234.5L);
  EXPECT_TRUE(s.negative);
  EXPECT_EQ(HeldText(s), "12345");
  EXPECT_EQ(s.exponent, 4);
  s = ReferenceDigits(0.0009765625L);
  EXPECT_EQ(HeldText(s), "9765625");
  EXPECT_EQ(s.exponent, -3);
  s = ReferenceDigits(9.7935L);
  EXPECT_EQ(HeldText(s), "97934999999999999996");
}

}  // namespace
