#include "model/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/shutdown.h"
#include "model/model.h"
#include "testsupport/end_trap.h"
#include "testsupport/temp_folder.h"

namespace {

// Bit equality of two Reals (tells -0.0 from 0.0; a NaN equals a NaN).
bool SameReal(Real a, Real b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, 10) == 0;
}

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetModel(); }
  void TearDown() override { CloseInputDataFile(); }
  // Reads the whole data file held in `data` (kept alive by the fixture); the
  // fault code when the run ends with a run-time fault.
  std::optional<int> ReadFile(std::string bytes) {
    data = std::move(bytes);
    OpenInputDataMemory(data, "dati.txt");
    try {
      if (ReadDataHeader()) {
        ReadNodeRecords();
        ReadSupportsAndOption();
      }
    } catch (const RunEnded& end) {
      EXPECT_EQ(end.status, FaultExitStatus);
      return end.fault;
    }
    return std::nullopt;
  }
  void Open(std::string bytes) {
    data = std::move(bytes);
    OpenInputDataMemory(data, "dati.txt");
  }
  // The fault code when `read` ends the run with a run-time fault.
  template <typename Read>
  static std::optional<int> FaultOf(Read read) {
    try {
      read();
    } catch (const RunEnded& end) {
      EXPECT_EQ(end.status, FaultExitStatus);
      return end.fault;
    }
    return std::nullopt;
  }
  std::string data;
  ScopedEndTrap trap;
};

// ---------------------------------------------------------------------------
// The reading rules.

TEST_F(ReaderTest, WorkedExamplesGiveTheSameModel) {
  const std::string plain =
      "Prova di capriata a quattro nodi - revisione B\n"
      "4\n"
      "1   0.0   0.0    0.0     0.0\n"
      "2   2.0   1.5    0.0   -10.0\n"
      "3   4.0   0.0    0.0     0.0\n"
      "4   6.0   1.5    5.0   -10.0\n"
      "1   3\n"
      "RES\n";
  ASSERT_EQ(ReadFile(plain), std::nullopt);
  EXPECT_EQ(ProjectTitle.View(), "Prova di capriata a quattro nodi -");
  EXPECT_EQ(NodeCount, 4);
  EXPECT_EQ(HingeNode, 1);
  EXPECT_EQ(RollerNode, 3);
  EXPECT_EQ(ReportOption.View(), "RES");
  const Real expected[4][4] = {{0, 0, 0, 0}, {2, 1.5L, 0, -10}, {4, 0, 0, 0}, {6, 1.5L, 5, -10}};
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(NodeTable.NodeNumber[i], i);
    EXPECT_TRUE(SameReal(NodeTable.X[i], expected[i - 1][0])) << i;
    EXPECT_TRUE(SameReal(NodeTable.Y[i], expected[i - 1][1])) << i;
    EXPECT_TRUE(SameReal(NodeTable.PX[i], expected[i - 1][2])) << i;
    EXPECT_TRUE(SameReal(NodeTable.PY[i], expected[i - 1][3])) << i;
  }
  for (int i = 5; i <= MaxNodes; ++i) {
    ASSERT_EQ(NodeTable.NodeNumber[i], 0);
    ASSERT_TRUE(SameReal(NodeTable.X[i], 0) && SameReal(NodeTable.Y[i], 0) && SameReal(NodeTable.PX[i], 0) &&
                SameReal(NodeTable.PY[i], 0));
  }
  EXPECT_EQ(BarCount, 0);
  const auto first = std::make_unique<NodeColumns>(NodeTable);

  ResetModel();
  const std::string loose =
      "Prova di capriata a quattro nodi - revisione B\n"
      "   4   nodi\n"
      "1 0 0 0 0\n"
      "2 2 1.5 0 -1E1\n"
      "3 4.0 0.0\n"
      "   0.0 0.0   fine nodo 3\n"
      "4 6. 1.5 5 -10\n"
      "1\n"
      "3   appoggio\n"
      "RES - solo risultati\n";
  ASSERT_EQ(ReadFile(loose), std::nullopt);
  EXPECT_EQ(ProjectTitle.View(), "Prova di capriata a quattro nodi -");
  EXPECT_EQ(NodeCount, 4);
  EXPECT_EQ(HingeNode, 1);
  EXPECT_EQ(RollerNode, 3);
  EXPECT_EQ(ReportOption.View(), "RES");
  for (int i = 1; i <= MaxNodes; ++i) {
    ASSERT_EQ(NodeTable.NodeNumber[i], first->NodeNumber[i]) << i;
    ASSERT_TRUE(SameReal(NodeTable.X[i], first->X[i]) && SameReal(NodeTable.Y[i], first->Y[i]) &&
                SameReal(NodeTable.PX[i], first->PX[i]) && SameReal(NodeTable.PY[i], first->PY[i]))
        << i;
  }
}

TEST_F(ReaderTest, LineEndsReadAlike) {
  const std::string lf = "Titolo\n2\n1 0 0 0 0\n\n2 1 0 0 -5\n1 2\nall\n";
  std::string crlf, cr;
  for (char c : lf) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    cr += c == '\n' ? '\r' : c;
  }
  for (const std::string& text : {lf, crlf, cr}) {
    ResetModel();
    ASSERT_EQ(ReadFile(text), std::nullopt);
    EXPECT_EQ(ProjectTitle.View(), "Titolo");
    EXPECT_EQ(NodeCount, 2);
    EXPECT_EQ(NodeTable.NodeNumber[2], 2);
    EXPECT_EQ(NodeTable.X[2], 1.0L);
    EXPECT_EQ(NodeTable.PY[2], -5.0L);
    EXPECT_EQ(HingeNode, 1);
    EXPECT_EQ(RollerNode, 2);
    EXPECT_EQ(ReportOption.View(), "all");
  }
}

TEST_F(ReaderTest, TitleAndOptionAreRawText) {
  ASSERT_EQ(ReadFile("  \tTitolo con tab e spazi\n0\n1 2 3\n ALL\n"), std::nullopt);
  EXPECT_EQ(ProjectTitle.View(), "  \tTitolo con tab e spazi");
  EXPECT_EQ(NodeCount, 0);
  EXPECT_EQ(HingeNode, 1);
  EXPECT_EQ(RollerNode, 2);  // the 3 after it is dropped with its line
  EXPECT_EQ(ReportOption.View(), " AL");

  ResetModel();
  ASSERT_EQ(ReadFile("\n-5\n1\n\n\n2\nINPUT\n"), std::nullopt);
  EXPECT_EQ(ProjectTitle.View(), "");
  EXPECT_EQ(NodeCount, -5);
  EXPECT_EQ(HingeNode, 1);
  EXPECT_EQ(RollerNode, 2);
  EXPECT_EQ(ReportOption.View(), "INP");
}

// A UTF-8 byte order mark is dropped at the very start of the data only; the
// title's 34 characters are counted after it. Anywhere else, or cut short, its
// bytes are text like any other.
TEST_F(ReaderTest, AByteOrderMarkAtTheStartIsNoPartOfTheTitle) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string title40 = "Travatura con un titolo di quaranta car";
  ASSERT_EQ(title40.size(), 39u);
  struct Case {
    const char* label;
    std::string firstLine;
    std::string title;
  };
  const Case cases[] = {
      {"mark, then a long title", mark + title40 + "x", title40.substr(0, 34)},
      {"mark, then an empty title", mark, ""},
      {"mark, then a blank", mark + " Titolo", " Titolo"},
      {"two marks: the second is text", mark + mark + "T", mark + "T"},
      {"a mark inside the title stays", "Titolo" + mark, "Titolo" + mark},
      {"two bytes of a mark stay", "\xEF\xBBTitolo", "\xEF\xBBTitolo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResetModel();
    ASSERT_EQ(ReadFile(c.firstLine + "\r\n1\r\n1 0 0 0 0\r\n1 1\r\nINP\r\n"), std::nullopt);
    EXPECT_EQ(ProjectTitle.View(), c.title);
    EXPECT_EQ(NodeCount, 1);
    EXPECT_EQ(ReportOption.View(), "INP");
  }
  // Data of the mark alone, and of the mark's first byte alone.
  for (const std::string& bytes : {mark, std::string("\xEF")}) {
    ResetModel();
    ASSERT_EQ(ReadFile(bytes), std::nullopt);
    EXPECT_EQ(ProjectTitle.View(), bytes == mark ? "" : "\xEF");
    EXPECT_EQ(NodeCount, 0);
  }
  // The line numbers of the error report do not move.
  ResetModel();
  EXPECT_EQ(ReadFile(mark + "T\n1\n1 0 0 0 x\n"), FaultInvalidInput);
  EXPECT_EQ(CurrentInputLine(), 3u);
}

TEST_F(ReaderTest, NodeCountLimit) {
  Open("T\n9999\n");
  EXPECT_TRUE(ReadDataHeader());
  EXPECT_EQ(NodeCount, 9999);
  Open("T\n10000\n1 0 0 0 0\n");
  EXPECT_FALSE(ReadDataHeader());
  EXPECT_EQ(NodeCount, 10000);
  EXPECT_EQ(ReadInteger(), 1);  // nothing past the count was read
  Open("T\n2147483647\n");
  EXPECT_FALSE(ReadDataHeader());
  Open("T\n-2147483648\n");
  EXPECT_TRUE(ReadDataHeader());
}

TEST_F(ReaderTest, RecordsSpreadOverLinesAndShortRecords) {
  // Three numbers on one line and two on the next read as one record; what
  // follows the fifth is dropped. Supports on two lines with an empty line.
  ASSERT_EQ(ReadFile("T\n2\n1 0.5 0.25\n\n  -1 -2 fine 9 9\n2 1 0 0 0\n1\n\n2 7\nALL\n"), std::nullopt);
  EXPECT_EQ(NodeTable.X[1], 0.5L);
  EXPECT_EQ(NodeTable.Y[1], 0.25L);
  EXPECT_EQ(NodeTable.PX[1], -1.0L);
  EXPECT_EQ(NodeTable.PY[1], -2.0L);
  EXPECT_EQ(NodeTable.NodeNumber[2], 2);
  EXPECT_EQ(HingeNode, 1);
  EXPECT_EQ(RollerNode, 2);
  EXPECT_EQ(ReportOption.View(), "ALL");

  // A record of four numbers takes its fifth from the next line, and every
  // later item shifts: here the option word ends up read as a number.
  ResetModel();
  EXPECT_EQ(ReadFile("T\n2\n1 0 0 0\n2 1 0 0 0\n3 4 5 6\n1 2\nALL\n"), FaultInvalidInput);
  EXPECT_EQ(NodeTable.PY[1], 2.0L);
  EXPECT_EQ(NodeTable.NodeNumber[2], 3);
  EXPECT_EQ(NodeTable.PX[2], 6.0L);
  EXPECT_EQ(NodeTable.PY[2], 1.0L);
}

TEST_F(ReaderTest, CountOfZeroTakesSupportsFromTheNextNumbers) {
  ASSERT_EQ(ReadFile("T\n0\n1 0 0 0 0\nALL\n"), std::nullopt);
  EXPECT_EQ(HingeNode, 1);
  EXPECT_EQ(RollerNode, 0);
  EXPECT_EQ(ReportOption.View(), "ALL");
  ResetModel();
  EXPECT_EQ(ReadFile("T\n0\n1 0.0 0 0 0\nALL\n"), FaultInvalidInput);
}

TEST_F(ReaderTest, DataThatRunOut) {
  // The file ends right after the last record's line end.
  ASSERT_EQ(ReadFile("T\n1\n1 0 0 0 0\n"), std::nullopt);
  EXPECT_EQ(HingeNode, 0);
  EXPECT_EQ(RollerNode, 0);
  EXPECT_EQ(ReportOption.View(), "");

  // The fifth number missing, with a line end after the fourth: PY is 0.0.
  ResetModel();
  ASSERT_EQ(ReadFile("T\n1\n1 2 3 4\n"), std::nullopt);
  EXPECT_EQ(NodeTable.PX[1], 4.0L);
  EXPECT_TRUE(SameReal(NodeTable.PY[1], 0.0L));
  EXPECT_EQ(HingeNode, 0);

  // The fifth missing with no line end after the fourth, or the fourth missing too.
  ResetModel();
  EXPECT_EQ(ReadFile("T\n1\n1 2 3 4"), FaultInvalidInput);
  ResetModel();
  EXPECT_EQ(ReadFile("T\n1\n1 2 3\n"), FaultInvalidInput);

  // An empty file: empty title, count 0.
  ResetModel();
  ASSERT_EQ(ReadFile(""), std::nullopt);
  EXPECT_EQ(ProjectTitle.View(), "");
  EXPECT_EQ(NodeCount, 0);
}

TEST_F(ReaderTest, CodeTwentySixEndsTheData) {
  // In front of the supports: integers read 0, the option is empty, and
  // nothing after the code is ever read.
  ASSERT_EQ(ReadFile(std::string("T\n1\n1 0 0 0 0\n\x1A 1 2\nALL\n")), std::nullopt);
  EXPECT_EQ(HingeNode, 0);
  EXPECT_EQ(RollerNode, 0);
  EXPECT_EQ(ReportOption.View(), "");

  // In a title it ends the text, and the count reads 0.
  ResetModel();
  ASSERT_EQ(ReadFile(std::string("Tit\x1Alo\n5\n")), std::nullopt);
  EXPECT_EQ(ProjectTitle.View(), "Tit");
  EXPECT_EQ(NodeCount, 0);

  // A Real in front of it is an input error, separators skipped or not.
  ResetModel();
  EXPECT_EQ(ReadFile(std::string("T\n1\n1 0 0 0 \x1A")), FaultInvalidInput);
  ResetModel();
  EXPECT_EQ(ReadFile(std::string("T\n1\n1 0 0 0\x1A")), FaultInvalidInput);
  // It ends a token like a separator, but is never consumed.
  Open(
      std::string("12\x1A"
                  "34"));
  EXPECT_EQ(ReadInteger(), 12);
  EXPECT_EQ(ReadInteger(), 0);
  SkipRestOfLine();
  char text[8];
  EXPECT_EQ(ReadText(text, 8), 0);
}

TEST_F(ReaderTest, Primitives) {
  Open("ab\tc\r\n\r\nx\r\r\n 7 \n");
  char text[8];
  EXPECT_EQ(ReadText(text, 2), 2);
  EXPECT_EQ(std::string(text, 2), "ab");
  EXPECT_EQ(ReadText(text, 8), 2);  // a tab is copied; the line end is not consumed
  EXPECT_EQ(std::string(text, 2), "\tc");
  EXPECT_EQ(ReadText(text, 8), 0);
  EXPECT_EQ(CurrentInputLine(), 1u);
  SkipRestOfLine();  // CR LF is one line end
  EXPECT_EQ(CurrentInputLine(), 2u);
  SkipRestOfLine();
  EXPECT_EQ(ReadText(text, 8), 1);
  SkipRestOfLine();  // CR alone
  EXPECT_EQ(CurrentInputLine(), 4u);
  EXPECT_EQ(ReadInteger(), 7);  // the skip crosses the empty line
  EXPECT_EQ(CurrentInputLine(), 5u);
  SkipRestOfLine();
  SkipRestOfLine();  // at the end nothing happens
  EXPECT_EQ(ReadInteger(), 0);
  EXPECT_EQ(CurrentInputLine(), 6u);
}

// A number token holds up to 255 characters. A longer run of characters
// above code 32 is an input error for both reads, instead of pieces read as
// the numbers that follow.
TEST_F(ReaderTest, TokensOfMoreThan255CharactersAreInputErrors) {
  // 255 characters make one number, and the reading goes on after them.
  Open(std::string(253, '0') + "25 3\n" + std::string(252, '0') + "125\r7 " + std::string(254, '0') + "9");
  EXPECT_EQ(ReadReal(), 25.0L);
  EXPECT_EQ(ReadReal(), 3.0L);
  EXPECT_EQ(ReadInteger(), 125);
  EXPECT_EQ(ReadInteger(), 7);
  EXPECT_EQ(ReadReal(), 9.0L);  // the last one at the end of the data
  const struct {
    std::string data;
    bool real;
  } tooLong[] = {
      {std::string(254, '0') + "25 3", true},   // cut, it would read as 2 and 5
      {std::string(254, '0') + "25 3", false},  // the same as Integers
      {std::string(254, '0') + ".0\n", true},   // cut, as 0 and 0
      {std::string(100000, '1'), false},        // no number, cut or not
      {std::string(301, 'x') + " 2", true},     // nor as a Real
  };
  for (const auto& c : tooLong) {
    Open(c.data);
    EXPECT_EQ(FaultOf([&] { c.real ? ReadReal() : ReadInteger(); }), FaultInvalidInput) << c.data.size();
  }
  // Controls and codes above 127 belong where they stand: controls separate,
  // high bytes are part of the token.
  Open("\x01\x7F 5\xE8");
  EXPECT_EQ(FaultOf([] { ReadInteger(); }), FaultInvalidInput);
}

// ---------------------------------------------------------------------------
// Error reports: error 106, with the file, the line, the item and the token.

void ReadWholeFile(const char* bytes) {
  OpenInputDataMemory(bytes, "dati.txt");
  if (ReadDataHeader()) {
    ReadNodeRecords();
    ReadSupportsAndOption();
  }
  std::exit(0);
}

TEST(ReaderErrorReport, NamesFileLineItemAndToken) {
  EXPECT_EXIT(ReadWholeFile("T\n2\r\n1 0 0 0 0\r\n\r\n2 1,5 0 0 0\n"), ::testing::ExitedWithCode(217),
              "Invalid input.*file \"dati.txt\", riga 5 \\(nodo 2, coordinata X\\): numero reale non valido \"1,5\"");
  EXPECT_EXIT(ReadWholeFile("T\r\r4.5\n"), ::testing::ExitedWithCode(217),
              "106.*riga 3 \\(numero dei nodi\\): numero intero non valido \"4.5\"");
  EXPECT_EXIT(ReadWholeFile("T\n1\n1 0 0 0 0\n1 3;\nALL\n"), ::testing::ExitedWithCode(217),
              "riga 4 \\(nodo del carrello\\): numero intero non valido \"3;\"");
  EXPECT_EXIT(ReadWholeFile("T\n1\n1 0 0\n\n"), ::testing::ExitedWithCode(217),
              "riga 5 \\(nodo 1, carico PY\\): manca un numero reale \\(fine del file\\)");
  EXPECT_EXIT(ReadWholeFile("T\n1\n1 0 0 0\x1A"), ::testing::ExitedWithCode(217),
              "riga 3 \\(nodo 1, carico PY\\): manca un numero reale \\(carattere di fine file, codice 26\\)");
  // A long token is shown by its first 40 bytes.
  EXPECT_EXIT(ReadWholeFile("T\n1\n1 0 0 0 0000000000111111111122222222223333333333;444\n"),
              ::testing::ExitedWithCode(217), "\"0000000000111111111122222222223333333333\\.\\.\\.\"");
  // A token too long to be a number, with its first 40 characters.
  const std::string longX = "T\n1\n1 0." + std::string(300, '0') + "1 0 0 0\n1 1\nALL\n";
  // (The 38 zeros written out: the regular expressions of every platform take them.)
  EXPECT_EXIT(ReadWholeFile(longX.c_str()), ::testing::ExitedWithCode(217),
              "106.*file \"dati.txt\", riga 3 \\(nodo 1, coordinata X\\): numero troppo lungo \\(oltre 255 "
              "caratteri\\) \"0\\." +
                  std::string(38, '0') + "\\.\\.\\.\"");
}

// Every item of a record, and the hinge, named with the record it belongs to:
// an unreadable number in each place of the second of three records (a
// mislabelled or stale item would name its neighbour, or the first record).
TEST(ReaderErrorReport, NamesEachItemOfTheRecord) {
  const struct {
    const char* secondRecord;
    const char* supports;
    const char* report;  // after the file name
  } cases[] = {
      {"2.0 0 0 0 0", "1 3", "riga 4 \\(nodo 2, numero del nodo\\): numero intero non valido \"2\\.0\""},
      {"2 1,5 0 0 0", "1 3", "riga 4 \\(nodo 2, coordinata X\\): numero reale non valido \"1,5\""},
      {"2 0 1,5 0 0", "1 3", "riga 4 \\(nodo 2, coordinata Y\\): numero reale non valido \"1,5\""},
      {"2 0 0 1,5 0", "1 3", "riga 4 \\(nodo 2, carico PX\\): numero reale non valido \"1,5\""},
      {"2 0 0 0 1,5", "1 3", "riga 4 \\(nodo 2, carico PY\\): numero reale non valido \"1,5\""},
      {"2 0 0 0 0", "1; 3", "riga 6 \\(nodo della cerniera\\): numero intero non valido \"1;\""},
  };
  for (const auto& c : cases) {
    const std::string file =
        std::string("T\n3\n1 0 0 0 0\n") + c.secondRecord + "\n3 1 0 0 0\n" + c.supports + "\nALL\n";
    EXPECT_EXIT(ReadWholeFile(file.c_str()), ::testing::ExitedWithCode(217),
                std::string("106.*file \"dati.txt\", ") + c.report)
        << c.secondRecord << " / " << c.supports;
  }
}

// ---------------------------------------------------------------------------
// Opening the data file.

class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = temporary.Path().string();
    ResetModel();
  }
  void TearDown() override { CloseInputDataFile(); }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = temporary / name;
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
  }
  ScopedTempFolder temporary;
  std::string folder;
};

TEST_F(DataFileTest, OnlyRegularFilesOpen) {
  const std::string path = Write("dati.txt", "T\n1\n1 0 0 0 0\n1 1\nINP\n");
  ASSERT_TRUE(OpenInputDataFile(path));
  EXPECT_TRUE(ReadDataHeader());
  ReadNodeRecords();
  ReadSupportsAndOption();
  CloseInputDataFile();
  EXPECT_EQ(ReportOption.View(), "INP");

  EXPECT_FALSE(OpenInputDataFile(temporary / "missing.txt"));
  EXPECT_FALSE(OpenInputDataFile(folder));  // a folder
  EXPECT_FALSE(OpenInputDataFile(std::string(path) + std::string(1, '\0') + "x"));
  EXPECT_FALSE(OpenInputDataFile(""));
  // The name is used as typed: a leading blank names another file.
  const std::string blank = Write(" spazio.txt", "T\n");
  EXPECT_TRUE(OpenInputDataFile(blank));
  EXPECT_FALSE(OpenInputDataFile(temporary / "spazio.txt"));
}

TEST_F(DataFileTest, LargeFileReadsAcrossBlocks) {
  // Records of varying length, so that tokens and CR LF pairs straddle the
  // block boundaries.
  std::string text = "Grande\r\n9999\r\n";
  for (int i = 1; i <= 9999; ++i) {
    text += std::to_string(i) + "  " + std::to_string(i) + ".25 -" + std::to_string(i % 7) + ".5e-1\r\n" +
            std::string(static_cast<std::size_t>(i % 13), ' ') + "0.001 " + std::to_string(-i) + "\r\n";
  }
  text += "1 9999\r\nALL\r\n";
  const std::string path = Write("grande.txt", text);
  ASSERT_TRUE(OpenInputDataFile(path));
  ASSERT_TRUE(ReadDataHeader());
  ReadNodeRecords();
  ReadSupportsAndOption();
  EXPECT_EQ(CurrentInputLine(), 2u + 2u * 9999u + 3u);
  for (int i = 1; i <= 9999; ++i) {
    ASSERT_EQ(NodeTable.NodeNumber[i], i);
    ASSERT_EQ(NodeTable.X[i], static_cast<Real>(i) + 0.25L);
    ASSERT_EQ(NodeTable.PY[i], static_cast<Real>(-i));
  }
  EXPECT_EQ(RollerNode, 9999);
  EXPECT_EQ(ReportOption.View(), "ALL");
}

TEST_F(DataFileTest, LineEndsAndTokensAcrossTheBlockBoundary) {
  constexpr std::size_t Block = std::size_t{64} * 1024;
  // The title line's CR is the last byte of the first block, its LF the first
  // of the second: one line end.
  std::string text = std::string(Block - 1, 'A') + "\r\n2\r\n";
  // A Real token that starts two bytes before the next boundary.
  text += std::string(2 * Block - 4 - text.size(), ' ') + "1 1.0625 0 0 -7\r\n2 0 0 0 0\r\n1 2\r\nres";
  ASSERT_EQ(text.substr(2 * Block - 2, 6), "1.0625");
  const std::string path = Write("confine.txt", text);
  ASSERT_TRUE(OpenInputDataFile(path));
  ASSERT_TRUE(ReadDataHeader());
  EXPECT_EQ(CurrentInputLine(), 3u);
  EXPECT_EQ(ProjectTitle.View(), std::string(34, 'A'));
  EXPECT_EQ(NodeCount, 2);
  ReadNodeRecords();
  ReadSupportsAndOption();
  EXPECT_EQ(NodeTable.X[1], 1.0625L);
  EXPECT_EQ(NodeTable.PY[1], -7.0L);
  EXPECT_EQ(RollerNode, 2);
  EXPECT_EQ(ReportOption.View(), "res");
  EXPECT_EQ(CurrentInputLine(), 6u);
}

// The mark read from a file, also when the file holds nothing else or is shorter.
TEST_F(DataFileTest, AByteOrderMarkAtTheStartOfAFileIsDropped) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string title = "Titolo di trentaquattro caratteri!";
  ASSERT_EQ(title.size(), 34u);
  ASSERT_TRUE(OpenInputDataFile(Write("marca.txt", mark + title + "\n2\n")));
  ASSERT_TRUE(ReadDataHeader());
  EXPECT_EQ(ProjectTitle.View(), title);
  EXPECT_EQ(NodeCount, 2);
  for (const std::string& bytes : {mark, std::string("\xEF\xBB"), std::string()}) {
    ResetModel();
    ASSERT_TRUE(OpenInputDataFile(Write("corto.txt", bytes)));
    ASSERT_TRUE(ReadDataHeader());
    EXPECT_EQ(ProjectTitle.View(), bytes == mark ? "" : bytes);
    EXPECT_EQ(NodeCount, 0);
  }
}

// The longest token and one character more, each across a block boundary:
// the 256th character of the second is the first byte of the next block.
TEST_F(DataFileTest, TokenLengthAcrossTheBlockBoundary) {
  constexpr std::size_t Block = std::size_t{64} * 1024;
  std::string text = std::string(Block - 100, ' ') + std::string(254, '0') + "7 ";
  text += std::string(2 * Block - 255 - text.size(), ' ') + std::string(255, '0') + "1";
  ASSERT_TRUE(OpenInputDataFile(Write("lunghi.txt", text)));
  ScopedEndTrap trap;
  EXPECT_EQ(ReadInteger(), 7);
  try {
    ReadInteger();
    ADD_FAILURE() << "no input error";
  } catch (const RunEnded& end) {
    EXPECT_EQ(end.fault, FaultInvalidInput);
  }
}

// Tokens of more than 19 digits (past the fast conversion: the copy in the
// token buffer is converted) cut by a block boundary at every place, each read
// right after a longer token that left its bytes in that buffer. The last one
// ends the file, in a short last block whose bytes beyond the data are still
// those of the block before: the longer token's digits. The values are exact
// in Real: integers below 2^64, and -2^-30.
TEST_F(DataFileTest, LongTokensAcrossTheBlockBoundaryAfterALongerOne) {
  constexpr std::size_t Block = std::size_t{64} * 1024;
  const std::string longer = "-0.000000000931322574615478515625";  // -2^-30, 33 characters
  const Real longerValue = -std::ldexp(1.0L, -30);
  const struct {
    const char* token;
    std::uint64_t magnitude;
    bool negative;
  } tokens[] = {
      {"12345678901234567890", 12345678901234567890ull, false},
      {"-18446744073709551615", 18446744073709551615ull, true},
      {"12345678901234567890000e-3", 12345678901234567890ull, false},
      {"+9876543210987654321.0000", 9876543210987654321ull, false},
  };
  struct Cut {
    std::size_t token, before;  // the token, and how many of its characters precede the boundary
  };
  std::vector<Cut> cuts;
  for (std::size_t t = 0; t < std::size(tokens); ++t)
    for (std::size_t before = 1; before < std::strlen(tokens[t].token); ++before) cuts.push_back({t, before});
  cuts.push_back({0, 5});  // at the end of the file, no line end
  std::string text;
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    text += longer + "\n";
    text += std::string((k + 1) * Block - cuts[k].before - text.size(), ' ') + tokens[cuts[k].token].token;
    if (k + 1 < cuts.size()) text += "\r\n";
  }
  ASSERT_TRUE(OpenInputDataFile(Write("confini.txt", text)));
  ScopedEndTrap trap;
  for (const Cut& cut : cuts) {
    const auto& t = tokens[cut.token];
    SCOPED_TRACE(std::string(t.token) + " cut after " + std::to_string(cut.before) + " characters");
    ASSERT_TRUE(SameReal(ReadReal(), longerValue));
    const Real magnitude = static_cast<Real>(t.magnitude);
    const Real value = ReadReal();
    EXPECT_TRUE(SameReal(value, t.negative ? -magnitude : magnitude)) << value;
  }
  EXPECT_EQ(CurrentInputLine(), 2 * cuts.size());  // on the last line
}

TEST(ReaderWithoutFile, ReadingIsAFault) {
  CloseInputDataFile();
  EXPECT_EXIT(ReadInteger(), ::testing::ExitedWithCode(217), "103");
}

}  // namespace
