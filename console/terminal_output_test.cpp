#include "console/terminal_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Light grey (7) is the terminal's own default foreground (39), so that the
// usual text colour reads on a light background too.
TEST(SgrForegroundCode, PaletteOrderIsBlueGreenRed) {
  const int expected[16] = {30, 34, 32, 36, 31, 35, 33, 39, 90, 94, 92, 96, 91, 95, 93, 97};
  for (int colour = 0; colour < 16; ++colour) EXPECT_EQ(SgrForegroundCode(colour), expected[colour]) << colour;
  EXPECT_EQ(SgrForegroundCode(0x1E), 93);  // only the foreground bits count
  EXPECT_EQ(SgrForegroundCode(0x17), 39);
}

TEST(SgrSequence, EscapeBracketTheCodeAndM) {
  for (int colour = 0; colour < 16; ++colour) {
    char sequence[SgrSequenceCapacity];
    const int code = SgrForegroundCode(colour);
    const std::string written(sequence, static_cast<std::size_t>(WriteSgrSequence(code, sequence)));
    EXPECT_EQ(written, "\x1b[" + std::to_string(code) + "m") << colour;
  }
}

// Yellow on a blue console: only the foreground changes; the blink or
// bright-background bit goes, the console's bits above the colour byte stay.
TEST(ConsoleAttribute, TheForegroundBecomesTheColourTheRestStaysAsFound) {
  struct Case {
    unsigned short found;
    int colour;
    unsigned short attribute;
  };
  const std::vector<Case> cases = {
      {0x17, 14, 0x1E},     {0x07, 0, 0x00},      {0xF1, 15, 0x7F},
      {0x8C17, 10, 0x8C1A}, {0x0317, 12, 0x001C}, {0x1F, 0x1E, 0x1E},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ConsoleAttributeFor(c.found, c.colour), c.attribute) << c.found << " " << c.colour;
}

// The column after the pieces written one after the other, from the start
// of a line: an escape sequence or a line end may be cut between two writes.
TEST(OutputColumn, FollowsTheCursorThroughThePiecesWritten) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    int column;
  };
  const std::vector<Case> cases = {
      {"plain text", {"Nome: "}, 6},
      {"CR and LF go to the line's start", {"abc\r\n", "de"}, 2},
      {"a lone CR too", {"abc\rd"}, 1},
      {"BS one back, never before the start", {"ab\b", "\b\b\bx"}, 1},
      {"a colour sequence takes no column", {"a\x1b[93mb\x1b[39m"}, 2},
      {"a sequence cut between writes", {"a\x1b", "[", "1;", "5Gbc"}, 3},
      {"ESC and one byte",
       {"a\x1b"
        "7bc"},
       3},
      {"UTF-8 continuation bytes take no column", {"caf\xc3", "\xa9 \xe2\x82\xac"}, 6},
      {"control bytes and DEL take none", {"a\x01\x07\x7f\tb"}, 2},
  };
  for (const Case& c : cases) {
    OutputColumn state;
    for (const std::string& piece : c.pieces) TrackOutputColumn(state, piece.data(), piece.size());
    EXPECT_EQ(state.column, c.column) << c.name;
    EXPECT_EQ(state.escape, 0) << c.name;
  }
}

}  // namespace
