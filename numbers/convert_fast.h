#pragma once
// The fast path of the Real token conversion of numbers/convert.h, inline for
// the reader's common case. It says when it cannot decide (false), and
// ConvertRealToken, with the reference conversion behind it, takes over.
//
// The fast conversion covers the common tokens: up to 19 significant digits, so
// that the digits form an exact 64-bit integer W, and a decimal exponent E
// for which 10^|E| is exact in Real (E within 27: 10^27 = 5^27 * 2^27 and
// 5^27 < 2^64). Then W * 10^E, or W / 10^-E, is one correctly rounded
// operation on two exact operands, which is the nearest Real (ties to even,
// the unit's rounding). For larger E, W * 10^(E-27) may still be an exact
// 64-bit integer, and the same holds for it times 10^27. Other exponents
// within the table of powers of five take the 128-bit path, ScaledByPowerOfTen.
// Every other token goes to the reference conversion. The reader's commonest
// tokens take a shorter way still, where they stand (plain_decimal.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "base/decimal.h"
#include "base/real.h"
#include "numbers/scaled_power_of_ten.h"

inline constexpr int ExactPowers = 28;  // 10^0 .. 10^27 are exact in Real

constexpr Real ExactPowerOfTen(int k) {
  Real power = 1.0L;
  for (int i = 0; i < k; ++i) power = power * 10.0L;
  return power;
}

template <int... K>
constexpr auto PowerTable(std::integer_sequence<int, K...>) {
  return std::array<Real, sizeof...(K)>{ExactPowerOfTen(K)...};
}
inline constexpr std::array<Real, ExactPowers> PowersOfTen = PowerTable(std::make_integer_sequence<int, ExactPowers>{});
static_assert(PowersOfTen[27] == 1e27L, "10^27 must be exact in Real");

inline constexpr int MaxExactDigits = 19;  // 10^19 - 1 < 2^64

inline bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// Takes the run of decimal digits at *p into *digits, leading zeros skipped;
// false when it brings more significant digits than MaxExactDigits.
[[gnu::always_inline]] inline bool TakeDigits(const char** p, const char* end, std::uint64_t* digits,
                                              int* significant) {
  for (; *p < end && IsDecimalDigit(**p); ++*p) {
    const unsigned digit = static_cast<unsigned>(**p - '0');
    if (*significant > 0 || digit != 0) {
      if (*significant == MaxExactDigits) return false;
      *digits = *digits * 10 + digit;
      ++*significant;
    }
  }
  return true;
}

// True when the token is a plain decimal number that the fast conversion
// covers (its value is then stored); false leaves the token, valid or not, to
// ConvertRealToken. Inlined into its callers: the value then stays in a
// register instead of a round trip through memory (an 80-bit store that the
// following load has to wait for).
[[gnu::always_inline]] inline bool ConvertRealTokenFast(std::string_view text, Real* value) {
  const char* p = text.data();
  const char* const end = p + text.size();
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  std::uint64_t digits = 0;
  int significant = 0;
  int exponent = 0;
  const char* const mantissa = p;
  if (!TakeDigits(&p, end, &digits, &significant)) return false;
  bool anyDigit = p != mantissa;
  if (p < end && *p == '.') {
    ++p;
    const char* const fraction = p;
    if (!TakeDigits(&p, end, &digits, &significant)) return false;
    exponent = -static_cast<int>(p - fraction);
    anyDigit = anyDigit || p != fraction;
  }
  if (!anyDigit) return false;
  if (p < end && (*p == 'E' || *p == 'e')) {
    ++p;
    bool exponentNegative = false;
    if (p < end && (*p == '+' || *p == '-')) {
      exponentNegative = *p == '-';
      ++p;
    }
    const char* const exponentDigits = p;
    int written = 0;
    for (; p < end && IsDecimalDigit(*p); ++p) {
      if (p - exponentDigits == 4) return false;
      written = written * 10 + (*p - '0');
    }
    if (p == exponentDigits) return false;
    exponent += exponentNegative ? -written : written;
  }
  if (p != end) return false;

  Real magnitude;
  if (digits == 0) {
    magnitude = 0.0L;
  } else if (exponent >= 0 && exponent < ExactPowers) {
    magnitude = static_cast<Real>(digits) * PowersOfTen[exponent];
  } else if (exponent < 0 && -exponent < ExactPowers) {
    magnitude = static_cast<Real>(digits) / PowersOfTen[-exponent];
  } else if (exponent >= ExactPowers && exponent - (ExactPowers - 1) <= MaxExactDigits) {
    const std::uint64_t factor = IntegerPowersOfTen[exponent - (ExactPowers - 1)];
    if (digits > std::numeric_limits<std::uint64_t>::max() / factor) return false;
    magnitude = static_cast<Real>(digits * factor) * PowersOfTen[ExactPowers - 1];
  } else if (!ScaledByPowerOfTen(digits, exponent, &magnitude)) {
    return false;
  }
  *value = negative ? -magnitude : magnitude;
  return true;
}
