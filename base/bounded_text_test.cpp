#include "base/bounded_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BoundedText, KeepsTheFirstBytesAndDropsTheRest) {
  BoundedText<5> text;
  text.Assign("abcdefg");
  EXPECT_EQ(text.View(), "abcde");
  text.Assign("ab");
  EXPECT_EQ(text.View(), "ab");
  text.Assign("abcd\xC3\xA8");  // a cut that splits a character: where it falls
  EXPECT_EQ(text.View(), "abcd\xC3");
}

TEST(BoundedText, WholeCharactersAreKeptOrDroppedWhole) {
  const struct {
    const char* text;
    const char* kept;  // of five bytes at most
  } cases[] = {
      {"abcd\xC3\xA8xyz", "abcd"},                       // e grave across the cut: dropped
      {"abc\xC3\xA8xyz", "abc\xC3\xA8"},                 // ends at the cut: kept
      {"ab\xE2\x82\xAC\xE2\x82\xAC", "ab\xE2\x82\xAC"},  // euro signs, three bytes each
      {"abc\xE2\x82\xAC", "abc"},                        // two of its three bytes would stay
      {"a\xF0\x9F\x98\x80xyz", "a\xF0\x9F\x98\x80"},
      {"ab\xF0\x9F\x98\x80", "ab"},
      {"abcd\xE8\x80z", "abcd\xE8"},  // no UTF-8 character (a byte of Latin-1, say): cut where it falls
      {"abcd\x80\x80", "abcd\x80"},   // a stray continuation byte
      {"abcde\xC3\xA8", "abcde"},     // the cut between characters
      {"ab", "ab"},
  };
  for (const auto& c : cases) {
    BoundedText<5> text;
    text.AssignWholeCharacters(c.text);
    EXPECT_EQ(text.View(), c.kept) << c.text;
  }
}

}  // namespace
