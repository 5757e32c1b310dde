// The node records read where they stand against the exact conversions, on
// generated data files: plain numbers (the records read in place) mixed with
// every other form the grammar allows (the general reading), blanks, tabs and
// control characters between the numbers, records spread over lines, words
// after the fifth number, the three kinds of line end. Each file is read from
// memory and from disk, its content shifted so that the 64 KiB read blocks cut
// its records at every place, once behind a byte order mark; every column
// must hold the bits of the reference conversion of its token, and the line
// count must be that of the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/reader.h"
#include "numbers/convert.h"
#include "numbers/convert_testing.h"
#include "testsupport/end_trap.h"
#include "testsupport/temp_folder.h"

namespace {

constexpr std::size_t Block = std::size_t{64} * 1024;

bool SameBits(Real a, Real b) { return std::memcmp(&a, &b, 10) == 0; }

struct Record {
  std::int32_t number;
  Real columns[4];
};

// A generated data file and the model it must give.
struct DataFile {
  std::string text;
  std::vector<Record> records;
  std::uint64_t lines = 1;  // the line count after the option line is read
};

class FileMaker {
 public:
  explicit FileMaker(std::uint64_t seed) : random_(seed) {}

  // A title line of `titleLength` bytes (which moves every later byte), then
  // `count` records.
  DataFile Make(std::size_t titleLength, int count, bool mark) {
    DataFile file;
    if (mark) file.text = "\xEF\xBB\xBF";
    file.text += std::string(titleLength, 'T') + "\r\n" + std::to_string(count) + "\r\n";
    file.lines += 2;
    for (int i = 1; i <= count; ++i) {
      Record record{};
      const std::string number = NodeNumber(i);
      EXPECT_TRUE(ConvertIntegerToken(number, &record.number)) << number;
      file.text += Blanks() + number;
      for (Real& column : record.columns) {
        const std::string token = RealToken();
        EXPECT_TRUE(ConvertRealTokenReference(token, &column)) << token;
        if (Chance(3)) {  // the record goes on on the next line
          file.text += LineEnd();
          file.lines += 1;
        }
        file.text += Separator() + token;
      }
      if (Chance(10)) file.text += Separator() + "fine nodo " + std::to_string(i);
      if (Chance(10)) file.text += std::string(static_cast<std::size_t>(Between(1, 30)), ' ');
      file.text += LineEnd();
      file.lines += 1;
      file.records.push_back(record);
    }
    file.text += "1 " + std::to_string(count) + "\r\nALL\r\n";
    file.lines += 2;
    return file;
  }

 private:
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool Chance(int percent) { return Between(1, 100) <= percent; }
  std::string Digits(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>('0' + Between(0, 9));
    return text;
  }
  std::string Sign() { return Chance(40) ? "-" : Chance(10) ? "+" : ""; }

  std::string NodeNumber(int i) {
    if (Chance(85)) return std::to_string(i);
    static const char* const others[] = {"+7", "007", "$1A", "-0x10", "2147483647", "%101", "&17", "-0", "123456789"};
    return others[Between(0, 8)];
  }
  // Mostly plain decimals of every length the place where they stand takes
  // (up to 8 digits on each side of the point), the rest any other form.
  std::string RealToken() {
    if (Chance(80)) {
      std::string token = Sign() + Digits(Between(0, 9));
      if (Chance(90)) token += "." + Digits(Between(0, 9));
      if (token.find_first_of("0123456789") == std::string::npos) token += "5";
      return token;
    }
    static const char* const others[] = {"1e3",     "-.5",
                                         "+2.",     ".",
                                         "-0",      "0.0015",
                                         "E5",      "1E+",
                                         "-1e-3",   "123456789.123456789",
                                         "6.02e23", "-7.",
                                         "+.25",    "00000000000000000000012.5"};
    return others[Between(0, 13)];
  }
  std::string Separator() {
    static const char* const blanks[] = {" ", " ", " ", "\t", "   ", " \t ", "\x01", "\x1f "};
    return blanks[Between(0, 7)];
  }
  std::string Blanks() { return Chance(80) ? "" : Separator(); }
  std::string LineEnd() {
    const int pick = Between(0, 9);
    return pick < 6 ? "\r\n" : pick < 8 ? "\n" : "\r";
  }

  std::mt19937_64 random_;
};

// Reads the whole open data file; false, with the failure told, when the
// reading ends the run.
bool ReadTheWholeFile() {
  ScopedEndTrap trap;
  try {
    if (!ReadDataHeader()) return false;
    ReadNodeRecords();
    ReadSupportsAndOption();
  } catch (const RunEnded& end) {
    ADD_FAILURE() << "the reading ended the run with fault " << end.fault;
    return false;
  }
  return true;
}

void ExpectTheModel(const DataFile& file) {
  ASSERT_TRUE(ReadTheWholeFile());
  ASSERT_EQ(NodeCount, static_cast<int>(file.records.size()));
  for (int i = 1; i <= NodeCount; ++i) {
    const Record& record = file.records[static_cast<std::size_t>(i - 1)];
    ASSERT_EQ(NodeTable.NodeNumber[i], record.number) << "node " << i;
    const Real got[] = {NodeTable.X[i], NodeTable.Y[i], NodeTable.PX[i], NodeTable.PY[i]};
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(SameBits(got[k], record.columns[k])) << "node " << i << " column " << k;
  }
  EXPECT_EQ(RollerNode, NodeCount);
  EXPECT_EQ(ReportOption.View(), "ALL");
  EXPECT_EQ(CurrentInputLine(), file.lines);
}

TEST(ReaderDifferential, RecordsReadWhereTheyStandAgreeWithTheReference) {
  FileMaker maker(2601);
  ScopedTempFolder temporary;
  const std::string path = temporary / "dati.txt";
  // 2 500 records of about 45 bytes: the block boundary falls in the middle
  // of the file; 61 shifts of the title move it over every place of a
  // record.
  for (std::size_t shift = 0; shift <= 60; ++shift) {
    SCOPED_TRACE("title of " + std::to_string(shift) + " bytes");
    const DataFile file = maker.Make(shift, 2500, shift == 7);
    ResetModel();
    OpenInputDataMemory(file.text, "dati.txt");
    ExpectTheModel(file);
    CloseInputDataFile();

    ASSERT_GT(file.text.size(), Block + 1000);
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(file.text.data(), 1, file.text.size(), out);
    std::fclose(out);
    ResetModel();
    ASSERT_TRUE(OpenInputDataFile(path));
    ExpectTheModel(file);
    CloseInputDataFile();
  }
}

// A last block shorter than the one before: its bytes beyond the data are
// still those of the block before, here digits and a blank of the title line
// that would extend the last number. Records that end the file without a
// line end, the last without its supports, must read as the same records
// followed by the supports' zeros: nothing beyond the data may be taken as a
// digit.
TEST(ReaderDifferential, TheLastRecordOfAShortLastBlockTakesNothingBeyondIt) {
  ScopedTempFolder temporary;
  const std::string path = temporary / "corto.txt";
  for (const std::string last : {"3 1.5 2.5 -3.5 4.25", "3 1.5 2.5 -3.5 4", "3 1.5 2.5 -3.5 -.", "3 1 2 3 4"}) {
    SCOPED_TRACE(last);
    const std::string tail = "2 5 6 7 8\r\n" + last;
    const std::string title = std::string(tail.size(), 'T') + "25 25 25";
    std::string text = title + "\r\n3\r\n";
    text += std::string(Block - 100 - text.size(), ' ') + "1 1.0 2.0 3.0 4.0\r\n";
    text += std::string(Block - text.size(), ' ') + tail;
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    ResetModel();
    ASSERT_TRUE(OpenInputDataFile(path));
    ASSERT_TRUE(ReadTheWholeFile());
    CloseInputDataFile();
    Real expected = 0;
    const std::string lastToken = last.substr(last.rfind(' ') + 1);
    ASSERT_TRUE(ConvertRealTokenReference(lastToken, &expected));
    EXPECT_TRUE(SameBits(NodeTable.PY[3], expected)) << static_cast<double>(NodeTable.PY[3]);
    EXPECT_TRUE(SameBits(NodeTable.X[2], 5.0L));
    EXPECT_EQ(HingeNode, 0);
    EXPECT_EQ(RollerNode, 0);
  }
}

}  // namespace
