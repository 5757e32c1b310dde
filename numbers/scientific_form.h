#pragma once
// The scientific form of FormatFixed, for a fixed text that would be longer
// than MaxFixedLength characters: the digits of the unrounded digit string,
// "E" and the decimal exponent (format.h). Static, for the held form alone
// (held_form.cpp), which calls it once: the compiler takes it into that code
// as it did when it was part of the same file.

#include "base/decimal.h"
#include "numbers/fixed_form.h"

namespace fixed_form {

static void WriteScientific(const DigitString& s, int w, TextSink& out) {
  char text[48];
  int length = 0;
  if (s.negative) text[length++] = '-';
  text[length++] = static_cast<char>('0' + (s.count > 0 ? s.digits[0] : 0));
  text[length++] = '.';
  if (s.count > 1) {
    for (int i = 1; i < s.count; ++i) text[length++] = static_cast<char>('0' + s.digits[i]);
  } else {
    text[length++] = '0';
  }
  text[length++] = 'E';
  const int exponent = s.count > 0 ? s.exponent - 1 : 0;
  text[length++] = exponent < 0 ? '-' : '+';
  length += WriteDecimal(exponent < 0 ? -exponent : exponent, text + length);
  std::memcpy(StartAligned(out, length, w), text, static_cast<std::size_t>(length));
}

}  // namespace fixed_form
