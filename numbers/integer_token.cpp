// The Integer token grammar: an optional sign, an optional base mark ("$",
// "x", "0x" for 16, "%" for 2, "&" for 8), digits of that base; base 10 within
// the 32-bit range, the other bases a 32-bit pattern that the sign negates.

#include <cstdint>
#include <string_view>

#include "numbers/convert.h"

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
