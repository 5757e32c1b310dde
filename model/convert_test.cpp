// Differential tests of the Real token conversion: the fast conversion must
// give the very bits of the reference conversion on every token, and both
// must round exact ties between two Reals to the even one.
//
// The number of random tokens is CALBONE_DIFFERENTIAL_CASES when set (the
// long run: CALBONE_DIFFERENTIAL_CASES=100000000 model_tests
// --gtest_filter='RealDifferential.*'), else one million (fewer under the
// sanitizers).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "model/reader.h"

namespace {

bool SameReal(Real a, Real b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, 10) == 0;
}

std::uint64_t CaseCount() {
  if (const char* text = std::getenv("CALBONE_DIFFERENTIAL_CASES")) return std::strtoull(text, nullptr, 10);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
  return 50000;
#else
  return 1000000;
#endif
}

// Unsigned decimal numbers of any size, base 10^9, least significant first.
struct BigDecimal {
  std::vector<std::uint32_t> limbs;
};
constexpr std::uint32_t LimbBase = 1000000000u;

BigDecimal FromInteger(unsigned __int128 value) {
  BigDecimal n;
  do {
    n.limbs.push_back(static_cast<std::uint32_t>(value % LimbBase));
    value /= LimbBase;
  } while (value != 0);
  return n;
}

void MultiplySmall(BigDecimal& n, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (std::uint32_t& limb : n.limbs) {
    const std::uint64_t t = static_cast<std::uint64_t>(limb) * factor + carry;
    limb = static_cast<std::uint32_t>(t % LimbBase);
    carry = t / LimbBase;
  }
  while (carry != 0) {
    n.limbs.push_back(static_cast<std::uint32_t>(carry % LimbBase));
    carry /= LimbBase;
  }
}

std::string Digits(const BigDecimal& n) {
  std::string text = std::to_string(n.limbs.back());
  for (std::size_t i = n.limbs.size() - 1; i-- > 0;) {
    char limb[16];
    std::snprintf(limb, sizeof limb, "%09u", n.limbs[i]);
    text += limb;
  }
  return text;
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
    if (Chance(80)) digits.insert(static_cast<std::size_t>(Between(0, count)), ".");
    return digits;
  }

  // Coordinates and loads as engineers write them: up to 6 integer digits
  // and 0 to 4 decimals, now and then an exponent.
  std::string Realistic() {
    std::string text = Sign() + DigitString(Between(0, 6));
    const int decimals = Chance(50) ? Between(3, 4) : Between(0, 4);
    if (decimals > 0 || Chance(20)) text += "." + DigitString(decimals);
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
  BigDecimal n = FromInteger(m);
  if (power >= 0) {
    for (int i = 0; i < power; ++i) MultiplySmall(n, 2);
    return Digits(n);
  }
  for (int i = 0; i < -power; ++i) MultiplySmall(n, 5);
  return Digits(n) + "e" + std::to_string(power);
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
      const std::string scale = "e" + std::to_string(exponent + static_cast<int>(digits.size()) - 19);
      std::string up = cut;
      std::size_t place = up.size();
      while (place > 0 && up[place - 1] == '9') up[--place] = '0';
      if (place > 0) {
        up[place - 1] = static_cast<char>(up[place - 1] + 1);
      } else {
        up.insert(0, "1");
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

}  // namespace
