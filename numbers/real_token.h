#pragma once
// The Real token grammar of the data file, read off the token's text: an
// optional sign, then "Inf" or "Nan" in any case, or digits with an optional
// point and exponent. What the exact path converts (convert_reference.cpp);
// the fast path reads its own common tokens (convert_fast.h). The grammar is
// static, for the one file that parses a token so: the compiler takes it into
// that conversion as it did when both were one file.

#include <cstdint>
#include <string_view>

#include "numbers/convert.h"
#include "numbers/convert_fast.h"

namespace real_token {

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
inline constexpr std::int32_t ExponentBound = 20000;

inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool IsWord(std::string_view text, std::string_view lowerWord) {
  if (text.size() != lowerWord.size()) return false;
  for (std::size_t k = 0; k < text.size(); ++k)
    if (Lower(text[k]) != lowerWord[k]) return false;
  return true;
}

// The Real token grammar; false on anything it does not allow.
static bool ParseRealToken(std::string_view text, DecimalToken* parsed) {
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

}  // namespace real_token
