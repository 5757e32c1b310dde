#pragma once
// The UTF-8 rules of the program, kept in one place (RFC 3629): which byte
// starts a character and how long it is, which bytes continue one, what a
// complete character's value is, and the bytes of a value. Pure, without
// allocation or system call.

#include <cstddef>

// A continuation byte, 0x80 to 0xBF.
constexpr bool IsUtf8Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The bytes of the character that this byte starts: 1 for 0x00-0x7F, 2 for
// 0xC2-0xDF, 3 for 0xE0-0xEF, 4 for 0xF0-0xF4; 0 for a byte that starts no
// character (a continuation byte, 0xC0 and 0xC1, which could only start an
// overlong form, and 0xF5-0xFF, beyond U+10FFFF).
constexpr int Utf8CharacterLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF5) return 4;
  return 0;
}

// Where the character that holds the byte before `end` may start: the first
// byte that is no continuation byte, going back from end - 1 over at most
// three continuation bytes (a character has four bytes at the most); end - 4
// or 0 when there is none so near. end must be above 0.
constexpr int Utf8CharacterStartBefore(const char* bytes, int end) {
  int start = end - 1;
  while (start > 0 && end - start < 4 && IsUtf8Continuation(static_cast<unsigned char>(bytes[start])))
    start = start - 1;
  return start;
}

// The value of a complete character of `length` bytes (its lead byte's
// length), or Utf8NoCharacter when the bytes are no character: an overlong
// form, a surrogate half (U+D800-U+DFFF) or a value beyond U+10FFFF.
inline constexpr char32_t Utf8NoCharacter = 0xFFFFFFFF;
constexpr char32_t Utf8CharacterValue(const unsigned char* bytes, int length) {
  char32_t code = bytes[0] & (0x7Fu >> length);
  if (length == 1) return bytes[0];
  for (int i = 1; i < length; ++i) code = (code << 6) | (bytes[i] & 0x3Fu);
  constexpr char32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return Utf8NoCharacter;
  return code;
}

// The bytes of a value up to U+10FFFF into out (room for 4); their count.
constexpr int WriteUtf8(char32_t code, char* out) {
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code >> 12));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code >> 18));
  out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}
