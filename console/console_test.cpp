#include "console/console.h"

#include <gtest/gtest.h>

#include "base/shutdown.h"
#include "console/streams_testing.h"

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
