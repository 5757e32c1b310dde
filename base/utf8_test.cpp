#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every byte value, by the ranges of RFC 3629: the length of the character
// it starts (0: it starts none), and whether it continues one.
TEST(Utf8, EveryByteStartsOrContinuesAsTheStandardSays) {
  struct Range {
    int first, last;
    int length;
    bool continuation;
  };
  const std::vector<Range> ranges = {
      {0x00, 0x7F, 1, false},  // ASCII
      {0x80, 0xBF, 0, true},   // continuation bytes
      {0xC0, 0xC1, 0, false},  // could only start an overlong two-byte form
      {0xC2, 0xDF, 2, false}, {0xE0, 0xEF, 3, false},
      {0xF0, 0xF4, 4, false}, {0xF5, 0xFF, 0, false},  // beyond U+10FFFF
  };
  int next = 0;
  for (const Range& range : ranges) {
    ASSERT_EQ(range.first, next) << "the ranges cover every byte once";
    for (int byte = range.first; byte <= range.last; ++byte) {
      EXPECT_EQ(Utf8CharacterLength(static_cast<unsigned char>(byte)), range.length) << std::hex << byte;
      EXPECT_EQ(IsUtf8Continuation(static_cast<unsigned char>(byte)), range.continuation) << std::hex << byte;
    }
    next = range.last + 1;
  }
  EXPECT_EQ(next, 0x100);
}

TEST(Utf8, TheStartBeforeAnEndLooksBackOverAtMostThreeContinuationBytes) {
  struct Case {
    std::string bytes;
    int start;  // from the end of the bytes
  };
  const std::vector<Case> cases = {
      {"a", 0},
      {"ab", 1},
      {"a\xc3\xa9", 1},
      {"a\xe2\x82", 1},          // an unfinished character
      {"a\xf0\x9f\x99\x82", 1},  // four bytes: back over three
      {"a\x80\x80\x80\x80", 1},  // four continuation bytes: no further back than three
      {"\x80\x80", 0},           // none before the first byte
      {"\xc3\xa9\xc3\xa9", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8CharacterStartBefore(c.bytes.data(), static_cast<int>(c.bytes.size())), c.start) << c.bytes;
  }
}

// The edges of every length, and the three kinds of bytes that are no
// character though their lead byte's length is right.
TEST(Utf8, ValuesAndTheirBytesBothWays) {
  struct Case {
    std::string bytes;
    char32_t value;
  };
  const std::vector<Case> characters = {
      {std::string(1, '\0'), 0},
      {"\x7f", 0x7F},
      {"\xc2\x80", 0x80},
      {"\xdf\xbf", 0x7FF},
      {"\xe0\xa0\x80", 0x800},
      {"\xed\x9f\xbf", 0xD7FF},
      {"\xee\x80\x80", 0xE000},
      {"\xef\xbf\xbf", 0xFFFF},
      {"\xf0\x90\x80\x80", 0x10000},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF},
  };
  for (const Case& c : characters) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
    ASSERT_EQ(Utf8CharacterLength(bytes[0]), static_cast<int>(c.bytes.size()));
    EXPECT_EQ(Utf8CharacterValue(bytes, static_cast<int>(c.bytes.size())), c.value);
    char written[4] = {};
    const int count = WriteUtf8(c.value, written);
    EXPECT_EQ(std::string(written, static_cast<std::size_t>(count)), c.bytes);
  }
  const std::vector<std::string> noCharacters = {
      "\xe0\x9f\xbf",      // overlong U+07FF
      "\xf0\x8f\xbf\xbf",  // overlong U+FFFF
      "\xed\xa0\x80",      // surrogate U+D800
      "\xed\xbf\xbf",      // surrogate U+DFFF
      "\xf4\x90\x80\x80",  // U+110000
  };
  for (const std::string& bytes : noCharacters) {
    EXPECT_EQ(Utf8CharacterValue(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size())),
              Utf8NoCharacter);
  }
}

}  // namespace
