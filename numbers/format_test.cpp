#include "numbers/format.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/shutdown.h"
#include "numbers/digits_testing.h"
#include "numbers/format_testing.h"

namespace {

std::string Text(const FormattedText& t) { return std::string(t.View()); }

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

std::string HeldText(const DigitString& s) {
  std::string t;
  for (int i = 0; i < s.count; ++i) t += static_cast<char>('0' + s.digits[i]);
  return t;
}

Real Bits(bool negative, int biasedExponent, std::uint64_t significand) {
  return EncodeReal(RealBits{negative, biasedExponent, significand});
}

struct FixedCase {
  Real x;
  int w;
  int d;
  const char* text;
};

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

// Up to 3 decimals, a value below 2^49 is rounded from its exact product by
// 10^d unless the fraction of that product lies near a half (from 0.4975 up
// to 0.5005): there the held digits decide. Around both ends of that band,
// and around the ends of the range the product covers, the text is the one
// built on the library's digits.
TEST(FormatFixedTest, TheCutFormAgreesAtTheEdgesOfWhatItDecides) {
  std::vector<Real> values;
  auto around = [&values](Real centre) {
    Real x = centre;
    for (int step = 0; step < 4; ++step) x = std::nextafter(x, -HUGE_VALL);
    for (int step = 0; step < 9; ++step, x = std::nextafter(x, HUGE_VALL)) {
      values.push_back(x);
      values.push_back(-x);
    }
  };
  for (const Real whole : {0.0L, 1.0L, 7.0L, 999.0L, 123456.0L, 0x1p40L, 0x1p48L, 0x1p52L, 1e16L, 1e17L}) {
    for (int d = 0; d <= 3; ++d) {
      const Real scale = std::pow(10.0L, static_cast<Real>(d));
      for (const Real fraction :
           {0.0L, 0.4974L, 0.4975L, 0.4976L, 0.498L, 0.4999L, 0.5L, 0.5004L, 0.5005L, 0.5006L, 0.9995L, 0.9999L}) {
        around((whole + fraction) / scale);
      }
    }
  }
  // 2^49 (the first magnitude left to the other paths), and the magnitudes
  // where the product's fraction starts and stops being computed.
  for (const Real edge : {0x1p49L, 0x1p-12L, 0x1p-13L, 0x1p-14L, 0.0005L, 0.005L, 0.05L, 0.5L}) around(edge);
  for (const Real x : values) {
    for (int d = 0; d <= 4; ++d) {
      ASSERT_EQ(Text(FormatFixed(x, 9, d)), Text(FormatFixedReference(x, 9, d)))
          << static_cast<double>(x) << " d=" << d;
    }
  }
}

// Tiny values with more than 14 decimals. From 1e-7 to 1e-6: dyadic fractions
// whose whole decimal expansion is held (at most 21 digits), rounded at every
// place of it; at 20 decimals they keep 14 digits, as many as 10^11 keeps at 3
// decimals, and the unit of their last decimal, 10^-20, is the first whose
// inverse no longer fits in 64 bits. Near 10^-32: 31 or 32 zeros before the
// first digit, 32 decimals and more.
TEST(FormatFixedTest, TinyValuesWithMoreThanFourteenDecimals) {
  const Real twoToMinus23 = std::ldexp(1.0L, -23);                // 0.00000011920928955078125
  const Real twoToMinus20 = std::ldexp(1.0L, -20);                // 0.00000095367431640625
  const Real threeTimesTwoToMinus24 = 3 * std::ldexp(1.0L, -24);  // 0.000000178813934326171875
  const Real twoToMinus24 = std::ldexp(1.0L, -24);                // 0.000000059604644775390625
  const Real twoToMinus104 = std::ldexp(1.0L, -104);
  const Real twoToMinus107 = std::ldexp(1.0L, -107);
  const FixedCase cases[] = {
      {twoToMinus23, 0, 15, "0.000000119209290"},
      {twoToMinus23, 0, 16, "0.0000001192092896"},
      {twoToMinus23, 0, 17, "0.00000011920928955"},
      {twoToMinus23, 0, 18, "0.000000119209289551"},
      {twoToMinus23, 0, 19, "0.0000001192092895508"},
      {twoToMinus23, 0, 20, "0.00000011920928955078"},
      {twoToMinus23, 0, 21, "0.000000119209289550781"},
      {twoToMinus23, 0, 22, "0.0000001192092895507813"},
      {twoToMinus23, 30, 25, "   0.0000001192092895507812500"},
      {-twoToMinus20, 0, 15, "-0.000000953674316"},
      {-twoToMinus20, 0, 19, "-0.0000009536743164063"},
      {-twoToMinus20, 25, 20, "  -0.00000095367431640625"},
      {-twoToMinus20, 0, 21, "-0.000000953674316406250"},
      {threeTimesTwoToMinus24, 0, 17, "0.00000017881393433"},
      {threeTimesTwoToMinus24, 0, 20, "0.00000017881393432617"},
      {threeTimesTwoToMinus24, 0, 22, "0.0000001788139343261719"},
      {twoToMinus24, 0, 16, "0.0000000596046448"},
      {twoToMinus24, 0, 20, "0.00000005960464477539"},
      // Near 10^-32, with the held digits rounded to 21 (2^-104 =
      // 0.493038065763132378382... x 10^-31, 2^-107 = 0.616297582203915472978... x 10^-32):
      // 32 zeros or more before the first digit, or more than 32 decimals.
      {twoToMinus104, 0, 32, "0.00000000000000000000000000000005"},
      {twoToMinus104, 0, 33, "0.000000000000000000000000000000049"},
      {twoToMinus104, 0, 40, "0.0000000000000000000000000000000493038066"},
      {twoToMinus107, 0, 31, "0.0000000000000000000000000000000"},  // all dropped
      {twoToMinus107, 0, 32, "0.00000000000000000000000000000001"},
      {twoToMinus107, 0, 35, "0.00000000000000000000000000000000616"},
      {-twoToMinus107, 0, 40, "-0.0000000000000000000000000000000061629758"},
  };
  for (const FixedCase& c : cases) {
    EXPECT_EQ(Text(FormatFixed(c.x, c.w, c.d)), c.text) << "d=" << c.d;
    EXPECT_EQ(Text(FormatFixedReference(c.x, c.w, c.d)), c.text) << "d=" << c.d;
  }
}

TEST(FormatFixedTest, FallsBackToScientificBeyond255Characters) {
  // 2^833 has 251 integer digits: 251 + 4 = 255 characters still fit.
  const Real big = std::ldexp(1.0L, 833);
  EXPECT_EQ(Text(FormatFixed(big, 9, 3)), "572778078369499224088" + std::string(230, '0') + ".000");
  // The sign makes it 256: scientific.
  EXPECT_EQ(Text(FormatFixed(-big, 0, 3)), "-5.72778078369499224088E+250");
  EXPECT_EQ(Text(FormatFixed(big, 0, 4)), "5.72778078369499224088E+250");

  const FixedCase cases[] = {
      {LDBL_MAX, 0, 3, "1.18973149535723176502E+4932"},
      {-LDBL_MAX, 32, 3, "   -1.18973149535723176502E+4932"},
      {std::ldexp(1.0L, 1000), 0, 3, "1.07150860718626732095E+301"},
      {1.0L, 0, 254, "1.0E+0"},  // 256 characters in fixed form
      {-0.0L, 9, 300, "  -0.0E+0"},
      {0.0L, 0, 300, "0.0E+0"},
      {0.1L, 0, 1000, "1.00000000000000000001E-1"},
      {LDBL_TRUE_MIN, 0, 300, "3.64519953188247460253E-4951"},
  };
  for (const FixedCase& c : cases) EXPECT_EQ(Text(FormatFixed(c.x, c.w, c.d)), c.text) << c.text;
  // d = 253 still fits for a positive value below 10.
  EXPECT_EQ(Text(FormatFixed(1.0L, 0, 253)), "1." + std::string(253, '0'));
  EXPECT_EQ(Text(FormatFixed(-1.0L, 0, 253)), "-1.0E+0");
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
    EXPECT_EQ(Text(FormatDigitString(Held(c.digits, 1), 0, 3)), c.text) << c.digits;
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

TEST(WeekdayNameTest, NamesTheDaysAndChecksTheIndex) {
  EXPECT_EQ(WeekdayName(0), "Domenica");
  EXPECT_EQ(WeekdayName(1), "Lunedi'");
  EXPECT_EQ(WeekdayName(3), "Mercoledi'");
  EXPECT_EQ(WeekdayName(6), "Sabato");
  EXPECT_EXIT(WeekdayName(7), testing::ExitedWithCode(FaultExitStatus), "201 \\(Range check error\\)");
  EXPECT_EXIT(WeekdayName(-1), testing::ExitedWithCode(FaultExitStatus), "Range check error");
}

}  // namespace
