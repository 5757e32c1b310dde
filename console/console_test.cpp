#include "console/console.h"

#include <gtest/gtest.h>

#include <string>

#include "base/shutdown.h"
#include "console/terminal.h"
#include "console/test_streams.h"

namespace {

struct AttributeCase {
  std::uint8_t before;
  int colour;
  std::uint8_t after;
};

TEST(SetTextColor, ChangesTheForegroundAndKeepsTheBackground) {
  const AttributeCase cases[] = {
      {0x07, Yellow, 0x0E},  // the start value
      {0x17, Yellow, 0x1E},  // yellow on blue
      {0x9F, Yellow, 0x1E},  // blink bit cleared, background kept
      {0x4A, 0x35, 0x45},    // the colour's background bits are not taken
      {0x70, 0x8C, 0xFC},    // a colour with bit 7 sets it
      {0x2E, Black, 0x20},
  };
  StdoutCapture capture;  // not a terminal: the colour changes nothing on the output
  for (const AttributeCase& c : cases) {
    TextAttribute = c.before;
    SetTextColor(c.colour);
    EXPECT_EQ(TextAttribute, c.after) << "before " << int{c.before} << ", colour " << c.colour;
  }
  TextAttribute = 0x07;
  EXPECT_EQ(capture.Text(), "");
}

TEST(SgrForegroundCode, PaletteOrderIsBlueGreenRed) {
  const int expected[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  for (int colour = 0; colour < 16; ++colour) EXPECT_EQ(SgrForegroundCode(colour), expected[colour]) << colour;
  EXPECT_EQ(SgrForegroundCode(0x1E), 93);  // only the foreground bits count
}

TEST(ConsoleOutput, PlainBytesAndCrLfWhenNotATerminal) {
  StdoutCapture capture;
  SetTextColor(LightRed);
  ConsoleWrite(" Nome = ");
  ConsoleWriteLine("abc");
  ConsoleWriteLine();
  SetTextColor(LightGreen);
  ConsoleWrite(" Premi INVIO");
  FinishConsole();
  EXPECT_EQ(capture.Text(), " Nome = abc\r\n\r\n Premi INVIO");
}

TEST(PipedInput, LinesEchoedLikeATranscript) {
  StdoutCapture capture;
  StdinFeed feed("first\r\nsecond\n\nca\rr\nlast\r");
  const char* const expected[] = {"first", "second", "", "ca\rr", "last"};
  for (const char* line : expected) EXPECT_EQ(ReadConsoleLine(), line);
  EXPECT_EQ(capture.Text(), "first\r\nsecond\r\n\r\nca\rr\r\nlast\r\n");
}

TEST(PipedInput, LongLineKeepsItsStartAndDropsTheRest) {
  StdoutCapture capture;
  const std::string longLine(3000, 'z');
  StdinFeed feed(longLine + "\r\nnext");
  EXPECT_EQ(ReadConsoleLine(), longLine.substr(0, ConsoleLineCapacity));
  EXPECT_EQ(ReadConsoleLine(), "next");
}

TEST(PipedInput, WaitForKeyTakesOneByteAndReturnsAtEndOfInput) {
  StdoutCapture capture;
  {
    StdinFeed feed("kname\n");
    WaitForKey();
    EXPECT_EQ(ReadConsoleLine(), "name");
    WaitForKey();  // the input has ended: no wait
  }
  EXPECT_EQ(capture.Text(), "name\r\n");
}

TEST(PipedInputDeathTest, EndOfInputIsAReadFault) {
  EXPECT_EXIT(
      {
        StdoutCapture capture;
        StdinFeed feed("only\n");
        ReadConsoleLine();
        ReadConsoleLine();
      },
      ::testing::ExitedWithCode(FaultExitStatus),
      "^Errore di run-time 100 \\(Read error\\): fine dell'input: nessuna riga da leggere dalla console\r\n$");
}

TEST(ConsoleOutputDeathTest, ClosedOutputIsAWriteFaultReportedOnce) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();  // SIGPIPE ignored: the write gets EPIPE
        int ends[2];
        if (MakePipe(ends) != 0) std::_Exit(1);
        ::close(ends[0]);
        RedirectStandardStream(ends[1], STDOUT_FILENO);
        InitConsole();
        ConsoleWriteLine("nobody reads this");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(FaultExitStatus),
      "^Errore di run-time 101 \\(Write error\\): scrittura sulla console non riuscita \\(uscita chiusa\\)\r\n$");
}

}  // namespace
