// The held digits rounded to d decimals, on digit strings written out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "numbers/digits.h"
#include "numbers/digits_testing.h"
#include "numbers/format.h"

namespace {

// A held digit string from its digits as text.
DigitString Held(std::string_view digits, int exponent, bool negative = false) {
  DigitString s{};
  s.negative = negative;
  s.exponent = exponent;
  s.count = static_cast<int>(digits.size());
  if (s.count > MaxHeldDigits) {
    ADD_FAILURE() << "more than 21 held digits: " << digits;
    s.count = MaxHeldDigits;
  }
  for (int i = 0; i < s.count; ++i) s.digits[i] = static_cast<std::uint8_t>(digits[i] - '0');
  return s;
}

TEST(RoundToDecimalsTest, DroppedFourCountsAsHalfOnlyBeforeNines) {
  struct Case {
    const char* digits;
    const char* text;  // E = 1, d = 3
  };
  const Case cases[] = {
      {"100049999999999999999", "1.001"},  // 1,0,0,0,4 and sixteen 9s
      {"100049999999999999985", "1.001"},  // 20th digit 8, 21st anything
      {"100049999999999999981", "1.001"},
      {"100049999999999999989", "1.001"},
      {"10004999999999999998", "1.001"},   // 20 digits: the 19th is 9, the 20th anything
      {"100049999999999999975", "1.000"},  // 20th digit 7
      {"100049999999999999895", "1.000"},  // 19th digit not 9
      {"100049999999999999799", "1.000"},
      {"100049999999899999999", "1.000"},  // a digit in the middle not 9
      {"100048999999999999999", "1.000"},  // the first after the 4 not 9
      {"1000499", "1.000"},                // only two held digits after the 4
      {"10004998", "1.001"},               // exactly three: 9, 9 (8 or 9), anything
      {"10004989", "1.001"},
      {"10004979", "1.000"},
      {"10004899", "1.000"},
      {"100039999999999999999", "1.000"},  // a dropped 3 never rounds up
      {"10005", "1.001"},
      {"100051", "1.001"},
      {"199949999999999999999", "2.000"},  // the dropped-4 carry runs through the 9s
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDigitString(Held(c.digits, 1), 0, 3).View(), c.text) << c.digits;
  }
}

TEST(RoundToDecimalsTest, KeepsTheStringHeld) {
  // After a carry the string ends at the digit that took it.
  DigitString s = Held("129999999999999999995", 1);
  RoundToDecimals(s, 3);
  EXPECT_EQ(HeldText(s), "13");
  EXPECT_EQ(s.exponent, 1);
  // A carry out of D1 makes the string "1" and adds 1 to E.
  s = Held("99996", 2);
  RoundToDecimals(s, 2);
  EXPECT_EQ(HeldText(s), "1");
  EXPECT_EQ(s.exponent, 3);
  // Rounding up an empty kept string (p = 0).
  s = Held("5", -2);
  RoundToDecimals(s, 2);
  EXPECT_EQ(HeldText(s), "1");
  EXPECT_EQ(s.exponent, -1);
  // Digits kept as they are lose their trailing zeros.
  s = Held("10002", 1);
  RoundToDecimals(s, 3);
  EXPECT_EQ(HeldText(s), "1");
  // Everything dropped: no digits, E unchanged.
  s = Held("9", -3);
  RoundToDecimals(s, 2);
  EXPECT_EQ(s.count, 0);
  EXPECT_EQ(s.exponent, -3);
  // Nothing to drop.
  s = Held("125", 1);
  RoundToDecimals(s, 2);
  EXPECT_EQ(HeldText(s), "125");
}

}  // namespace
