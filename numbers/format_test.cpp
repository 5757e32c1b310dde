#include "numbers/format.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <string>

#include "base/shutdown.h"
#include "numbers/format_testing.h"

namespace {

std::string Text(const FormattedText& t) { return std::string(t.View()); }

Real Bits(bool negative, int biasedExponent, std::uint64_t significand) {
  return EncodeReal(RealBits{negative, biasedExponent, significand});
}

TEST(FormatFixedTest, WritesTheFixedForms) {
  const FixedCase cases[] = {
      {2.5L, 9, 3, "    2.500"},
      {-10.0L, 9, 3, "  -10.000"},
      {1000000.0L, 9, 3, "1000000.000"},  // wider than the field: whole
      {1.5L, 0, 2, "1.50"},
      {0.0625L, 9, 3, "    0.063"},  // a half goes away from zero
      {-0.0625L, 9, 3, "   -0.063"},
      {0.125L, 0, 2, "0.13"},
      {0.5L, 0, 0, "1"},
      {1.0L / 1024, 0, 3, "0.001"},       // a carry out of the first digit
      {-1.0L / 4096, 9, 3, "   -0.000"},  // the sign stays at zero
      {-1.0L / 1024, 0, 2, "-0.00"},
      {-0.0L, 9, 3, "   -0.000"},
      {0.0L, 9, 3, "    0.000"},
      {0.0L, 0, 0, "0"},
      {-0.0L, 0, 0, "-0"},
      {2.5L, 0, 0, "3"},
      {-2.5L, 4, 0, "  -3"},
      {0.4375L, 0, 0, "0"},
      {9.5L, 0, 0, "10"},
      {999.9995L, 0, 3, "1000.000"},  // a carry that runs through every digit
      {0.000499L, 0, 3, "0.000"},
      {0.00049L, 0, 3, "0.000"},
      {0.00001L, 0, 3, "0.000"},  // below a tenth of the last unit: all dropped
      {-0.00001L, 0, 3, "-0.000"},
      {123456.75L, 18, 3, "        123456.750"},
      {-13.75L, 18, 3, "           -13.750"},
      {1234.567L, 9, 3, " 1234.567"},
      {1e7L, 9, 3, "10000000.000"},
      {1.0L / 3, 0, 25, "0.3333333333333333333420000"},  // digits beyond the 21st are 0
      {0.1L, 0, 30, "0.100000000000000000001000000000"},
      {0.1L, 0, 21, "0.100000000000000000001"},
      {0.1L, 0, 20, "0.10000000000000000000"},
      {0.0015L, 0, 3, "0.002"},  // just below 0.0015: the dropped-4 rule
      {0.0025L, 0, 3, "0.003"},
      {-0.0015L, 9, 3, "   -0.002"},
      {9.7935L, 0, 3, "9.794"},  // the held digits end ...96, a 0 being dropped
      {1.0005L, 0, 3, "1.001"},
      {0.045L, 0, 2, "0.05"},
      {0.0145L, 0, 3, "0.015"},
      {2.675L, 0, 2, "2.68"},
      {1.0L, 9, -1, "        1"},  // a negative d counts as 0
      {1.0L, -5, 1, "1.0"},        // a negative w as 0
  };
  for (const FixedCase& c : cases) {
    EXPECT_EQ(Text(FormatFixed(c.x, c.w, c.d)), c.text)
        << "x=" << static_cast<double>(c.x) << " w=" << c.w << " d=" << c.d;
  }
}

TEST(FormatFixedTest, HoldsTwentyOneSignificantDigits) {
  // 2^70 = 1180591620717411303424: the 22nd digit is written as 0.
  EXPECT_EQ(Text(FormatFixed(std::ldexp(1.0L, 70), 0, 3)), "1180591620717411303420.000");
  // 2^64 - 1 has 20 digits, all held.
  EXPECT_EQ(Text(FormatFixed(18446744073709551615.0L, 0, 0)), "18446744073709551615");
  // 10^21 + 2^17 rounds to 21 digits at a carry: 1000000000000000131072 -> ...0013107|2.
  EXPECT_EQ(Text(FormatFixed(1e21L + 131072.0L, 0, 1)), "1000000000000000131070.0");
  // 2^-20 = 0.00000095367431640625 with 25 decimals.
  EXPECT_EQ(Text(FormatFixed(std::ldexp(1.0L, -20), 0, 25)), "0.0000009536743164062500000");
}

TEST(FormatFixedTest, WidthIsHonouredUpToTheLimit) {
  EXPECT_EQ(Text(FormatFixed(1.0L, 300, 1)), std::string(252, ' ') + "1.0");
  EXPECT_EQ(Text(FormatFixed(-1.0L, 255, 0)), std::string(253, ' ') + "-1");
}

TEST(FormatFixedTest, NonNumbersAreRightAligned) {
  const Real quietNan = Bits(false, 0x7FFF, 0xC000000000000000u);
  const Real signallingNan = Bits(true, 0x7FFF, 0x8000000000000001u);
  const Real pseudoInfinity = Bits(false, 0x7FFF, 0);
  const Real unnormal = Bits(false, 0x3FFF, 0x4000000000000000u);
  EXPECT_EQ(Text(FormatFixed(HUGE_VALL, 9, 3)), "     +Inf");
  EXPECT_EQ(Text(FormatFixed(-HUGE_VALL, 9, 3)), "     -Inf");
  EXPECT_EQ(Text(FormatFixed(-HUGE_VALL, 0, 3)), "-Inf");
  EXPECT_EQ(Text(FormatFixed(quietNan, 18, 3)), std::string(15, ' ') + "Nan");
  EXPECT_EQ(Text(FormatFixed(-quietNan, 9, 3)), "      Nan");
  EXPECT_EQ(Text(FormatFixed(pseudoInfinity, 0, 3)), "Nan");
  EXPECT_EQ(Text(FormatFixed(unnormal, 0, 3)), "Nan");
  // The reference the differential tests compare with writes them alike.
  EXPECT_EQ(Text(FormatFixedReference(HUGE_VALL, 0, 3)), "+Inf");
  EXPECT_EQ(Text(FormatFixedReference(-HUGE_VALL, 9, 3)), "     -Inf");
  EXPECT_EQ(Text(FormatFixedReference(pseudoInfinity, 4, 3)), " Nan");

  // Nothing of this raises a floating-point exception flag (the run checks them).
  std::feclearexcept(FE_ALL_EXCEPT);
  (void)FormatFixed(signallingNan, 9, 3);
  (void)FormatFixed(unnormal, 9, 3);
  (void)FormatFixed(LDBL_MAX, 9, 3);
  (void)FormatFixed(LDBL_TRUE_MIN, 9, 3);
  EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO), 0);
  EXPECT_EQ(Text(FormatFixed(signallingNan, 0, 3)), "Nan");
}

TEST(FormatFixedTest, TinyAndPseudoDenormalValuesAreZeroAtThreeDecimals) {
  EXPECT_EQ(Text(FormatFixed(LDBL_TRUE_MIN, 9, 3)), "    0.000");
  EXPECT_EQ(Text(FormatFixed(-LDBL_MIN, 9, 3)), "   -0.000");
  // The integer bit set with exponent 0 stands for 2^-16382, as a normal would.
  EXPECT_EQ(Text(FormatFixed(Bits(false, 0, 0x8000000000000000u), 0, 3)), "0.000");
}

struct IntegerCase {
  std::int64_t v;
  int w;
  const char* text;
};

TEST(FormatIntegerTest, WritesDigitsRightAligned) {
  const IntegerCase cases[] = {
      {7, 4, "   7"},
      {-3, 4, "  -3"},
      {12345, 4, "12345"},
      {0, 0, "0"},
      {0, 4, "   0"},
      {2020, 0, "2020"},
      {5, 0, "5"},
      {-2147483647 - 1, 0, "-2147483648"},
      {INT64_MIN, 0, "-9223372036854775808"},
      {INT64_MAX, 20, " 9223372036854775807"},
      {42, -3, "42"},
  };
  for (const IntegerCase& c : cases) EXPECT_EQ(Text(FormatInteger(c.v, c.w)), c.text) << c.v;
  EXPECT_EQ(Text(FormatInteger(1, 1000)), std::string(254, ' ') + "1");
}

// The first and the last value of every digit count, both signs: 10^8 is the
// first beyond the one-word digits of the node numbers and the date. The fixed
// form of the same values shares the count of their integer digits.
TEST(FormatIntegerTest, EveryDigitCountFromItsFirstValue) {
  for (int digits = 1; digits <= 19; ++digits) {
    SCOPED_TRACE(digits);
    std::int64_t first = 1;  // 10^(digits - 1)
    for (int i = 1; i < digits; ++i) first *= 10;
    const std::string firstText = "1" + std::string(static_cast<std::size_t>(digits - 1), '0');
    const std::string lastText = digits == 1 ? "0" : std::string(static_cast<std::size_t>(digits - 1), '9');
    EXPECT_EQ(Text(FormatInteger(first, 0)), firstText);
    EXPECT_EQ(Text(FormatInteger(first - 1, 0)), lastText);
    EXPECT_EQ(Text(FormatInteger(-first, 0)), "-" + firstText);
    EXPECT_EQ(Text(FormatInteger(1 - first, digits == 1 ? 0 : 21)),
              digits == 1 ? "0" : std::string(static_cast<std::size_t>(21 - digits), ' ') + "-" + lastText);
    EXPECT_EQ(Text(FormatInteger(first, 20)), std::string(static_cast<std::size_t>(20 - digits), ' ') + firstText);
    if (digits <= 18) {  // below 2^64: exact in Real
      EXPECT_EQ(Text(FormatFixed(static_cast<Real>(first), 0, 3)), firstText + ".000");
      EXPECT_EQ(Text(FormatFixed(static_cast<Real>(first - 1), 0, 3)), lastText + ".000");
    }
  }
}

TEST(AlignTextTest, PadsShortTextsAndKeepsLongOnesWhole) {
  EXPECT_EQ(Text(AlignText("ab", 5)), "   ab");
  EXPECT_EQ(Text(AlignText("abcdef", 3)), "abcdef");
  EXPECT_EQ(Text(AlignText("Mercoledi'", 0)), "Mercoledi'");
  EXPECT_EQ(Text(AlignText("", 2)), "  ");
  const std::string full(sizeof(FormattedText::chars), 'x');
  EXPECT_EQ(Text(AlignText(full, 9)), full);
  EXPECT_EXIT(AlignText(full + "x", 0), testing::ExitedWithCode(FaultExitStatus), "Range check error");
}

}  // namespace
