// ExactDigits and FormatFixed checked against the C library's conversion on
// many values: random 80-bit patterns over the whole exponent range, realistic
// report values, values next to 3- and 4-decimal numbers, exact halves at the
// 22nd digit.
//
// The number of cases is 10^6 (fewer in a sanitizer build). A longer run:
//   CALBONE_DIFFERENTIAL_CASES=100000000 build/release/numbers/numbers_tests --gtest_filter='DigitsDifferential*'
// CALBONE_DIFFERENTIAL_SEED picks another sequence.
#include "numbers/digits.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "numbers/digits_short.h"
#include "numbers/digits_testing.h"
#include "numbers/format.h"
#include "numbers/format_testing.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr long long DefaultCases = 100000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long long DefaultCases = 100000;
#else
constexpr long long DefaultCases = 1000000;
#endif
#else
constexpr long long DefaultCases = 1000000;
#endif

long long EnvNumber(const char* name, long long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoll(text, nullptr, 10);
}

std::string Show(const DigitString& s) {
  std::string t = s.negative ? "-0." : "0.";
  for (int i = 0; i < s.count; ++i) t += static_cast<char>('0' + s.digits[i]);
  return t + "e" + std::to_string(s.exponent);
}

bool Same(const DigitString& a, const DigitString& b) {
  return a.negative == b.negative && a.count == b.count && a.exponent == b.exponent &&
         std::memcmp(a.digits, b.digits, static_cast<std::size_t>(a.count)) == 0;
}

enum CaseKind : int { AnyPattern, Realistic, NearDecimal, NearDroppedFour, HalfAt22, KindCount };

struct Generator {
  std::mt19937_64 random;
  std::uint64_t Next() { return random(); }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }

  Real Make(CaseKind kind) {
    const bool negative = (Next() & 1) != 0;
    switch (kind) {
      case AnyPattern: {
        // Every biased exponent; a significand with the integer bit as a
        // valid value has it, now and then without (refused encodings).
        const int exponent = Below(0x7FFF + 1);
        std::uint64_t significand = Next() >> Below(64);
        if (exponent != 0 && Below(64) != 0) significand |= 0x8000000000000000u;
        return EncodeReal(RealBits{negative, exponent, significand});
      }
      case Realistic: {
        // |x| from 1e-3 to 1e7: binary exponents -10 to 23, any significand.
        const int exponent = 16383 - 10 + Below(34);
        return EncodeReal(RealBits{negative, exponent, Next() | 0x8000000000000000u});
      }
      case NearDecimal: {
        // The Real nearest to a decimal with 3 or 4 decimals (or 1 to 6), some
        // of them ending in 5; the magnitudes up to 10^9.
        const int decimals = Below(4) == 0 ? 1 + Below(6) : 3 + Below(2);
        std::int64_t scaled = static_cast<std::int64_t>(Next() % 1000000000000u);
        scaled = scaled / static_cast<std::int64_t>(std::pow(10.0, Below(10)));
        if (Below(2) == 0) scaled = scaled - scaled % 10 + 5;
        Real x = static_cast<Real>(scaled);
        for (int i = 0; i < decimals; ++i) x = x / 10;  // not exact: a near value
        if (Below(4) == 0) x = static_cast<Real>(scaled) / std::pow(10.0L, static_cast<Real>(decimals));
        return negative ? -x : x;
      }
      case NearDroppedFour: {
        // The Real nearest to a decimal whose digits after the 3rd decimal are
        // a 4, some 9s and an 8 or a 9 (sometimes a last digit more): the
        // held strings that the dropped-4 rule is about, with or without a
        // carry at the 21st digit leaving trailing zeros.
        char text[64];
        int length = std::snprintf(text, sizeof text, "%s%llu.%03d4", negative ? "-" : "",
                                   static_cast<unsigned long long>(Next() % 100000000u >> Below(27)), Below(1000));
        const int nines = Below(18);
        for (int i = 0; i < nines && length < 60; ++i) text[length++] = '9';
        if (Below(3) != 0) text[length++] = static_cast<char>('8' + Below(2));
        if (Below(2) != 0) text[length++] = static_cast<char>('0' + Below(10));
        text[length] = '\0';
        return std::strtold(text, nullptr);
      }
      case HalfAt22:
      default: {
        // k * 2^-j with k * 5^j of exactly 22 digits and k odd: the 22nd digit
        // is a 5 and nothing follows it.
        const int j = 3 + Below(29);  // 5^j from 125 to 5^31
        long double low = std::pow(10.0L, 21.0L) / std::pow(5.0L, static_cast<long double>(j));
        long double high = low * 10;
        if (high > 1.8e19L) high = 1.8e19L;
        if (low < 1) low = 1;
        const std::uint64_t span = static_cast<std::uint64_t>(high - low);
        std::uint64_t k = static_cast<std::uint64_t>(low) + 1 + (span > 2 ? Next() % (span - 2) : 0);
        k = k | 1;
        const Real x = std::ldexp(static_cast<Real>(k), -j);
        return negative ? -x : x;
      }
    }
  }
};

TEST(DigitsDifferential, ExactDigitsAndFixedFormsMatchTheReference) {
  const long long cases = EnvNumber("CALBONE_DIFFERENTIAL_CASES", DefaultCases);
  Generator generator{std::mt19937_64(static_cast<std::uint64_t>(EnvNumber("CALBONE_DIFFERENTIAL_SEED", 1977)))};
  int failures = 0;
  long long shortPath = 0;
  for (long long i = 0; i < cases && failures < 10; ++i) {
    const CaseKind kind = static_cast<CaseKind>(i % KindCount);
    const Real x = generator.Make(kind);
    const bool finite = ClassifyReal(x) == RealFinite;
    if (finite) {
      const DigitString expected = ReferenceDigits(x);
      const DigitString fast = ExactDigits(x);
      if (!Same(fast, expected)) {
        ADD_FAILURE() << "ExactDigits " << DescribeBits(x) << ": " << Show(fast) << " expected " << Show(expected);
        ++failures;
      }
      // The multi-word path on every fourth value it would not take anyway.
      HeldInteger held;
      const bool isShort = ShortHeldInteger(DecodeReal(x), held);
      shortPath += isShort ? 1 : 0;
      if (!isShort || (i / KindCount) % 4 == 0) {
        const DigitString wide = ExactDigitsMultiWord(x);
        if (!Same(wide, expected)) {
          ADD_FAILURE() << "ExactDigitsMultiWord " << DescribeBits(x) << ": " << Show(wide) << " expected "
                        << Show(expected);
          ++failures;
        }
      }
    }
    // Mostly the report's 3 decimals; every eighth case another d up to 24.
    const int d = kind != NearDroppedFour && (i / KindCount) % 8 == 0 ? generator.Below(25) : 3;
    const int w = (i & 1) != 0 ? 9 : 18;
    const FormattedText got = FormatFixed(x, w, d);
    const FormattedText want = FormatFixedReference(x, w, d);
    if (got.View() != want.View()) {
      ADD_FAILURE() << "FormatFixed " << DescribeBits(x) << " w=" << w << " d=" << d << ": \"" << got.View()
                    << "\" expected \"" << want.View() << "\"";
      ++failures;
    }
  }
  std::printf("%lld cases, %lld on the short path\n", cases, shortPath);
}

// Every binade of the short path, at its ends and around its power of ten:
// where the decimal exponent changes.
TEST(DigitsDifferential, DecimalExponentBoundaries) {
  for (int e = -12; e <= 24; ++e) {
    const Real ten = std::pow(10.0L, static_cast<Real>(e));
    Real x = ten;
    for (int step = 0; step < 4; ++step) x = std::nextafter(x, 0.0L);
    for (int step = 0; step < 9; ++step, x = std::nextafter(x, HUGE_VALL)) {
      for (const Real v : {x, -x}) {
        EXPECT_TRUE(Same(ExactDigits(v), ReferenceDigits(v))) << DescribeBits(v);
        EXPECT_TRUE(Same(ExactDigitsMultiWord(v), ReferenceDigits(v))) << DescribeBits(v);
        for (int d = 0; d <= 6; ++d) EXPECT_EQ(FormatFixed(v, 9, d).View(), FormatFixedReference(v, 9, d).View());
      }
    }
  }
  for (int b = -40; b <= 90; ++b) {
    for (const std::uint64_t significand : {0x8000000000000000u, 0xFFFFFFFFFFFFFFFFu, 0xCCCCCCCCCCCCCCCDu}) {
      const Real v = EncodeReal(RealBits{false, 16383 + b, significand});
      EXPECT_TRUE(Same(ExactDigits(v), ReferenceDigits(v))) << DescribeBits(v);
      EXPECT_EQ(FormatFixed(v, 9, 3).View(), FormatFixedReference(v, 9, 3).View()) << DescribeBits(v);
    }
  }
}

// Subnormals, pseudo-denormals and the ends of the range.
TEST(DigitsDifferential, ExtremesOfTheRange) {
  const RealBits patterns[] = {
      {false, 0, 1},
      {false, 0, 0x7FFFFFFFFFFFFFFFu},
      {false, 0, 0x8000000000000000u},  // pseudo-denormal: 2^-16382
      {true, 0, 0xFFFFFFFFFFFFFFFFu},
      {false, 1, 0x8000000000000000u},
      {false, 0x7FFE, 0xFFFFFFFFFFFFFFFFu},
      {true, 0x7FFE, 0x8000000000000000u},
      {false, 16383 + 69, 0xFFFFFFFFFFFFFFFFu},
      {false, 16383 + 70, 0x8000000000000000u},
  };
  for (const RealBits& p : patterns) {
    const Real v = EncodeReal(p);
    EXPECT_TRUE(Same(ExactDigits(v), ReferenceDigits(v))) << DescribeBits(v) << " " << Show(ExactDigits(v));
    for (const int d : {0, 3, 30, 300})
      EXPECT_EQ(FormatFixed(v, 9, d).View(), FormatFixedReference(v, 9, d).View()) << DescribeBits(v);
  }
}

}  // namespace

namespace {

// Dyadic values with short expansions around x.xxx5, x.xx5, ...: held strings
// ending early, many of them with a dropped 4 and few digits after it.
TEST(DigitsDifferential, ShortExpansionsAroundAHalf) {
  for (int j = 1; j <= 30; ++j) {
    for (const Real centre : {1.0005L, 2.0045L, 0.0015L, 123.4565L, 7.5L}) {
      const Real middle = std::ldexp(centre, j);
      for (int step = -300; step <= 300; ++step) {
        const Real v = std::ldexp(std::nearbyint(middle) + static_cast<Real>(step), -j);
        for (int d = 0; d <= 5; ++d) {
          ASSERT_EQ(FormatFixed(v, 9, d).View(), FormatFixedReference(v, 9, d).View()) << DescribeBits(v) << " d=" << d;
          ASSERT_EQ(FormatFixed(-v, 0, d).View(), FormatFixedReference(-v, 0, d).View())
              << DescribeBits(v) << " d=" << d;
        }
      }
    }
  }
}

}  // namespace
