/*
 * Checks the digit counter, the two decimal writers and the power and digit-pair tables, above all
 * around powers of ten and at the limits of the 64-bit types. Signed values go through Written,
 * which turns the writer's raw characters into a string; the backwards writer is called directly
 * on a marked buffer.
 */
#include "base/decimal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace {

std::string Written(std::int64_t v) {
  // WriteDecimal adds no terminating zero, so the returned length alone bounds the string.
  char text[MaxDecimalLength + 4];
  const int length = WriteDecimal(v, text);
  return std::string(text, static_cast<std::size_t>(length));
}

// Where the count changes: on either side of every power of ten, and at the
// ends of the word.
TEST(DecimalDigitCount, ChangesAtEveryPowerOfTen) {
  EXPECT_EQ(DecimalDigitCount(0), 1);
  EXPECT_EQ(DecimalDigitCount(1), 1);
  std::uint64_t power = 1;
  // The last pass has digits = 19 and power = 10^19, still below 2^64, so power + 1 cannot wrap.
  for (int digits = 1; digits < IntegerPowersOfTenCount; ++digits) {
    power *= 10;
    EXPECT_EQ(DecimalDigitCount(power - 1), digits) << power - 1;
    EXPECT_EQ(DecimalDigitCount(power), digits + 1) << power;
    EXPECT_EQ(DecimalDigitCount(power + 1), digits + 1) << power + 1;
  }
  EXPECT_EQ(DecimalDigitCount(std::numeric_limits<std::uint64_t>::max()), 20);
}

TEST(WriteDecimal, DigitsWithoutLeadingZerosAndTheSign) {
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {-3, "-3"},
      {10, "10"},
      {99, "99"},
      {100, "100"},
      {-1000, "-1000"},
      {9999, "9999"},
      {217, "217"},
      {2147483647, "2147483647"},
      {-2147483648LL, "-2147483648"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(Written(c.value), c.text);
  // Every length, odd and even, against the library's own form.
  std::int64_t v = 1;
  // v grows as 1, 12, 123 up to 123456789012345678; the step after the last pass still fits in 63
  // bits.
  for (int digits = 1; digits <= 18; ++digits, v = v * 10 + digits % 10) {
    EXPECT_EQ(Written(v), std::to_string(v));
    EXPECT_EQ(Written(-v), std::to_string(-v));
  }
}

TEST(WriteDecimalBefore, EndsJustBeforeTheGivenPlace) {
  char text[24];
  std::fill(text, text + sizeof text, '#');
  // 40503 is written from the right as 03, 05 and a single 4; the # marks on both sides must
  // survive.
  char* first = WriteDecimalBefore(40503, text + 10);
  EXPECT_EQ(first, text + 5);
  EXPECT_EQ(std::string(text, 11), "#####40503#");
}

TEST(IntegerPowers, ReachTheLargestBelowTwoToThe64) {
  EXPECT_EQ(IntegerPowersOfTen[0], 1u);
  EXPECT_EQ(IntegerPowersOfTen[IntegerPowersOfTenCount - 1], 10000000000000000000u);
  EXPECT_EQ(IntegerPowersOfFive[0], 1u);
  EXPECT_EQ(IntegerPowersOfFive[IntegerPowersOfFiveCount - 1], 7450580596923828125u);  // 5^27
  EXPECT_EQ(std::string(DigitPairs.pair[7], 2), "07");
  EXPECT_EQ(std::string(DigitPairs.pair[42], 2), "42");
  EXPECT_EQ(std::string(DigitPairs.pair[99], 2), "99");
}

}  // namespace
