// Input from a pipe or a file: the lines, the blocks of the read, the key
// wait's one byte, the end of input.
#include "console/piped_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/shutdown.h"
#include "console/console.h"
#include "console/streams_testing.h"

namespace {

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

// Piped input is read in blocks: lines that cross a block's end, a CR just
// before the end of a block (dropped when LF follows in the next block, kept
// otherwise, dropped at the end of input), lines longer than a block.
TEST(PipedInput, LinesAcrossTheBlocksOfTheRead) {
  const int block = PipedInputBlock;
  const std::string filler = std::string(block - 4, 'f') + "\n";  // "ab\r" then ends the first block
  const std::string kept(ConsoleLineCapacity, 'f');
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {filler + "ab\r\nlast\r", {kept, "ab", "last"}},
      {filler + "ab\r" + "c\n", {kept, "ab\rc"}},
      {filler + "ab\r", {kept, "ab"}},
      {std::string(block - 1, 'g') + "\nh\n", {std::string(ConsoleLineCapacity, 'g'), "h"}},
      {std::string(std::size_t{3} * block, 'z') + "\nnext", {std::string(ConsoleLineCapacity, 'z'), "next"}},
  };
  for (const Case& c : cases) {
    StdoutCapture capture;
    StdinFile feed(c.input);
    std::string transcript;
    for (const std::string& line : c.lines) {
      EXPECT_EQ(ReadConsoleLine(), line);
      transcript += line + "\r\n";
    }
    EXPECT_EQ(capture.Text(), transcript);
  }
}

// A line is read a block at a time, not a byte at a time (a 1 MB line took a
// second); the key wait takes one byte of what is left, from what a line read
// left behind or from the input itself.
TEST(PipedInput, ALineTakesABlockAndTheKeyWaitOneByte) {
  StdoutCapture capture;
  {
    StdinFile feed("a\nkb\nc\n" + std::string(std::size_t{2} * PipedInputBlock, 'd'));
    EXPECT_EQ(ReadConsoleLine(), "a");
    EXPECT_EQ(::lseek(STDIN_FILENO, 0, SEEK_CUR), PipedInputBlock);
    WaitForKey();
    EXPECT_EQ(ReadConsoleLine(), "b");
    EXPECT_EQ(ReadConsoleLine(), "c");
  }
  {
    StdinFile feed("kname\n");
    WaitForKey();
    EXPECT_EQ(::lseek(STDIN_FILENO, 0, SEEK_CUR), 1);
    EXPECT_EQ(ReadConsoleLine(), "name");
  }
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

}  // namespace
