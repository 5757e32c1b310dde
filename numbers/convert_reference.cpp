// The exact path of the Real token conversion: the token taken apart by the
// grammar (real_token.h), its value converted by the C library's strtold from
// a normalised form (digits and a decimal exponent only).

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/decimal.h"
#include "numbers/convert.h"
#include "numbers/convert_testing.h"
#include "numbers/real_token.h"

namespace {

using real_token::DecimalToken;
using real_token::ExponentBound;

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

bool ConvertRealTokenReference(std::string_view text, Real* value) {
  DecimalToken parsed;
  if (!real_token::ParseRealToken(text, &parsed)) return false;
  return ReferenceValue(parsed, value);
}
