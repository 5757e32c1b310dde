// Bad input: files and names no engineer means to give. Each one has a
// defined outcome (a message, or a fault report with status 217), never a
// hang (the harness times out) or a crash.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <string>
#include <thread>

#include "e2e/harness.h"
#include "e2e/trusses.h"

namespace e2e {
namespace {

// The bad-data transcript for a file of that name.
std::string BadData(const std::string& name) { return ReplaceAll(Golden("bad_data.out"), "errato.dat", name); }

// Files whose reading ends in bad data: the check refuses them in order.
TEST(BadInput, EmptyAndAllZeroFilesAreBadData) {
  struct Case {
    const char* label;
    std::string bytes;
  };
  const Case cases[] = {
      {"an empty file", ""},
      {"4 KiB of NUL bytes", std::string(4096, '\0')},
      {"an end-of-file mark first",
       "\x1a"
       "Capriata\n3\n1 0 0 0 0\n"},
      {"10 MB on one line with no line end", std::string(std::size_t{10} * 1024 * 1024, '7')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFile(dir / "ostile.dat", c.bytes);
    RunResult run = RunPiped(dir.path, "ostile.dat\n\n");
    ASSERT_TRUE(ExitedWith(run, 0));
    EXPECT_TRUE(SameBytes("hostile_bad.out", BadData("ostile.dat"), run.out));
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(NoNewReport(dir.path, {"ostile.dat"}));
  }
}

// A binary file: NUL bytes are separators, the first token is bytes no
// number is made of, so the read fails with error 106.
TEST(BadInput, ABinaryFileIsAnInputError) {
  TempDir dir;
  const std::string bytes = std::string(
                                "\x7f"
                                "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\n",
                                17) +
                            std::string("\0\0 \0\x9c\xff\xfe\x80\x01\x02garbage\0\0\0\x90\x91", 22) +
                            std::string(2000, '\0');
  WriteFile(dir / "programma.exe", bytes);
  RunResult run = RunPiped(dir.path, "programma.exe\n\n");
  ASSERT_TRUE(ExitedWith(run, 217));
  EXPECT_TRUE(
      SameBytes("binary.out", ReplaceAll(Golden("input_error_nodes.out"), "rotto.dat", "programma.exe"), run.out));
  EXPECT_NE(run.err.find("106"), std::string::npos) << Escaped(run.err);
  EXPECT_TRUE(NoNewReport(dir.path, {"programma.exe"}));
}

// A title line of 10 MB: the title keeps its first 34 characters, the rest of
// the line is skipped and the data that follow run as usual.
TEST(BadInput, ATenMegabyteTitleLineKeepsItsFirstThirtyFourCharacters) {
  TempDir dir;
  std::string data = CapriataData("ALL");
  data.insert(data.find("\r\n"), std::string(std::size_t{10} * 1024 * 1024, 'x'));
  WriteFile(dir / "capriata.dat", data);
  RunResult run = RunPiped(dir.path, "capriata.dat\n");
  ASSERT_TRUE(ExitedWith(run, 0));
  EXPECT_TRUE(TranscriptIs("capriata3_all.out", run.out));
  EXPECT_TRUE(SameReport(
      "long_title.csv",
      ReplaceAll(Golden("capriata3_all.csv"), ";Capriata di prova\r\n", ";Capriata di provaxxxxxxxxxxxxxxxxx\r\n"),
      dir / "Relazione.csv"));
}

// A token of more than 255 characters is no number: error 106, with the file,
// the line, the item and the token's first 40 characters (never the whole
// token), and no report. As the node count it is an integer far out of range;
// as the X of node 1, "0." and 99 998 zeros, its cut pieces would read as X,
// Y, PX and PY. A token of exactly 255 characters reads as it stands.
TEST(BadInput, AHundredThousandCharacterTokenIsAnInputError) {
  const struct {
    const char* label;
    std::string from, to;
    std::string detail;
  } cases[] = {
      {"as the node count", "\r\n3\r\n", "\r\n" + std::string(100000, '1') + "\r\n",
       "riga 2 (numero dei nodi): numero troppo lungo (oltre 255 caratteri) \"" + std::string(40, '1') + "...\""},
      {"as the X of node 1", "1   0.0   0.0   0.0    0.0", "1 0." + std::string(99998, '0') + " 5 5 5 5",
       "riga 3 (nodo 1, coordinata X): numero troppo lungo (oltre 255 caratteri) \"0." + std::string(38, '0') +
           "...\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    std::string data = CapriataData("ALL");
    data.replace(data.find(c.from), c.from.size(), c.to);
    WriteFile(dir / "rotto.dat", data);
    RunResult run = RunPiped(dir.path, "rotto.dat\n\n");
    ASSERT_TRUE(ExitedWith(run, 217));
    EXPECT_TRUE(GoldenIs("input_error_nodes.out", run.out));
    EXPECT_NE(run.err.find("106"), std::string::npos) << Escaped(run.err.substr(0, 500));
    EXPECT_NE(run.err.find("file \"rotto.dat\", " + c.detail + "\r\n"), std::string::npos)
        << Escaped(run.err.substr(0, 500));
    EXPECT_LT(run.err.size(), 1000u) << "the fault report holds the whole token";
    EXPECT_TRUE(NoNewReport(dir.path, {"rotto.dat"}));
  }
  {
    SCOPED_TRACE("255 characters as the X of node 1");
    TempDir dir;
    std::string data = CapriataData("ALL");
    data.replace(data.find("1   0.0   0.0"), 7, "1 0." + std::string(253, '0'));
    WriteFile(dir / "capriata.dat", data);
    RunResult run = RunPiped(dir.path, "capriata.dat\n");
    ASSERT_TRUE(ExitedWith(run, 0));
    EXPECT_TRUE(TranscriptIs("capriata3_all.out", run.out));
    EXPECT_TRUE(ReportIs("capriata3_all.csv", dir / "Relazione.csv"));
  }
}

// Devices are no data files: the same message as for a missing file, without
// blocking on them or reading /dev/zero for ever. A symbolic link to a data
// file is that file.
TEST(BadInput, DevicesAreRefusedAndALinkIsFollowed) {
  TempDir dir;
  WriteFile(dir / "capriata.dat", CapriataData("INP"));
  ASSERT_EQ(::symlink("capriata.dat", (dir / "collegamento.dat").c_str()), 0);
  RunResult run = RunPiped(dir.path, "/dev/null\n/dev/zero\n/dev/tty\n.\ncollegamento.dat\n", {.timeoutMs = 20000});
  ASSERT_TRUE(ExitedWith(run, 0));
  std::string expected = Golden("capriata3_inp.out");
  expected =
      ReplaceAll(expected, Prompt + "capriata.dat\r\n",
                 Prompt + "/dev/null\r\n" + NoSuchFile + Prompt + "/dev/zero\r\n" + NoSuchFile + Prompt +
                     "/dev/tty\r\n" + NoSuchFile + Prompt + ".\r\n" + NoSuchFile + Prompt + "collegamento.dat\r\n");
  EXPECT_TRUE(SameTranscript("devices.out", expected, run.out));
  EXPECT_TRUE(ReportIs("capriata3_inp.csv", dir / "Relazione.csv"));
}

// A data file that another program keeps cutting short and writing again
// while it is read: whatever part is read, the run ends in one of its defined
// ways, with a complete report or none.
TEST(BadInput, ADataFileThatChangesSizeWhileReadEndsInADefinedWay) {
  constexpr int n = 9999;
  const std::string full = StripData(n, "ALL", [](int i) { return CapacityLoad(i, n); });
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    TempDir dir;
    const fs::path file = dir / "striscia.dat";
    WriteFile(file, full);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      for (std::size_t round = 0; !stop; ++round) {
        std::error_code ignored;
        fs::resize_file(file, round % 2 == 0 ? full.size() / 3 : 0, ignored);
        WriteFile(file, full.substr(0, full.size() - (round % 7) * 1000));
      }
    });
    RunResult run = RunPiped(dir.path, "striscia.dat\n\n", {.timeoutMs = 120000});
    stop = true;
    writer.join();

    std::cout << "[ changing ] attempt " << attempt << ": " << (run.exited ? "exit " : "signal ")
              << (run.exited ? run.exitCode : run.signal)
              << (fs::exists(dir / "Relazione.csv") ? ", report" : ", no report")
              << (run.out.find("ERRORE") != std::string::npos ? ", bad data" : "") << std::endl;
    ASSERT_FALSE(run.timedOut) << Describe(run);
    ASSERT_TRUE(run.exited) << Describe(run);
    if (run.exitCode == 217) {
      EXPECT_NE(run.err, "");
      EXPECT_TRUE(NoNewReport(dir.path, {"striscia.dat"}));
    } else {
      ASSERT_EQ(run.exitCode, 0) << Describe(run);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), FinalPrompt.size())), FinalPrompt);
      if (fs::exists(dir / "Relazione.csv")) {
        std::vector<std::string> problems;
        NormaliseReport(ReadFile(dir / "Relazione.csv"), &problems);
        EXPECT_TRUE(problems.empty()) << "an incomplete report: " << problems.front();
      }
    }
  }
}

}  // namespace
}  // namespace e2e
