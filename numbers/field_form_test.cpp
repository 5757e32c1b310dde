// The report's field writers against their references: thousandths in a
// field (field_form.h) against the fixed form built on the library's digits,
// and the inline integer writer against the library's decimal form, at the
// edges of what each takes and on many values around them.
#include "numbers/field_form.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "numbers/digits_testing.h"
#include "numbers/format.h"
#include "numbers/format_testing.h"

namespace {

// Fewer random cases under the sanitizers, which make each many times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr int SanitizerSlowdown = 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int SanitizerSlowdown = 20;
#else
constexpr int SanitizerSlowdown = 1;
#endif
#else
constexpr int SanitizerSlowdown = 1;
#endif

// What the report's writer puts in its buffer: the text's bytes.
std::string Inline(Real x, int w) {
  char chars[sizeof(FormattedText::chars)];
  const Real stored = x;  // read where it stands, as a table entry is
  return std::string(chars, static_cast<std::size_t>(WriteFixedThousandths(stored, w, chars)));
}

// Both writers of thousandths against the reference, for one value and width.
void ExpectSameAsReference(Real x, int w) {
  const FormattedText want = FormatFixedReference(x, w, 3);
  ASSERT_EQ(Inline(x, w), want.View()) << DescribeBits(x) << " w=" << w;
  ASSERT_EQ(FormatFixed(x, w, 3).View(), want.View()) << DescribeBits(x) << " w=" << w;
}

// The widths around the two field layouts: one word of digits (9 up), two
// words (17 up), the widest field (32), and beyond (no field).
constexpr int Widths[] = {0, 8, 9, 10, 16, 17, 18, 19, 31, 32, 33};

TEST(ThousandthsFieldTest, WritesTheReportsFields) {
  const FixedCase cases[] = {
      {2.5L, 9, 3, "    2.500"},
      {-13.75L, 9, 3, "  -13.750"},
      {0.0L, 9, 3, "    0.000"},
      {-0.0L, 18, 3, "            -0.000"},
      {0.0625L, 9, 3, "    0.063"},                // a half away from zero
      {-0.0625L, 9, 3, "   -0.063"},               // the sign in the word's last leading place
      {99999.75L, 9, 3, "99999.750"},              // no leading place left
      {-9999.75L, 9, 3, "-9999.750"},              // the sign in the word's first place
      {-99999.75L, 9, 3, "-99999.750"},            // longer than the field: whole
      {100000.0L, 9, 3, "100000.000"},             // 10^8 thousandths: longer than the field
      {99999999.5L, 18, 3, "      99999999.500"},  // two words
      {1234567890123.25L, 18, 3, " 1234567890123.250"},
      {-1234567890123.25L, 18, 3, "-1234567890123.250"},  // the sign before the two words
      {-0.5L, 32, 3, "                          -0.500"},
      {1e13L, 18, 3, "10000000000000.000"},  // 10^16 thousandths: beyond the two words
      {0x1p-11L, 9, 3, "    0.000"},         // the smallest magnitude with a product
      {0x1p-12L, 9, 3, "    0.000"},         // below it: 0 at once
      {-0x1p-12L, 9, 3, "   -0.000"},
  };
  for (const FixedCase& c : cases) {
    EXPECT_EQ(Inline(c.x, c.w), c.text) << DescribeBits(c.x) << " w=" << c.w;
    EXPECT_EQ(FormatFixed(c.x, c.w, c.d).View(), c.text) << DescribeBits(c.x) << " w=" << c.w;
  }
}

// Nine neighbours of each edge of the layouts (both signs, every width): the
// powers of ten of the integer part, the ends of one and of two words, the
// carry of 0.9995 into the integer part, the band around a half where the
// cut form does not decide, and the magnitudes where its product starts.
TEST(ThousandthsFieldTest, AgreesWithTheReferenceAtTheEdgesOfTheLayouts) {
  std::vector<Real> centres = {0.0L, 0x1p-11L, 0x1p-12L, 0x1p-10L, 0.0005L, 0x1p48L, 0x1p49L, 0x1p43L};
  for (int k = 0; k <= 14; ++k) {
    const Real ten = std::pow(10.0L, static_cast<Real>(k));
    for (const Real fraction : {0.0L, 0.0005L, 0.4975L, 0.4985L, 0.5L, 0.5005L, 0.9995L})
      centres.push_back(ten - 1 + fraction);
    centres.push_back(ten);
  }
  for (const Real centre : centres) {
    Real x = centre;
    for (int step = 0; step < 4; ++step) x = std::nextafter(x, -HUGE_VALL);
    for (int step = 0; step < 9; ++step, x = std::nextafter(x, HUGE_VALL)) {
      for (const int w : Widths) {
        ExpectSameAsReference(x, w);
        ExpectSameAsReference(-x, w);
      }
    }
  }
}

// Values as the report holds them (coordinates and loads as read, forces
// rounded to thousandths, of every magnitude the fields take), and any
// pattern of 80 bits, in every width.
TEST(ThousandthsFieldTest, AgreesWithTheReferenceOnManyValues) {
  constexpr int Cases = 1000000 / SanitizerSlowdown;
  std::mt19937_64 random(26);
  for (int i = 0; i < Cases; ++i) {
    Real x;
    switch (i % 3) {
      case 0: {  // n thousandths, n of 1 to 17 digits
        const int digits = 1 + static_cast<int>(random() % 17);
        const std::uint64_t n = random() % static_cast<std::uint64_t>(std::pow(10.0L, digits));
        x = static_cast<Real>(n) / 1000;
        break;
      }
      case 1:  // n * 0.001, as the rounding to thousandths makes it
        x = static_cast<Real>(random() >> (random() % 64)) * 0.001L;
        break;
      default:
        x = EncodeReal(RealBits{false, static_cast<int>(16383 - 20 + random() % 80), random() | (1ull << 63)});
        break;
    }
    if ((random() & 1) != 0) x = -x;
    const int w = Widths[random() % (sizeof Widths / sizeof Widths[0])];
    ExpectSameAsReference(x, w);
  }
}

// A whole number of thousandths n written as the Real n * 0.001 is: every n
// around the powers of ten and of two (up to 2^52, the last it takes, and
// beyond), zero, and many n of every length, in every width.
TEST(ThousandthsFieldTest, AWholeNumberOfThousandthsIsWrittenAsItsReal) {
  auto expectSame = [](Real n, int w) {
    const Real x = n * 0.001L;
    char chars[sizeof(FormattedText::chars)];
    const FormattedText want = FormatFixedReference(x, w, 3);
    if (WriteWholeThousandthsField(n, w, chars)) {
      ASSERT_EQ(std::string(chars, static_cast<std::size_t>(w)), want.View()) << DescribeBits(n) << " w=" << w;
    } else {
      // Left to the writers of the Real: a text longer than the field, a
      // width outside 9 to 32, n of 2^52 and more, or of 10^8 and more in a
      // field of one word of digits.
      const int digits = static_cast<int>(std::string(FormatFixedReference(x, 0, 3).View()).size());
      ASSERT_TRUE(w < 9 || w > 32 || digits > w || std::fabs(n) >= 0x1p52L || (w < 17 && std::fabs(n) >= 1e8L))
          << DescribeBits(n) << " w=" << w;
    }
  };
  std::vector<Real> values = {0.0L, 1.0L, 999.0L, 1000.0L, 0x1p52L - 1, 0x1p52L, 0x1p53L};
  for (int k = 0; k <= 17; ++k) {
    const Real ten = std::pow(10.0L, static_cast<Real>(k));
    for (const Real d : {-2.0L, -1.0L, 0.0L, 1.0L}) values.push_back(ten + d);
  }
  for (int b = 0; b <= 53; ++b) {
    for (const Real d : {-1.0L, 0.0L, 1.0L}) values.push_back(std::ldexp(1.0L, b) + d);
  }
  std::mt19937_64 random(52);
  for (int i = 0; i < 30000 / SanitizerSlowdown; ++i)
    values.push_back(static_cast<Real>(random() >> (11 + random() % 53)));
  for (const Real n : values) {
    for (const int w : Widths) {
      expectSame(n, w);
      expectSame(-n, w);
    }
  }
}

// The inline integer writer (0 to 9999 in widths up to 32) and the wide one
// behind it, against the library's decimal form right-aligned in w.
TEST(FormatIntegerTest, AgreesWithTheLibrarysDecimalForm) {
  auto expectSame = [](std::int64_t v, int w) {
    char want[600];
    std::snprintf(want, sizeof want, "%*" PRId64, w < 0 ? 0 : (w > MaxFieldWidth ? MaxFieldWidth : w), v);
    char chars[sizeof(FormattedText::chars)];
    const int length = WriteIntegerText(v, w, chars);
    ASSERT_EQ(std::string(chars, static_cast<std::size_t>(length)), want) << v << " w=" << w;
  };
  for (std::int64_t v = -10001; v <= 100001; ++v) {
    for (const int w : {0, 1, 3, 4, 5, 32, 33}) expectSame(v, w);
  }
  std::mt19937_64 random(4);
  for (int i = 0; i < 100000; ++i) {
    const std::int64_t v = static_cast<std::int64_t>(random()) >> (random() % 64);
    expectSame(v, static_cast<int>(random() % 40) - 2);
  }
  expectSame(INT64_MIN, 0);
  expectSame(INT64_MAX, 25);
}

}  // namespace
