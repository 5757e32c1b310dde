#include "numbers/convert.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/decimal.h"
#include "numbers/convert_fast.h"
#include "numbers/convert_testing.h"

namespace {

// ---------------------------------------------------------------------------
// Real tokens.

// A Real token taken apart: value = (sign) digits * 10^exponent.
struct DecimalToken {
  enum Kind { Number, Infinity, NotANumber } kind;
  bool negative;
  int digitCount;  // significant digits, without leading or trailing zeros; 0 for zero
  std::int32_t exponent;
  char digits[MaxTokenLength];
};

// Beyond this an exponent only decides between infinity and zero: a token
// holds at most MaxTokenLength digits, and Real spans about 10^-4951 to 10^4932.
constexpr std::int32_t ExponentBound = 20000;

inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsWord(std::string_view text, std::string_view lowerWord) {
  if (text.size() != lowerWord.size()) return false;
  for (std::size_t k = 0; k < text.size(); ++k)
    if (Lower(text[k]) != lowerWord[k]) return false;
  return true;
}

// The Real token grammar; false on anything it does not allow.
bool ParseRealToken(std::string_view text, DecimalToken* parsed) {
  const std::size_t n = text.size();
  if (n == 0 || n > static_cast<std::size_t>(MaxTokenLength)) return false;
  std::size_t i = 0;
  parsed->negative = false;
  parsed->kind = DecimalToken::Number;
  parsed->digitCount = 0;
  parsed->exponent = 0;
  if (text[0] == '+' || text[0] == '-') {
    parsed->negative = text[0] == '-';
    i = 1;
  }
  if (i == n) return false;  // a sign alone is no number
  const std::string_view rest = text.substr(i);
  if (IsWord(rest, "inf")) {
    parsed->kind = DecimalToken::Infinity;
    return true;
  }
  if (IsWord(rest, "nan")) {
    parsed->kind = DecimalToken::NotANumber;
    return true;
  }

  int count = 0;
  std::int32_t fractionDigits = 0;
  while (i < n && IsDecimalDigit(text[i])) {
    if (count > 0 || text[i] != '0') parsed->digits[count++] = text[i];
    ++i;
  }
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && IsDecimalDigit(text[i])) {
      if (count > 0 || text[i] != '0') parsed->digits[count++] = text[i];
      ++fractionDigits;
      ++i;
    }
  }
  std::int32_t written = 0;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i == n) return false;  // the exponent letter needs something after it
    bool exponentNegative = false;
    if (text[i] == '+' || text[i] == '-') {
      exponentNegative = text[i] == '-';
      ++i;
    }
    while (i < n && IsDecimalDigit(text[i])) {
      if (written < ExponentBound) written = written * 10 + (text[i] - '0');
      ++i;
    }
    if (written > ExponentBound) written = ExponentBound;
    if (exponentNegative) written = -written;
  }
  if (i != n) return false;

  std::int32_t exponent = written - fractionDigits;
  while (count > 0 && parsed->digits[count - 1] == '0') {
    --count;
    ++exponent;
  }
  parsed->digitCount = count;
  parsed->exponent = exponent;
  return true;
}

Real SignedZero(bool negative) { return negative ? -0.0L : 0.0L; }

// The value of a parsed token by strtold on "<digits>e<exponent>"; false only
// if strtold did not take the whole normalised form, which it always does.
bool ReferenceValue(const DecimalToken& parsed, Real* value) {
  switch (parsed.kind) {
    case DecimalToken::Infinity: {
      const Real infinity = std::numeric_limits<Real>::infinity();
      *value = parsed.negative ? -infinity : infinity;
      return true;
    }
    case DecimalToken::NotANumber:
      *value = std::numeric_limits<Real>::quiet_NaN();
      return true;
    case DecimalToken::Number:
      break;
  }
  if (parsed.digitCount == 0) {
    *value = SignedZero(parsed.negative);
    return true;
  }
  std::int32_t exponent = parsed.exponent;
  if (exponent > ExponentBound) exponent = ExponentBound;
  if (exponent < -ExponentBound) exponent = -ExponentBound;
  char text[MaxTokenLength + 16];
  std::memcpy(text, parsed.digits, static_cast<std::size_t>(parsed.digitCount));
  int length = parsed.digitCount;
  text[length++] = 'e';
  if (exponent < 0) {
    text[length++] = '-';
    exponent = -exponent;
  }
  length += WriteDecimal(exponent, text + length);
  text[length] = '\0';
  const int savedErrno = errno;
  char* end = nullptr;
  const Real magnitude = std::strtold(text, &end);
  errno = savedErrno;
  if (end != text + length) return false;
  *value = parsed.negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Token conversions.

bool ConvertIntegerToken(std::string_view text, std::int32_t* value) {
  const std::size_t n = text.size();
  if (n == 0 || n > static_cast<std::size_t>(MaxTokenLength)) return false;
  std::size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  unsigned base = 10;
  if (i < n) {
    const char c = text[i];
    if (c == '$' || c == 'x' || c == 'X') {
      base = 16;
      ++i;
    } else if (c == '%') {
      base = 2;
      ++i;
    } else if (c == '&') {
      base = 8;
      ++i;
    } else if (c == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      base = 16;
      i += 2;
    }
  }
  if (i == n) return false;  // no digits
  // Base 10 reaches 2^31 (for the "-" sign); the other bases 32 bits.
  const std::uint64_t largest = base == 10 ? 2147483648ull : 0xFFFFFFFFull;
  std::uint64_t magnitude = 0;
  for (; i < n; ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else
      return false;
    if (digit >= base) return false;
    magnitude = magnitude * base + digit;
    if (magnitude > largest) return false;
  }
  if (base == 10) {
    if (!negative && magnitude > 2147483647ull) return false;
    *value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                      : static_cast<std::int32_t>(magnitude);
    return true;
  }
  // A 32-bit two's-complement pattern, negated in 32 bits by the sign.
  std::uint32_t pattern = static_cast<std::uint32_t>(magnitude);
  if (negative) pattern = 0u - pattern;
  *value = static_cast<std::int32_t>(pattern);
  return true;
}

bool ConvertRealTokenReference(std::string_view text, Real* value) {
  DecimalToken parsed;
  if (!ParseRealToken(text, &parsed)) return false;
  return ReferenceValue(parsed, value);
}

bool ConvertRealToken(std::string_view text, Real* value) {
  if (ConvertRealTokenFast(text, value)) return true;
  return ConvertRealTokenReference(text, value);
}
