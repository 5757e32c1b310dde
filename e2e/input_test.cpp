// The data file as the user meets it: the report option, bad data, the node
// capacity and a number that cannot be read.

#include <regex>
#include <string>

#include "e2e/harness.h"
#include "e2e/trusses.h"

namespace e2e {
namespace {

// The three-node truss's data with this option line, or with none at all: the
// file then ends after the supports.
std::string WithOptionLine(const char* optionLine) {
  if (optionLine != nullptr) return CapriataData(optionLine);
  std::string data = CapriataData("ALL");
  data.resize(data.size() - 5);  // the option line and its line end
  return data;
}

struct OptionCase {
  const char* optionLine;  // nullptr: the file has no option line
  const char* transcript;
  const char* report;
};

// The six recognised forms, a longer line that starts with one of them, and
// what is not recognised (mixed case, a leading blank, an empty line, no line
// at all): the warning, then everything as for ALL.
TEST(Input, TheReportOptionSelectsTheSectionsAndTheAnnouncement) {
  const std::string noOptionLine = WithOptionLine(nullptr);
  ASSERT_EQ(noOptionLine.substr(noOptionLine.size() - 7), "1   3\r\n");
  const OptionCase cases[] = {
      {"ALL", "capriata3_all.out", "capriata3_all.csv"},
      {"all", "capriata3_all.out", "capriata3_all.csv"},
      {"INP", "capriata3_inp.out", "capriata3_inp.csv"},
      {"inp", "capriata3_inp.out", "capriata3_inp.csv"},
      {"RES", "capriata3_res.out", "capriata3_res.csv"},
      {"res", "capriata3_res.out", "capriata3_res.csv"},
      {"INPUT soltanto", "capriata3_inp.out", "capriata3_inp.csv"},
      {"Res", "capriata3_unrecognised.out", "capriata3_all.csv"},
      {"XYZ", "capriata3_unrecognised.out", "capriata3_all.csv"},
      {" ALL", "capriata3_unrecognised.out", "capriata3_all.csv"},
      {"", "capriata3_unrecognised.out", "capriata3_all.csv"},
      {nullptr, "capriata3_unrecognised.out", "capriata3_all.csv"},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.optionLine != nullptr ? std::string("option line \"") + c.optionLine + "\""
                                         : std::string("no option line"));
    TempDir dir;
    WriteFile(dir / "capriata.dat", WithOptionLine(c.optionLine));
    RunResult run = RunPiped(dir.path, "capriata.dat\n");
    ASSERT_TRUE(ExitedWith(run, 0));
    EXPECT_TRUE(TranscriptIs(c.transcript, run.out));
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(ReportIs(c.report, dir / "Relazione.csv"));
    EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"Relazione.csv", "capriata.dat"}));
  }
}

// Bad data: the error texts, the key wait, status 0; an existing report is
// left byte for byte as it was and no other file appears.
TEST(Input, BadDataAreRefusedAndLeaveTheOldReportAlone) {
  struct Case {
    const char* label;
    const char* data;
  };
  const Case cases[] = {
      {"first node numbered 0", "T\n3\n0 0 0 0 0\n2 2 2 0 -10\n3 4 0 0 0\n1 3\nALL\n"},
      {"first node numbered 2", "T\n3\n2 0 0 0 0\n2 2 2 0 -10\n3 4 0 0 0\n1 3\nALL\n"},
      {"last node numbered 5 of 4", "T\n4\n1 0 0 0 0\n2 2 2 0 -10\n3 4 0 0 0\n5 6 2 0 0\n1 3\nALL\n"},
      {"hinge 7 of 5 nodes", "T\n5\n1 0 0 0 0\n2 1 1 0 0\n3 2 0 0 0\n4 3 1 0 0\n5 4 0 0 0\n7 5\nALL\n"},
      {"roller on a misnumbered node", "T\n5\n1 0 0 0 0\n2 1 1 0 0\n9 2 0 0 0\n4 3 1 0 0\n5 4 0 0 0\n1 3\nALL\n"},
      {"roller 0", "T\n3\n1 0 0 0 0\n2 2 2 0 -10\n3 4 0 0 0\n1 0\nALL\n"},
      {"hinge -1", "T\n3\n1 0 0 0 0\n2 2 2 0 -10\n3 4 0 0 0\n-1 3\nALL\n"},
      {"roller 10000", "T\n3\n1 0 0 0 0\n2 2 2 0 -10\n3 4 0 0 0\n1 10000\nALL\n"},
      {"no node at all", "T\n0\n1 3\nALL\n"},
      {"a negative node count", "T\n-5\n1 3\nALL\n"},
      {"the file ends after the nodes", "T\n3\n1 0 0 0 0\n2 2 2 0 -10\n3 4 0 0 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFile(dir / "errato.dat", c.data);
    WriteFile(dir / "Relazione.csv", OldReport);
    RunResult run = RunPiped(dir.path, "errato.dat\n\n");
    ASSERT_TRUE(ExitedWith(run, 0));
    EXPECT_TRUE(TranscriptIs("bad_data.out", run.out));
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(NoNewReport(dir.path, {"Relazione.csv", "errato.dat"}));
  }
}

// A middle node that is no support may carry any number.
TEST(Input, OnlyTheFirstTheLastAndTheSupportNumbersAreChecked) {
  TempDir dir;
  std::string data = CapriataData("ALL");
  data[data.find("2   2.0")] = '7';  // the middle node numbered 7
  WriteFile(dir / "capriata.dat", data);
  RunResult run = RunPiped(dir.path, "capriata.dat\n");
  ASSERT_TRUE(ExitedWith(run, 0));
  EXPECT_TRUE(TranscriptIs("capriata3_all.out", run.out));
  EXPECT_TRUE(ReportIs("capriata3_all.csv", dir / "Relazione.csv"));
}

// 10000 nodes: the two limit messages and the closing sequence; nothing more
// is read (what follows would be an input error), no report is made, an
// existing one stays as it was.
// A data file saved with a UTF-8 byte order mark (as some editors on Windows
// do): the report's title has no trace of it, and its 34 characters are those
// after the mark.
TEST(Input, AByteOrderMarkIsNotInTheReportTitle) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string title34 = "Capriata di prova, revisione B (2)";
  ASSERT_EQ(title34.size(), 34u);
  const std::string data = CapriataData("ALL");
  const std::string report = Golden("capriata3_all.csv");
  struct Case {
    const char* label;
    std::string data;
    std::string report;
  };
  const Case cases[] = {
      {"the mark before the title", mark + data, report},
      {"the mark before a title of 34 characters and more",
       mark + ReplaceAll(data, "Capriata di prova", title34 + " e note"),
       ReplaceAll(report, "Capriata di prova", title34)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFile(dir / "capriata.dat", c.data);
    RunResult run = RunPiped(dir.path, "capriata.dat\n\n");
    ASSERT_TRUE(ExitedWith(run, 0));
    EXPECT_TRUE(TranscriptIs("capriata3_all.out", run.out));
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(SameReport(c.label, c.report, dir / "Relazione.csv"));
  }
}

TEST(Input, TenThousandNodesAreRefusedBeforeAnyRecordIsRead) {
  TempDir dir;
  WriteFile(dir / "grande.dat", "Troppi nodi\r\n10000\r\n1 uno due tre quattro\r\n");
  WriteFile(dir / "Relazione.csv", OldReport);
  RunResult run = RunPiped(dir.path, "grande.dat\n\n");
  ASSERT_TRUE(ExitedWith(run, 0));
  EXPECT_TRUE(TranscriptIs("nodes10000.out", run.out));
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(NoNewReport(dir.path, {"Relazione.csv", "grande.dat"}));
}

// A number that cannot be read: status 217, standard error names error 106,
// the file, the line and the token; standard output stops right after what the
// input stage had written; no report, the old one untouched.
TEST(Input, AnUnreadableNumberEndsTheRunWithError106) {
  struct Case {
    const char* label;
    const char* data;
    const char* transcript;
    const char* token;
    int line;
  };
  // A coordinate of 256 characters: "0." and 254 zeros.
  std::string longCoordinate = "T\n3\n1 0 0 0 0\n2 0.";
  longCoordinate.append(254, '0').append(" 2 0 -10\n3 4 0 0 0\n1 3\nALL\n");
  const Case cases[] = {
      {"a decimal comma in a coordinate", "T\n3\n1 0 0 0 0\n2 1,5 2 0 -10\n3 4 0 0 0\n1 3\nALL\n",
       "input_error_nodes.out", "1,5", 4},
      {"a node number with a point", "T\n3\n1 0 0 0 0\n2.0 2 2 0 -10\n3 4 0 0 0\n1 3\nALL\n", "input_error_nodes.out",
       "2.0", 4},
      {"a word for the node count", "T\ntre\n1 0 0 0 0\n", "input_error_nodes.out", "tre", 2},
      {"a semicolon glued to a load", "T\r\n3\r\n1 0 0 0 0\r\n2 2 2 0 -10;\r\n3 4 0 0 0\r\n1 3\r\nALL\r\n",
       "input_error_nodes.out", "-10;", 4},
      {"a support number with a point", "T\n3\n1 0 0 0 0\n2 2 2 0 -10\n3 4 0 0 0\n1 3.0\nALL\n",
       "input_error_supports.out", "3.0", 6},
      {"a coordinate too long for a number", longCoordinate.c_str(), "input_error_nodes.out",
       "numero troppo lungo (oltre 255 caratteri) \"0.00000000000000000000000000000000000000...\"", 4},
      {"the file ends inside a record", "T\n3\n1 0 0 0 0\n2 2 2 0 -10\n3 4 0", "input_error_nodes.out", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFile(dir / "rotto.dat", c.data);
    WriteFile(dir / "Relazione.csv", OldReport);
    RunResult run = RunPiped(dir.path, "rotto.dat\n\n");
    ASSERT_TRUE(ExitedWith(run, 217));
    EXPECT_TRUE(GoldenIs(c.transcript, run.out));
    EXPECT_NE(run.err.find("106"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("rotto.dat"), std::string::npos) << run.err;
    if (c.line > 0) {
      EXPECT_NE(run.err.find(c.token), std::string::npos) << run.err;
      EXPECT_TRUE(std::regex_search(run.err, std::regex("(^|[^0-9])" + std::to_string(c.line) + "([^0-9]|$)")))
          << "line " << c.line << " not named in: " << run.err;
    }
    EXPECT_TRUE(NoNewReport(dir.path, {"Relazione.csv", "rotto.dat"}));
  }
}

}  // namespace
}  // namespace e2e
