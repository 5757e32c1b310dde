// Tests of the number token conversions: the token grammar of the Real read
// (the Integer read's table is integer_token_test.cpp's), rounding to the
// nearest Real, hard cases proven by exact arithmetic, and differential
// tests: the fast conversion (convert_fast.h, plain_decimal.h) must give the
// very bits of the reference conversion (convert_reference.cpp) on every
// token, and both must round exact ties between two Reals to the even one.
//
// The number of random tokens is CALBONE_DIFFERENTIAL_CASES when set (the
// long run: CALBONE_DIFFERENTIAL_CASES=100000000 numbers_tests
// --gtest_filter='RealDifferential.*'), else one million (fewer under the
// sanitizers).

#include "numbers/convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numbers/convert_fast.h"
#include "numbers/convert_testing.h"
#include "numbers/plain_decimal.h"
#include "testsupport/exact.h"

namespace {

using exact::Natural;

bool SameReal(Real a, Real b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, 10) == 0;
}

constexpr Real Inf = std::numeric_limits<Real>::infinity();

// ---------------------------------------------------------------------------
// Tokens.

struct RealCase {
  const char* token;
  bool valid;
  Real value;
};

TEST(ConvertRealToken, TokenTable) {
  const RealCase cases[] = {
      {"4", true, 4.0L},
      {"4;", false, 0},
      {"1,5", false, 0},
      {"1.5", true, 1.5L},
      {"2.0.1", false, 0},
      {"1e3", true, 1000.0L},
      {"-.5", true, -0.5L},
      {"+2.", true, 2.0L},
      {".", true, 0.0L},
      {"1E+", true, 1.0L},
      {"1E", false, 0},
      {"E5", true, 0.0L},
      {"inf", true, Inf},
      {"$1A", false, 0},
      {"-0x10", false, 0},
      {"$FFFFFFFF", false, 0},
      {"2147483648", true, 2147483648.0L},
      {"-2147483648", true, -2147483648.0L},
      // Signs, zero and the special words.
      {"-0", true, -0.0L},
      {"-.", true, -0.0L},
      {"+.", true, 0.0L},
      {"-E5", true, -0.0L},
      {"E+", true, 0.0L},
      {"E", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"-inf", true, -Inf},
      {"+INF", true, Inf},
      {"iNf", true, Inf},
      {"infinity", false, 0},
      {"in", false, 0},
      {"nan", true, std::numeric_limits<Real>::quiet_NaN()},
      {"-NaN", true, std::numeric_limits<Real>::quiet_NaN()},
      {"nan(1)", false, 0},
      // Forms a C library would take and the grammar does not.
      {"0x1p3", false, 0},
      {"0x10", false, 0},
      {" 1", false, 0},
      {"1d5", false, 0},
      // Exponents.
      {"1e+5", true, 100000.0L},
      {"1E-", true, 1.0L},
      {"25E-2", true, 0.25L},
      {".5e1", true, 5.0L},
      {"5.e-1", true, 0.5L},
      {"1e5x", false, 0},
      {"1e5e5", false, 0},
      {"1E+-3", false, 0},
      {"1e5.0", false, 0},
      {"1..5", false, 0},
      {"1.5.", false, 0},
      {"--1", false, 0},
      {"1e0000000000000000000000003", true, 1000.0L},
      {"1e-99999999999999999999", true, 0.0L},
      {"-1e-99999999999999999999", true, -0.0L},
      {"1e99999999999999999999", true, Inf},
      {"-1e4933", true, -Inf},
      {"0e99999999999999", true, 0.0L},
      {"0.000e-999999", true, 0.0L},
      {"1.2e4932", true, Inf},
      {"", false, 0},
  };
  for (const RealCase& c : cases) {
    Real value = 12345.0L;
    EXPECT_EQ(ConvertRealToken(c.token, &value), c.valid) << c.token;
    if (c.valid) {
      EXPECT_TRUE(SameReal(value, c.value)) << c.token << " gave " << value;
    }
    Real reference = 12345.0L;
    EXPECT_EQ(ConvertRealTokenReference(c.token, &reference), c.valid) << c.token;
    if (c.valid) {
      EXPECT_TRUE(SameReal(reference, c.value)) << c.token << " gave " << reference;
    }
  }
}

// Each token must round to the nearest Real, ties to the even significand.
// The expected values follow from exact arithmetic on the decimal digits.
TEST(ConvertRealToken, RoundsToNearest) {
  const Real twoTo64 = std::ldexp(1.0L, 64);
  const Real twoTo65 = std::ldexp(1.0L, 65);
  const Real smallest = std::ldexp(1.0L, -16445);  // the smallest subnormal
  const RealCase cases[] = {
      // 0.1 * 2^67 = 14757395258967641292.8 rounds up to 0xCCCCCCCCCCCCCCCD.
      {"0.1", true, std::ldexp(static_cast<Real>(0xCCCCCCCCCCCCCCCDull), -67)},
      // 2^64 + 1 lies halfway between 2^64 and 2^64 + 2: the even one is 2^64.
      {"18446744073709551617", true, twoTo64},
      // 2^64 + 3 lies halfway between 2^64 + 2 and 2^64 + 4: the even one is 2^64 + 4.
      {"18446744073709551619", true, twoTo64 + 4.0L},
      // Just above the tie it rounds up.
      {"18446744073709551617.000000000000000000000000000001", true, twoTo64 + 2.0L},
      // 2^65 + 18, halfway between 2^65 + 16 (even) and 2^65 + 20, from 19 digits.
      {"3689348814741910325e1", true, twoTo65 + 16.0L},
      {"36893488147419103250", true, twoTo65 + 16.0L},
      // 2^65 + 22, halfway between 2^65 + 20 and 2^65 + 24 (even).
      {"36893488147419103254", true, twoTo65 + 24.0L},
      // Around half the smallest subnormal, 1.82259976594123730126...e-4951.
      {"1.8225997659412373012e-4951", true, 0.0L},
      {"1.8225997659412373013e-4951", true, smallest},
      {"-1.8225997659412373013e-4951", true, -smallest},
      {"3.6451995318824746025e-4951", true, smallest},
      // The largest Real, (2^64 - 1) * 2^16320, is about 1.18973149535723176502e4932.
      {"1.18973149535723176502e4932", true, std::numeric_limits<Real>::max()},
      {"1.18973149535723176509e4932", true, Inf},
  };
  for (const RealCase& c : cases) {
    Real value = 0;
    ASSERT_TRUE(ConvertRealToken(c.token, &value)) << c.token;
    EXPECT_TRUE(SameReal(value, c.value)) << c.token << " gave " << value;
    Real reference = 0;
    ASSERT_TRUE(ConvertRealTokenReference(c.token, &reference)) << c.token;
    EXPECT_TRUE(SameReal(reference, c.value)) << c.token << " gave " << reference;
  }
}

TEST(ConvertRealToken, TokensOfFullLength) {
  // 255 characters: all digits count, whatever their number.
  Real value = 0;
  const std::string ones = "1." + std::string(253, '0');
  ASSERT_TRUE(ConvertRealToken(ones, &value));
  EXPECT_EQ(value, 1.0L);
  const std::string big = std::string(255, '9');  // 10^255 - 1 rounds to the Real nearest 10^255
  Real reference = 0;
  ASSERT_TRUE(ConvertRealToken(big, &value));
  ASSERT_TRUE(ConvertRealTokenReference("1e255", &reference));
  EXPECT_TRUE(SameReal(value, reference));
  EXPECT_FALSE(ConvertRealToken(std::string(256, '1'), &value));
  std::int32_t integer = 0;
  EXPECT_FALSE(ConvertIntegerToken(std::string(256, '0'), &integer));
}

// ---------------------------------------------------------------------------
// Hard cases, checked by exact arithmetic.

// 5^n, kept once computed.
const Natural& PowerOfFive(int n) {
  static std::vector<Natural> powers{exact::MakeNatural(1)};
  while (static_cast<int>(powers.size()) <= n) powers.push_back(exact::Multiply(powers.back(), exact::MakeNatural(5)));
  return powers[static_cast<std::size_t>(n)];
}

// The sign of w * 10^q - m * 2^f, exactly.
int CompareDecimalWithDyadic(std::uint64_t w, int q, unsigned __int128 m, int f) {
  // w * 5^q * 2^q against m * 2^f, or w * 2^q against m * 5^-q * 2^f.
  using exact::Compare, exact::ShiftLeft;
  Natural left = exact::MakeNatural(w), right = exact::MakeNatural128(m);
  if (q >= 0)
    left = exact::Multiply(left, PowerOfFive(q));
  else
    right = exact::Multiply(right, PowerOfFive(-q));
  return q >= f ? Compare(ShiftLeft(left, static_cast<std::size_t>(q - f)), right)
                : Compare(left, ShiftLeft(right, static_cast<std::size_t>(f - q)));
}

// True when r is the Real nearest to w * 10^q (w > 0, no exact tie): the value
// lies strictly between the midpoints from r to its two neighbours. r = s * 2^e
// with the 64-bit significand s as stored (below 2^63 for a subnormal).
bool IsNearestReal(std::uint64_t w, int q, Real r) {
  constexpr int LeastExponent = -16445;  // of the smallest subnormal, 2^-16445
  const unsigned __int128 one = 1;
  if (r == 0) return CompareDecimalWithDyadic(w, q, 1, LeastExponent - 1) < 0;
  if (std::isinf(r)) {  // at or above the midpoint from the largest Real to 2^16384
    return CompareDecimalWithDyadic(w, q, (one << 65) - 1, 16384 - 65) >= 0;
  }
  unsigned char bytes[sizeof(Real)] = {};
  std::memcpy(bytes, &r, 10);
  std::uint64_t s;
  std::memcpy(&s, bytes, 8);
  const int field = bytes[8] | (bytes[9] & 0x7F) << 8;
  const int e = (field == 0 ? 1 : field) - 16383 - 63;
  // The lower neighbour is half as far off at the foot of a binade.
  const bool foot = s == 0x8000000000000000ull && field > 1;
  const bool aboveLower = foot ? CompareDecimalWithDyadic(w, q, 4 * static_cast<unsigned __int128>(s) - 1, e - 2) > 0
                               : CompareDecimalWithDyadic(w, q, 2 * static_cast<unsigned __int128>(s) - 1, e - 1) > 0;
  return aboveLower && CompareDecimalWithDyadic(w, q, 2 * static_cast<unsigned __int128>(s) + 1, e - 1) < 0;
}

// Values W * 10^Q just below a power of two 2^K, above the midpoint from
// (2^64 - 1) * 2^(K-64) to 2^K: the nearest Real is 2^K, reached by rounding
// the significand up out of 64 bits. Found by a search over Q and K (W = the
// least integer above the midpoint over 10^Q, of at most 19 digits); the test
// proves every one with exact integer arithmetic. With Q below -27 or above 46
// the fast conversion's 128-bit path takes them; there the carry comes only
// from the 191-bit product, shifted left once (a 192-bit product with its top
// 64 bits all ones would need a power of five of 128 bits or more). With Q = 29
// and 42, W * 10^(Q-27) is too large for 64 bits and the reference decides.
TEST(RealHardCases, RoundingCarriesOutOfSixtyFourBits) {
  const struct {
    const char* token;
    std::uint64_t w;
    int q, k;
  } cases[] = {
      {"5180653786536309363e-336", 5180653786536309363ull, -336, -1054},
      {"326605044157565093e-218", 326605044157565093ull, -218, -666},
      {"-1.593091911132452277e-58", 1593091911132452277ull, -76, -192},
      {"7307508186654514591e29", 7307508186654514591ull, 29, 159},
      {"64277521770359611.02e44", 6427752177035961102ull, 42, 202},
      {"5237424972633826992E133", 5237424972633826992ull, 133, 504},
      {"7221953725783657936e349", 7221953725783657936ull, 349, 1222},
  };
  for (const auto& c : cases) {
    const Real power = std::ldexp(1.0L, c.k);
    // Below 2^K, and nearer to it than to the Real below it.
    ASSERT_LT(CompareDecimalWithDyadic(c.w, c.q, 1, c.k), 0) << c.token;
    ASSERT_TRUE(IsNearestReal(c.w, c.q, power)) << c.token;
    const Real expected = c.token[0] == '-' ? -power : power;
    Real fast = 0, reference = 0;
    ASSERT_TRUE(ConvertRealToken(c.token, &fast)) << c.token;
    EXPECT_TRUE(SameReal(fast, expected)) << c.token << " gave " << fast;
    ASSERT_TRUE(ConvertRealTokenReference(c.token, &reference)) << c.token;
    EXPECT_TRUE(SameReal(reference, expected)) << c.token << " gave " << reference;
  }
}

// The Real of a biased exponent and a 64-bit significand (positive).
Real FromEncoding(int biasedExponent, std::uint64_t significand) {
  unsigned char bytes[sizeof(Real)] = {};
  std::memcpy(bytes, &significand, 8);
  bytes[8] = static_cast<unsigned char>(biasedExponent & 0xFF);
  bytes[9] = static_cast<unsigned char>(biasedExponent >> 8);
  Real r;
  std::memcpy(&r, bytes, sizeof r);
  return r;
}

// Tokens W e Q on which the 128-bit path of the fast conversion cannot decide:
// the 63 bits of its product below the rounding bit are all ones, or all ones
// less one, so the error of the truncated power of five could carry into the
// rounding bit. The fast conversion says so (false) and the reference decides.
// On the rows that "would round wrong" the path, had it gone on, would give the
// Real one unit below the nearest; a 192-bit product all ones less one never
// would, as its error carries at most 1 into the bits above. The rows are those
// of `python3 tools/exact_convert.py undecided` (which says how they are found:
// a linear congruence on the product's bits), the two with Q just below -27
// from `python3 tools/exact_convert.py token W Q`; the test proves every
// expected Real nearest by exact arithmetic.
TEST(RealHardCases, TheFastPathCannotDecide) {
  const struct {
    const char* token;
    int biasedExponent;
    std::uint64_t significand;
  } cases[] = {
      {"3984432050054716479e-350", 0x3BB2, 0x8A8C6627324B76FFull},  // 192-bit product, all ones
      {"3050579262218305877e-349", 0x3BB5, 0x8498596AA11BD06Aull},  // 192-bit product, all ones less one
      {"5764975427643885191e-348", 0x3BB9, 0x9C9C7483AABADAB2ull},  // 192-bit product, all ones, would round wrong
      {"2373226790416099389e-347", 0x3BBB, 0xA12D72247A0ECF9Bull},  // 191-bit product, all ones
      {"6348532573800162467e-344", 0x3BC6, 0xD28703EE3ABD5893ull},  // 191-bit product, all ones less one
      {"5274596296392239975e-331", 0x3BF1, 0xC6DAAAA2FCF29ABEull},  // 191-bit product, all ones, would round wrong
      {"3090907065775552991e-241", 0x3D1B, 0xE4D1BF90FD43BAC8ull},  // 191-bit, all ones less one, would round wrong
      {"8635708077860341565e-31", 0x3FD6, 0xF312D5AE45FFACECull},   // 191-bit product, all ones, would round wrong
      {"2397049091265401641e-34", 0x3FCB, 0x8A2E336DDA03E955ull},   // 191-bit product, all ones, would round wrong
      {"261140374299210663e56", 0x40F2, 0xEC7AF7B87F7A6619ull},     // 191-bit product, all ones
      {"3015831991094787019e57", 0x40F9, 0xD55CD036A8A5941Bull},    // 191-bit product, all ones less one
      {"2274464793733905647e58", 0x40FC, 0xC9240EE0F9D5E4D6ull},    // 192-bit product, all ones
      {"7951338195438345187e61", 0x4108, 0xABAC38D5CDE4AF09ull},    // 192-bit product, all ones less one
      {"3899518915465557165e89", 0x4164, 0xAA06606190670F18ull},    // 192-bit product, all ones, would round wrong
      {"2832446804712838131e112", 0x41B0, 0xA37312C0CAFD81E8ull},   // 191-bit product, all ones, would round wrong
      {"868568514468232475e165", 0x425E, 0xD1516BD67061A9D2ull},    // 191-bit, all ones less one, would round wrong
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    char* exponent = nullptr;
    const std::uint64_t w = std::strtoull(c.token, &exponent, 10);
    ASSERT_EQ(*exponent, 'e');
    const int q = std::atoi(exponent + 1);
    const Real expected = FromEncoding(c.biasedExponent, c.significand);
    ASSERT_TRUE(IsNearestReal(w, q, expected));
    Real fast = 0, value = 0;
    EXPECT_FALSE(ConvertRealTokenFast(c.token, &fast));
    ASSERT_TRUE(ConvertRealToken(c.token, &value));
    EXPECT_TRUE(SameReal(value, expected)) << value;
  }
}

// Tokens W e Q with Q from 47 to 55: the powers of five are exact in 128 bits,
// 10^(Q-27) is too long for the 64-bit product, so the 128-bit path decides
// them alone. Each product has its rounding bit set, an even significand and
// the bits below the rounding bit set in one word only, the low word (bits
// 126..64 zero) or the middle one (the low word zero): only that rest tells it
// from an exact tie, which would stay on the even significand, one unit below.
// Q = 53 has neither kind. The rows are those of `python3 tools/exact_convert.py
// onewordrest` (the least W of each kind); the test proves every expected Real
// nearest by exact arithmetic.
TEST(RealHardCases, ExactPowersOfFiveRoundUpOnARestInOneWord) {
  const struct {
    std::uint64_t w;
    int q;
    int biasedExponent;
    std::uint64_t significand;
  } cases[] = {
      {5ull, 47, 0x409D, 0xAF298D050E4395D7ull},                    // 191-bit product, rest in the middle word only
      {15ull, 47, 0x409F, 0x835F29C3CAB2B061ull},                   // 192-bit product, rest in the middle word only
      {1ull, 48, 0x409E, 0xAF298D050E4395D7ull},                    // 191-bit product, rest in the middle word only
      {3ull, 48, 0x40A0, 0x835F29C3CAB2B061ull},                    // 192-bit product, rest in the middle word only
      {7ull, 49, 0x40A4, 0xBF95723D8799EBE3ull},                    // 192-bit product, rest in the middle word only
      {17ull, 49, 0x40A5, 0xE8A32F4AB6F1C301ull},                   // 191-bit product, rest in the middle word only
      {15ull, 50, 0x40A9, 0x804AEEC933F2803Full},                   // 192-bit product, rest in the middle word only
      {17ull, 50, 0x40A9, 0x9165FD8EB25719E1ull},                   // 191-bit product, rest in the middle word only
      {3ull, 51, 0x40AA, 0x804AEEC933F2803Full},                    // 192-bit product, rest in the middle word only
      {11ull, 51, 0x40AB, 0xEB340B1B89E74073ull},                   // 191-bit product, rest in the middle word only
      {13ull, 52, 0x40AF, 0xADBACE05CBADB855ull},                   // 192-bit product, rest in the middle word only
      {17ull, 52, 0x40AF, 0xE32F5C2EF6A8186Full},                   // 191-bit product, rest in the middle word only
      {7573070854677109227ull, 54, 0x40F1, 0x892899EB0241DF0Full},  // 192-bit product, rest in the low word only
      {9662193849070794531ull, 54, 0x40F1, 0xAEFED608874B3713ull},  // 191-bit product, rest in the low word only
      {2350263368692895967ull, 55, 0x40F2, 0xD4D512260C548F17ull},  // 191-bit product, rest in the low word only
  };
  for (const auto& c : cases) {
    const std::string token = std::to_string(c.w) + "e" + std::to_string(c.q);
    SCOPED_TRACE(token);
    const Real expected = FromEncoding(c.biasedExponent, c.significand);
    ASSERT_TRUE(IsNearestReal(c.w, c.q, expected));
    ASSERT_EQ(c.significand % 2, 1u);  // rounded up from an even significand
    Real fast = 0;
    ASSERT_TRUE(ConvertRealTokenFast(token, &fast));
    EXPECT_TRUE(SameReal(fast, expected)) << fast;
  }
}

// Powers of ten, bit patterns s * 2^e worked out by exact integer arithmetic:
// for 10^Q = N / D (D = 1, or N = 1), e is chosen so that 2^63 <= N / (D 2^e)
// < 2^64 (for the subnormals e = -16445), s = floor(N / (D 2^e)), and s goes up
// by one when the rest N - s D 2^e is more than half of D 2^e. Most of these
// round up; 10^123 does not: its nearest Real lies below it by 9.1e-23 of its
// value (0.999999999999999999999909...e123, a rest of 0.0025 of half a unit).
TEST(RealHardCases, PowersOfTen) {
  const struct {
    const char* token;
    std::uint64_t s;
    int e;
  } cases[] = {
      {"1E46", 0xE0352F62A19E306Full, 89},    // the last one made as 10^(Q-27) * 10^27
      {"1E55", 0xD0CF4B50CFE20766ull, 119},   // the last exact power of five
      {"1E56", 0x82818F1281ED44A0ull, 123},   // the first inexact one
      {"1E123", 0xC1A12D2FC3978937ull, 345},  // rounded down, just below 10^123
      {"1E300", 0xBF21E44003ACDD2Dull, 933},
      {"1E350", 0xCC573C2A0ECCDAA7ull, 1099},  // the last of the table of powers of five
      {"1E-28", 0xFD87B5F28300CA0Eull, -157},  // the first beyond the exact divisions
      {"1E-350", 0xA05C0DD70F6E161Aull, -1226},
      {"1E351", 0xFF6D0B3492801151ull, 1102},  // beyond the table: the reference decides
      {"1E4932", 0xD72CB2A95C7EF6CDull, 16320},
      {"1E-4931", 0xBE5B66ECBCE0B7B1ull, -16444},
      {"1E-4950", 0x3ull, -16445},  // a subnormal of 3 units
  };
  for (const auto& c : cases) {
    const Real expected = std::ldexp(static_cast<Real>(c.s), c.e);
    Real fast = 0, reference = 0;
    ASSERT_TRUE(ConvertRealToken(c.token, &fast)) << c.token;
    EXPECT_TRUE(SameReal(fast, expected)) << c.token << " gave " << fast;
    ASSERT_TRUE(ConvertRealTokenReference(c.token, &reference)) << c.token;
    EXPECT_TRUE(SameReal(reference, expected)) << c.token << " gave " << reference;
  }
  // Every power of ten from 10^-4952 (zero) to 10^4933 (infinity).
  int failures = 0;
  for (int q = -4952; q <= 4933; ++q) {
    std::string token = "1e";
    token += std::to_string(q);
    Real value = 0;
    const bool ok = ConvertRealToken(token, &value) && IsNearestReal(1, q, value);
    if (!ok && ++failures <= 10) ADD_FAILURE() << token << " gave " << value;
  }
  EXPECT_EQ(failures, 0);
}

// ---------------------------------------------------------------------------
// Differential tests.

std::uint64_t CaseCount() {
  if (const char* text = std::getenv("CALBONE_DIFFERENTIAL_CASES")) return std::strtoull(text, nullptr, 10);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
  return 50000;
#else
  return 1000000;
#endif
}

class TokenSource {
 public:
  explicit TokenSource(std::uint64_t seed) : random_(seed) {}

  std::uint64_t Bits() { return random_(); }
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool Chance(int percent) { return Between(1, 100) <= percent; }
  char Digit() { return static_cast<char>('0' + Between(0, 9)); }
  std::string DigitString(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += Digit();
    return text;
  }
  std::string Sign() {
    const int pick = Between(0, 3);
    return pick == 0 ? "-" : pick == 1 ? "+" : "";
  }
  std::string Exponent(int low, int high) {
    const int value = Between(low, high);
    std::string text = Chance(50) ? "E" : "e";
    if (value < 0)
      text += "-";
    else if (Chance(30))
      text += "+";
    if (Chance(10)) text += "00";
    return text + std::to_string(value < 0 ? -value : value);
  }
  // Digits with a point somewhere (or none).
  std::string Mantissa(int count) {
    std::string digits = DigitString(count);
    if (Chance(80)) digits.insert(static_cast<std::size_t>(Between(0, count)), 1, '.');
    return digits;
  }

  // Coordinates and loads as engineers write them: up to 6 integer digits
  // and 0 to 4 decimals, now and then an exponent.
  std::string Realistic() {
    std::string text = Sign() + DigitString(Between(0, 6));
    const int decimals = Chance(50) ? Between(3, 4) : Between(0, 4);
    if (decimals > 0 || Chance(20)) {
      text += '.';
      text += DigitString(decimals);
    }
    if (text == "." || text.empty() || text == "-" || text == "+" || text == "-." || text == "+.") text += "0";
    if (Chance(10)) text += Exponent(-5, 5);
    return text;
  }
  // Up to 19 significant digits with exponents around the exact powers.
  std::string Moderate() { return Sign() + Mantissa(Between(1, 20)) + Exponent(-60, 60); }
  // Any exponent from far below the subnormals to far beyond the largest Real.
  std::string Wide() { return Sign() + Mantissa(Between(1, 30)) + Exponent(-5200, 5200); }
  // Values among the subnormals and around the smallest one.
  std::string Subnormal() {
    const int count = Between(1, 25);
    return Sign() + DigitString(count) + Exponent(-4955 - count, -4925 - count);
  }
  // Long digit strings, the token up to its 255 characters.
  std::string Long() {
    std::string text = Sign() + Mantissa(Between(20, 240));
    if (Chance(70)) text += Exponent(-400, 400);
    return text.size() > 255 ? text.substr(0, 255) : text;
  }
  // A Real written with 1 to 25 significant digits, so close to a Real.
  std::string NearReal() {
    Real x;
    do {
      const std::uint64_t significand = Bits() | 0x8000000000000000ull;
      x = std::ldexp(static_cast<Real>(significand), Between(-16445 - 63, 16383 - 63));
    } while (!std::isfinite(x));
    char text[64];
    std::snprintf(text, sizeof text, "%.*Le", Between(0, 24), x);
    return text;
  }
  // Short strings of the characters a token grammar cares about.
  std::string Garbage() {
    static const char alphabet[] = "0123456789.eE+-xX$%&,;infaINFA ";
    std::string text;
    const int length = Between(1, 8);
    for (int i = 0; i < length; ++i) text += alphabet[Between(0, static_cast<int>(sizeof alphabet) - 2)];
    return text;
  }

  std::string Next() {
    switch (Between(0, 19)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
        return Realistic();
      case 6:
      case 7:
      case 8:
        return Moderate();
      case 9:
      case 10:
        return Wide();
      case 11:
      case 12:
        return Subnormal();
      case 13:
        return Long();
      case 14:
      case 15:
      case 16:
        return NearReal();
      default:
        return Garbage();
    }
  }

 private:
  std::mt19937_64 random_;
};

TEST(RealDifferential, FastConversionAgreesWithReference) {
  const std::uint64_t cases = CaseCount();
  TokenSource source(20240611);
  std::uint64_t mismatches = 0;
  std::uint64_t valid = 0;
  for (std::uint64_t n = 0; n < cases; ++n) {
    const std::string token = source.Next();
    Real fast = 0, reference = 0;
    const bool fastValid = ConvertRealToken(token, &fast);
    const bool referenceValid = ConvertRealTokenReference(token, &reference);
    valid += referenceValid ? 1 : 0;
    if (fastValid != referenceValid || (fastValid && !SameReal(fast, reference))) {
      if (++mismatches <= 10) ADD_FAILURE() << "token \"" << token << "\": " << fast << " / " << reference;
    }
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_GT(valid, cases / 2);
  std::printf("%llu tokens, %llu valid, %llu mismatches\n", static_cast<unsigned long long>(cases),
              static_cast<unsigned long long>(valid), static_cast<unsigned long long>(mismatches));
}

// The decimal text of m * 2^power (m odd), exactly: as an integer when the
// power is not negative, else as the digits of m * 5^-power times 10^power.
std::string ExactText(unsigned __int128 m, int power) {
  const Natural n = exact::MakeNatural128(m);
  if (power >= 0) return exact::Decimal(exact::ShiftLeft(n, static_cast<std::size_t>(power)));
  return exact::Decimal(exact::Multiply(n, PowerOfFive(-power))) + "e" + std::to_string(power);
}

// s * 2^q for a significand s of 64 bits (s may reach 2^64).
Real Scaled(unsigned __int128 s, int q) {
  if (s == (static_cast<unsigned __int128>(1) << 64)) return std::ldexp(1.0L, 64 + q);
  return std::ldexp(static_cast<Real>(static_cast<std::uint64_t>(s)), q);
}

// A token exactly halfway between two neighbouring Reals rounds to the one
// with the even significand; a hair above or below it, to the nearer one.
TEST(RealDifferential, TiesRoundToEven) {
  TokenSource source(7);
  const std::uint64_t cases = CaseCount() / 20 + 1000;
  std::uint64_t checked = 0, failures = 0;
  for (std::uint64_t n = 0; n < cases; ++n) {
    const std::uint64_t s = source.Bits() | 0x8000000000000000ull;
    const int q = source.Between(-320, 700);  // the halfway text stays within 255 characters
    const unsigned __int128 m = (static_cast<unsigned __int128>(s) << 1) | 1;  // the halfway point m * 2^(q-1)
    const std::string tie = ExactText(m, q - 1);
    const std::size_t digitsEnd = tie.find('e') == std::string::npos ? tie.size() : tie.find('e');
    const int exponent = digitsEnd == tie.size() ? 0 : std::atoi(tie.c_str() + digitsEnd + 1);
    const std::string digits = tie.substr(0, digitsEnd);
    if (digits.size() + 8 > 255) continue;
    std::string below = digits;  // digits - 1, then a 9: ten times the tie less one
    std::size_t at = below.size();
    while (below[--at] == '0') below[at] = '9';
    below[at] = static_cast<char>(below[at] - 1);
    below += "9e" + std::to_string(exponent - 1);
    const std::string above = digits + "1e" + std::to_string(exponent - 1);

    const Real lower = Scaled(s, q);
    const Real upper = Scaled(static_cast<unsigned __int128>(s) + 1, q);
    const Real even = (s % 2 == 0) ? lower : upper;
    struct Probe {
      const std::string& token;
      Real expected;
    };
    const Probe probes[] = {{tie, even}, {below, lower}, {above, upper}};
    for (const Probe& probe : probes) {
      Real fast = 0, reference = 0;
      const bool ok = ConvertRealToken(probe.token, &fast) && ConvertRealTokenReference(probe.token, &reference) &&
                      SameReal(fast, probe.expected) && SameReal(reference, probe.expected);
      ++checked;
      if (!ok && ++failures <= 10) ADD_FAILURE() << "token " << probe.token << " s=" << s << " q=" << q;
    }
    // The tie cut to 19 digits, and one unit of the 19th digit above: tokens
    // of the fast conversion close to a rounding boundary (within a few units
    // of the last place, as 19 digits do not resolve 2^-64).
    if (digits.size() > 19) {
      std::string cut = digits.substr(0, 19);
      std::string scale = "e";
      scale += std::to_string(exponent + static_cast<int>(digits.size()) - 19);
      std::string up = cut;
      std::size_t place = up.size();
      while (place > 0 && up[place - 1] == '9') up[--place] = '0';
      if (place > 0) {
        up[place - 1] = static_cast<char>(up[place - 1] + 1);
      } else {
        up.insert(up.begin(), '1');
      }
      for (const std::string& token : {cut + scale, up + scale}) {
        Real fast = 0, reference = 0;
        const bool ok =
            ConvertRealToken(token, &fast) && ConvertRealTokenReference(token, &reference) && SameReal(fast, reference);
        ++checked;
        if (!ok && ++failures <= 10) ADD_FAILURE() << "token " << token << " s=" << s << " q=" << q;
      }
    }
  }
  EXPECT_EQ(failures, 0u);
  EXPECT_GT(checked, cases);
}

// Ties that the fast conversion itself meets: W * 10^E with W of at most 19
// digits and E up to 27 landing exactly halfway, W = t * 2^j with t odd and
// t * 5^E a 65-bit odd number.
TEST(RealDifferential, FastPathTiesRoundToEven) {
  TokenSource source(11);
  const unsigned __int128 one = 1;
  std::uint64_t checked = 0, failures = 0;
  for (int round = 0; round < 20000; ++round) {
    const int e = source.Between(1, 27);
    unsigned __int128 five = 1;
    for (int i = 0; i < e; ++i) five *= 5;
    const unsigned __int128 low = ((one << 64) + five - 1) / five, high = ((one << 65) - 1) / five;
    if (low > high) continue;
    unsigned __int128 t = low + (static_cast<unsigned __int128>(source.Bits()) % (high - low + 1));
    t |= 1;
    const unsigned __int128 m = t * five;
    if (m < (one << 64) || m >= (one << 65)) continue;
    int j = 0;
    while ((t << (j + 1)) < static_cast<unsigned __int128>(10000000000000000000ull) && source.Chance(70)) ++j;
    const unsigned __int128 w = t << j;
    if (w >= static_cast<unsigned __int128>(10000000000000000000ull)) continue;
    const std::string token = std::to_string(static_cast<std::uint64_t>(w)) + "e" + std::to_string(e);
    const std::uint64_t s = static_cast<std::uint64_t>(m >> 1);
    const int q = e + j + 1;  // the tie is m * 2^(q-1) = w * 10^e
    const Real expected = (s % 2 == 0) ? Scaled(s, q) : Scaled(static_cast<unsigned __int128>(s) + 1, q);
    Real fast = 0, reference = 0;
    const bool ok = ConvertRealToken(token, &fast) && ConvertRealTokenReference(token, &reference) &&
                    SameReal(fast, expected) && SameReal(reference, expected);
    ++checked;
    if (!ok && ++failures <= 10) ADD_FAILURE() << "token " << token;
  }
  EXPECT_EQ(failures, 0u);
  EXPECT_GT(checked, 10000u);
}

// A plain decimal converted where it stands: on every token that has the
// plain form (sign, up to 8 digits, point, up to 8 digits, 15 characters at
// most) and ends at a separator, the reference's bits and the token's end; on
// every other token, or one that runs on into a printable character, no
// answer.
bool PlainForm(const std::string& token) {
  std::size_t at = 0;
  if (at < token.size() && (token[at] == '+' || token[at] == '-')) ++at;
  auto run = [&]() {
    std::size_t count = 0;
    while (at < token.size() && token[at] >= '0' && token[at] <= '9') ++at, ++count;
    return count;
  };
  const std::size_t whole = run();
  std::size_t decimals = 0;
  if (at < token.size() && token[at] == '.') {
    ++at;
    decimals = run();
  }
  return at == token.size() && token.size() <= 15 && whole <= 8 && decimals <= 8 && whole + decimals > 0;
}

TEST(RealDifferential, PlainDecimalsWhereTheyStand) {
  const std::uint64_t cases = CaseCount();
  TokenSource source(1848);
  std::uint64_t plain = 0, failures = 0;
  for (std::uint64_t n = 0; n < cases; ++n) {
    std::string token = source.Chance(60) ? source.Realistic() : source.Next();
    if (source.Chance(10))
      token = source.Sign() + source.DigitString(source.Between(0, 9)) + "." + source.DigitString(source.Between(0, 9));
    // Now and then a character next to the digits in the code table.
    if (source.Chance(5))
      token.insert(static_cast<std::size_t>(source.Between(0, static_cast<int>(token.size()))), 1,
                   ":/"[source.Between(0, 1)]);
    // A token ends at the first byte of code 32 or less (the garbage has blanks).
    token = token.substr(0, std::min(token.size(), token.find_first_of(std::string(" \t", 2))));
    const char after = source.Chance(85) ? static_cast<char>(source.Between(0, 32)) : ";,xE.5:/"[source.Between(0, 7)];
    // The token, what follows it, and printable filler up to the margin.
    std::string bytes = token + after + std::string(PlainDecimalMargin + 8, source.Chance(50) ? '7' : 'x');
    Real got = 0;
    const char* end = nullptr;
    const bool taken = ConvertPlainDecimalAt(bytes.data(), &got, &end);
    const bool expected = PlainForm(token) && static_cast<unsigned char>(after) <= 32;
    plain += expected ? 1 : 0;
    Real reference = 0;
    const bool ok =
        taken == expected && (!taken || (end == bytes.data() + token.size() &&
                                         ConvertRealTokenReference(token, &reference) && SameReal(got, reference)));
    if (!ok && ++failures <= 10)
      ADD_FAILURE() << "token \"" << token << "\" before code " << static_cast<int>(after) << ": taken " << taken;
  }
  EXPECT_EQ(failures, 0u);
  EXPECT_GT(plain, cases / 3);
}

// A plain Integer converted where it stands: on every token of a sign and 1
// to 8 digits that ends at a separator, the Integer grammar's value and the
// token's end; on every other token (base marks, more digits, anything after
// the digits) no answer.
TEST(IntegerDifferential, PlainIntegersWhereTheyStand) {
  const std::uint64_t cases = CaseCount();
  TokenSource source(417);
  std::uint64_t plain = 0, failures = 0;
  static const char* const marks[] = {"", "", "", "", "$", "x", "0x", "%", "&", "."};
  for (std::uint64_t n = 0; n < cases; ++n) {
    std::string token = source.Sign() + marks[source.Between(0, 9)] + source.DigitString(source.Between(0, 11));
    if (source.Chance(5))
      token.insert(static_cast<std::size_t>(source.Between(0, static_cast<int>(token.size()))), 1,
                   ":/aE"[source.Between(0, 3)]);
    const char after = source.Chance(85) ? static_cast<char>(source.Between(0, 32)) : ";,x.5"[source.Between(0, 4)];
    std::string bytes = token + after + std::string(PlainDecimalMargin + 8, source.Chance(50) ? '7' : 'x');
    std::size_t at = !token.empty() && (token[0] == '+' || token[0] == '-') ? 1 : 0;
    const std::size_t first = at;
    while (at < token.size() && token[at] >= '0' && token[at] <= '9') ++at;
    const bool expected =
        at == token.size() && at > first && at - first <= 8 && static_cast<unsigned char>(after) <= 32;
    plain += expected ? 1 : 0;
    std::int32_t got = 0;
    std::int32_t reference = 0;
    const char* end = nullptr;
    const bool taken = ConvertPlainIntegerAt(bytes.data(), &got, &end);
    const bool ok =
        taken == expected &&
        (!taken || (end == bytes.data() + token.size() && ConvertIntegerToken(token, &reference) && got == reference));
    if (!ok && ++failures <= 10)
      ADD_FAILURE() << "token \"" << token << "\" before code " << static_cast<int>(after) << ": taken " << taken;
  }
  EXPECT_EQ(failures, 0u);
  EXPECT_GT(plain, cases / 6);
}

}  // namespace
