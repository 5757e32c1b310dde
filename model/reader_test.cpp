#include "model/reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "base/shutdown.h"
#include "model/model.h"

namespace {

struct RunEnded {
  int status;
  int code;
};
[[noreturn]] void ThrowEnd(int status, int code) { throw RunEnded{status, code}; }

// Bit equality of two Reals (tells -0.0 from 0.0; a NaN equals a NaN).
bool SameReal(Real a, Real b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, 10) == 0;
}

constexpr Real Inf = std::numeric_limits<Real>::infinity();

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetModel();
    SetEndTrap(ThrowEnd);
  }
  void TearDown() override {
    CloseInputDataFile();
    SetEndTrap(nullptr);
  }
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
      return end.code;
    }
    return std::nullopt;
  }
  void Open(std::string bytes) {
    data = std::move(bytes);
    OpenInputDataMemory(data, "dati.txt");
  }
  std::string data;
};

// ---------------------------------------------------------------------------
// Tokens.

struct IntegerCase {
  const char* token;
  bool valid;
  std::int32_t value;
};

TEST(ConvertIntegerToken, TokenTable) {
  const IntegerCase cases[] = {
      {"4", true, 4},
      {"4;", false, 0},
      {"1,5", false, 0},
      {"1.5", false, 0},
      {"2.0.1", false, 0},
      {"1e3", false, 0},
      {"-.5", false, 0},
      {"+2.", false, 0},
      {".", false, 0},
      {"1E+", false, 0},
      {"1E", false, 0},
      {"E5", false, 0},
      {"inf", false, 0},
      {"$1A", true, 26},
      {"-0x10", true, -16},
      {"$FFFFFFFF", true, -1},
      {"2147483648", false, 0},
      {"-2147483648", true, INT32_MIN},
      // Signs, prefixes and digits of every base.
      {"+7", true, 7},
      {"-0", true, 0},
      {"007", true, 7},
      {"2147483647", true, INT32_MAX},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"x1f", true, 31},
      {"X1F", true, 31},
      {"0X10", true, 16},
      {"0x", false, 0},
      {"0", true, 0},
      {"$", false, 0},
      {"$-1", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"--1", false, 0},
      {"+-1", false, 0},
      {"$7FFFFFFF", true, INT32_MAX},
      {"$80000000", true, INT32_MIN},
      {"$0FFFFFFFF", true, -1},
      {"$100000000", false, 0},
      {"-$FFFFFFFF", true, 1},
      {"-$80000000", true, INT32_MIN},
      {"$1g", false, 0},
      {"%101", true, 5},
      {"%2", false, 0},
      {"%11111111111111111111111111111111", true, -1},
      {"%111111111111111111111111111111111", false, 0},
      {"&17", true, 15},
      {"&8", false, 0},
      {"&37777777777", true, -1},
      {"&40000000000", false, 0},
      {"12a", false, 0},
      {"ab", false, 0},
      {" 1", false, 0},
      {"", false, 0},
  };
  for (const IntegerCase& c : cases) {
    std::int32_t value = 12345;
    EXPECT_EQ(ConvertIntegerToken(c.token, &value), c.valid) << c.token;
    if (c.valid) {
      EXPECT_EQ(value, c.value) << c.token;
    }
  }
  // Leading zeros do not count against the range.
  std::int32_t value = 0;
  EXPECT_TRUE(ConvertIntegerToken(std::string(250, '0') + "12", &value));
  EXPECT_EQ(value, 12);
}

struct RealCase {
  const char* token;
  bool valid;
  Real value;
};

TEST(ConvertRealToken, TokenTable) {
  const RealCase cases[] = {
      {"4", true, 4.0L},
      {"4;", false, 0},
      {"1,5", false, 0},
      {"1.5", true, 1.5L},
      {"2.0.1", false, 0},
      {"1e3", true, 1000.0L},
      {"-.5", true, -0.5L},
      {"+2.", true, 2.0L},
      {".", true, 0.0L},
      {"1E+", true, 1.0L},
      {"1E", false, 0},
      {"E5", true, 0.0L},
      {"inf", true, Inf},
      {"$1A", false, 0},
      {"-0x10", false, 0},
      {"$FFFFFFFF", false, 0},
      {"2147483648", true, 2147483648.0L},
      {"-2147483648", true, -2147483648.0L},
      // Signs, zero and the special words.
      {"-0", true, -0.0L},
      {"-.", true, -0.0L},
      {"+.", true, 0.0L},
      {"-E5", true, -0.0L},
      {"E+", true, 0.0L},
      {"E", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"-inf", true, -Inf},
      {"+INF", true, Inf},
      {"iNf", true, Inf},
      {"infinity", false, 0},
      {"in", false, 0},
      {"nan", true, std::numeric_limits<Real>::quiet_NaN()},
      {"-NaN", true, std::numeric_limits<Real>::quiet_NaN()},
      {"nan(1)", false, 0},
      // Forms a C library would take and the grammar does not.
      {"0x1p3", false, 0},
      {"0x10", false, 0},
      {" 1", false, 0},
      {"1d5", false, 0},
      // Exponents.
      {"1e+5", true, 100000.0L},
      {"1E-", true, 1.0L},
      {"25E-2", true, 0.25L},
      {".5e1", true, 5.0L},
      {"5.e-1", true, 0.5L},
      {"1e5x", false, 0},
      {"1e5e5", false, 0},
      {"1E+-3", false, 0},
      {"1e5.0", false, 0},
      {"1..5", false, 0},
      {"1.5.", false, 0},
      {"--1", false, 0},
      {"1e0000000000000000000000003", true, 1000.0L},
      {"1e-99999999999999999999", true, 0.0L},
      {"-1e-99999999999999999999", true, -0.0L},
      {"1e99999999999999999999", true, Inf},
      {"-1e4933", true, -Inf},
      {"0e99999999999999", true, 0.0L},
      {"0.000e-999999", true, 0.0L},
      {"1.2e4932", true, Inf},
      {"", false, 0},
  };
  for (const RealCase& c : cases) {
    Real value = 12345.0L;
    EXPECT_EQ(ConvertRealToken(c.token, &value), c.valid) << c.token;
    if (c.valid) {
      EXPECT_TRUE(SameReal(value, c.value)) << c.token << " gave " << value;
    }
    Real reference = 12345.0L;
    EXPECT_EQ(ConvertRealTokenReference(c.token, &reference), c.valid) << c.token;
    if (c.valid) {
      EXPECT_TRUE(SameReal(reference, c.value)) << c.token << " gave " << reference;
    }
  }
}

// Each token must round to the nearest Real, ties to the even significand.
// The expected values follow from exact arithmetic on the decimal digits.
TEST(ConvertRealToken, RoundsToNearest) {
  const Real twoTo64 = std::ldexp(1.0L, 64);
  const Real twoTo65 = std::ldexp(1.0L, 65);
  const Real smallest = std::ldexp(1.0L, -16445);  // the smallest subnormal
  const RealCase cases[] = {
      // 0.1 * 2^67 = 14757395258967641292.8 rounds up to 0xCCCCCCCCCCCCCCCD.
      {"0.1", true, std::ldexp(static_cast<Real>(0xCCCCCCCCCCCCCCCDull), -67)},
      // 2^64 + 1 lies halfway between 2^64 and 2^64 + 2: the even one is 2^64.
      {"18446744073709551617", true, twoTo64},
      // 2^64 + 3 lies halfway between 2^64 + 2 and 2^64 + 4: the even one is 2^64 + 4.
      {"18446744073709551619", true, twoTo64 + 4.0L},
      // Just above the tie it rounds up.
      {"18446744073709551617.000000000000000000000000000001", true, twoTo64 + 2.0L},
      // 2^65 + 18, halfway between 2^65 + 16 (even) and 2^65 + 20, from 19 digits.
      {"3689348814741910325e1", true, twoTo65 + 16.0L},
      {"36893488147419103250", true, twoTo65 + 16.0L},
      // 2^65 + 22, halfway between 2^65 + 20 and 2^65 + 24 (even).
      {"36893488147419103254", true, twoTo65 + 24.0L},
      // Around half the smallest subnormal, 1.82259976594123730126...e-4951.
      {"1.8225997659412373012e-4951", true, 0.0L},
      {"1.8225997659412373013e-4951", true, smallest},
      {"-1.8225997659412373013e-4951", true, -smallest},
      {"3.6451995318824746025e-4951", true, smallest},
      // The largest Real, (2^64 - 1) * 2^16320, is about 1.18973149535723176502e4932.
      {"1.18973149535723176502e4932", true, std::numeric_limits<Real>::max()},
      {"1.18973149535723176509e4932", true, Inf},
  };
  for (const RealCase& c : cases) {
    Real value = 0;
    ASSERT_TRUE(ConvertRealToken(c.token, &value)) << c.token;
    EXPECT_TRUE(SameReal(value, c.value)) << c.token << " gave " << value;
    Real reference = 0;
    ASSERT_TRUE(ConvertRealTokenReference(c.token, &reference)) << c.token;
    EXPECT_TRUE(SameReal(reference, c.value)) << c.token << " gave " << reference;
  }
}

TEST(ConvertRealToken, TokensOfFullLength) {
  // 255 characters: all digits count, whatever their number.
  Real value = 0;
  const std::string ones = "1." + std::string(253, '0');
  ASSERT_TRUE(ConvertRealToken(ones, &value));
  EXPECT_EQ(value, 1.0L);
  const std::string big = std::string(255, '9');  // 10^255 - 1 rounds to the Real nearest 10^255
  Real reference = 0;
  ASSERT_TRUE(ConvertRealToken(big, &value));
  ASSERT_TRUE(ConvertRealTokenReference("1e255", &reference));
  EXPECT_TRUE(SameReal(value, reference));
  EXPECT_FALSE(ConvertRealToken(std::string(256, '1'), &value));
  std::int32_t integer = 0;
  EXPECT_FALSE(ConvertIntegerToken(std::string(256, '0'), &integer));
}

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

TEST_F(ReaderTest, LongTokensAreCutAfter255Characters) {
  // 255 digits make one Real, the rest the next one.
  Open(std::string(255, '0') + "25 3");
  EXPECT_EQ(ReadReal(), 0.0L);
  EXPECT_EQ(ReadReal(), 25.0L);
  EXPECT_EQ(ReadReal(), 3.0L);
  // Controls and codes above 127 belong where they stand: controls separate,
  // high bytes are part of the token.
  Open("\x01\x7F 5\xE8");
  try {
    ReadInteger();
    ADD_FAILURE() << "no input error";
  } catch (const RunEnded& end) {
    EXPECT_EQ(end.code, FaultInvalidInput);
  }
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
  // A long token is cut to 40 bytes.
  EXPECT_EXIT(ReadWholeFile("T\n1\n1 0 0 0 0000000000111111111122222222223333333333;444\n"),
              ::testing::ExitedWithCode(217), "\"0000000000111111111122222222223333333333\\.\\.\\.\"");
}

// ---------------------------------------------------------------------------
// Opening the data file.

class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "calbone_reader_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    ResetModel();
  }
  void TearDown() override {
    CloseInputDataFile();
    SetEndTrap(nullptr);
    std::system(("rm -rf '" + folder + "'").c_str());
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = folder + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
  }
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

  EXPECT_FALSE(OpenInputDataFile(folder + "/missing.txt"));
  EXPECT_FALSE(OpenInputDataFile(folder));       // a folder
  EXPECT_FALSE(OpenInputDataFile("/dev/null"));  // a device
  const std::string fifo = folder + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(OpenInputDataFile(fifo));  // and the open did not wait for a writer
  EXPECT_FALSE(OpenInputDataFile(std::string(path) + std::string(1, '\0') + "x"));
  EXPECT_FALSE(OpenInputDataFile(""));
  // The name is used as typed: a leading blank names another file.
  const std::string blank = Write(" spazio.txt", "T\n");
  EXPECT_TRUE(OpenInputDataFile(blank));
  EXPECT_FALSE(OpenInputDataFile(folder + "/spazio.txt"));
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    EXPECT_FALSE(OpenInputDataFile(path));
  }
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
  constexpr std::size_t Block = 64 * 1024;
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

TEST_F(DataFileTest, ReadErrorIsARunTimeFault) {
  // A descriptor of a folder fails every read.
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  OpenInputDataDescriptor(descriptor, "cartella");
  SetEndTrap(ThrowEnd);
  try {
    ReadDataHeader();
    ADD_FAILURE() << "no read error";
  } catch (const RunEnded& end) {
    EXPECT_EQ(end.status, FaultExitStatus);
    EXPECT_EQ(end.code, FaultReadError);
  }
}

TEST(ReaderWithoutFile, ReadingIsAFault) {
  CloseInputDataFile();
  EXPECT_EXIT(ReadInteger(), ::testing::ExitedWithCode(217), "103");
}

}  // namespace
