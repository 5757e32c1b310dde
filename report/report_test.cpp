#include "report/report.h"

#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfenv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "console/clock.h"
#include "base/program.h"
#include "base/shutdown.h"
#include "console/terminal.h"
#include "model/check.h"
#include "model/model.h"
#include "report/results.h"
#include "solver/truss_fixture.h"

namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// Sunday 5 January 2020, 09:07:03.
PlatformTime FakeClock() { return PlatformTime{2020, 1, 5, 0, 9, 7, 3, 456}; }

// Lines joined with CR LF; the last one gets none.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

const std::string ExpectedHeader = Lines({"CALBONESTRIVADUMPEL", "", "Progetto :;Capriata di prova", ""});

const std::string ExpectedInput = Lines({
    "=============== DATI DI INPUT ===============",
    "",
    "Numero totale dei nodi =;;;;3",
    "",
    "Nodo vincolo CERNIERA  =;;;;1",
    "Nodo vincolo APPOGGIO  =;;;;3",
    "",
    "",
    "NODO (i);Coord. Xi;Coord. Yi;Carico PXi;Carico PYi",
    "   1;    0.000;    0.000;    0.000;    0.000",
    "   2;    2.000;    2.000;    0.000;  -10.000",
    "   3;    4.000;    0.000;    0.000;    0.000",
});

const std::string ExpectedResults = Lines({
    "",
    "=========== RISULTATI DEL CALCOLO ===========",
    "",
    "REAZIONI VINCOLARI:",
    "",
    "Appoggio;Fy =;    5.000",
    "",
    "Cerniera;Fx =;    0.000",
    ";Fy =;    5.000",
    "",
    "ASTA Nodo-Nodo;SFORZO NELL'ASTA",
    "   1 -    2;            -7.071",
    "   1 -    3;             5.000",
    "   2 -    3;            -7.071",
});

const std::string ExpectedFooter = Lines({
                                       "",
                                       "",
                                       "---------------------------------------------",
                                       "---------------------------------------------",
                                       AuthorWebAddress,
                                       "L'autore non si assume nessuna responsabili-",
                                       "ta' sull'uso del presente software. Solo   ",
                                       "l'utilizzatore e' responsabile dei risulta-",
                                       "ti ottenuti con esso.",
                                       " ---------------------------------------------",
                                       "",
                                   }) +
                                   " Elaborazione effettuata il:;;  Domenica 5/1/2020  9:7:3.";

// The writers and the computation stages in the order of the run, for one
// report kind.
void WriteWholeReport(ReportKind kind) {
  CreateReport();
  WriteReportHeader();
  if (kind != ReportKind::RES) WriteInputSection();
  if (kind != ReportKind::INP) ComputeAndWriteResults();
  WriteReportFooter();
  CloseReport();
}

class ReportInMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    SetExtendedPrecision();
    SetClockSourceForTest(FakeClock);
    sink_.assign(4 << 20, '\0');
    SetReportMemorySinkForTest(sink_.data(), sink_.size());
  }
  void TearDown() override {
    SetReportMemorySinkForTest(nullptr, 0);
    SetClockSourceForTest(nullptr);
  }
  std::string Bytes() const { return std::string(sink_.data(), ReportMemoryLength()); }

  std::vector<char> sink_;
};

TEST_F(ReportInMemory, ThreeNodeExampleForEachLayout) {
  const struct {
    const char* name;
    ReportKind kind;
    std::string expected;
  } cases[] = {
      {"ALL", ReportKind::ALL, ExpectedHeader + ExpectedInput + ExpectedResults + ExpectedFooter},
      // Two empty lines (H4 and R1) before the results heading.
      {"RES", ReportKind::RES, ExpectedHeader + ExpectedResults + ExpectedFooter},
      // The footer's two empty lines follow the last node line.
      {"INP", ReportKind::INP, ExpectedHeader + ExpectedInput + ExpectedFooter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadThreeNodeTruss();
    ProjectTitle.Assign("Capriata di prova");
    WriteWholeReport(c.kind);
    EXPECT_EQ(Bytes(), c.expected);
    EXPECT_FALSE(ReportFileOpen);
  }
}

TEST_F(ReportInMemory, TwoNodeBarLineAndRunningNodeIndex) {
  LoadTwoNodeTruss();
  NodeTable.NodeNumber[2] = 42;  // the first column is the position, not the number read
  WriteWholeReport(ReportKind::ALL);
  const std::string bytes = Bytes();
  EXPECT_THAT(bytes, HasSubstr("\r\n   2;    5.000;    0.000;    3.000;    0.000\r\n"));
  EXPECT_THAT(bytes, HasSubstr("\r\nASTA Nodo-Nodo;SFORZO NELL'ASTA\r\n   1 -    2;             3.000\r\n\r\n\r\n"));
  EXPECT_THAT(bytes, HasSubstr("\r\nAppoggio;Fy =;    0.000\r\n"));
}

TEST_F(ReportInMemory, EmptyTitleLeavesTheLabelAndSeparatorAlone) {
  LoadTwoNodeTruss();
  CreateReport();
  WriteReportHeader();
  CloseReport();
  EXPECT_EQ(Bytes(), Lines({"CALBONESTRIVADUMPEL", "", "Progetto :;", ""}));
}

TEST_F(ReportInMemory, RoundedValuesNeverShowNegativeZero) {
  // Every bar of an unloaded truss is zero, some of them negative zero.
  LoadTruss({{0, 0, 0, 0}, {3, 4, 0, 0}, {6, 0, 0, 0}}, 1, 3);
  WriteWholeReport(ReportKind::RES);
  EXPECT_EQ(Bytes().find("-0.000"), std::string::npos) << Bytes();
}

TEST_F(ReportInMemory, FullCapacityReportPassesThroughTheBuffer) {
  LoadStrip(MaxNodes);
  std::feclearexcept(FE_ALL_EXCEPT);
  WriteWholeReport(ReportKind::ALL);
  // The run tests these flags after the writers: sound data must leave none.
  EXPECT_EQ(std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID), 0);
  const std::string bytes = Bytes();
  EXPECT_THAT(bytes, HasSubstr("\r\n9999;29994.000;    0.000;    0.000;    0.000\r\n"));
  EXPECT_THAT(bytes, HasSubstr("\r\n9998 - 9999;"));
  EXPECT_EQ(bytes.back(), '.');
}

// --- The report file on disk -------------------------------------------

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Every name in the working directory that starts like a temporary report.
std::vector<std::string> TemporaryFiles() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".Relazione.csv.", 0) == 0) names.push_back(name);
  }
  return names;
}

// Each test runs in a fresh working directory of its own.
class ReportOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    SetExtendedPrecision();
    SetClockSourceForTest(FakeClock);
    SetReportMemorySinkForTest(nullptr, 0);
    original_ = std::filesystem::current_path();
    std::string name = (std::filesystem::temp_directory_path() / "calbone_report_XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    directory_ = name;
    std::filesystem::current_path(directory_);
    LoadThreeNodeTruss();
    ProjectTitle.Assign("Capriata di prova");
  }
  void TearDown() override {
    SetReportWriteTargetForTest(nullptr);
    SetClockSourceForTest(nullptr);
    std::filesystem::current_path(original_);
    std::filesystem::permissions(directory_, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(directory_);
  }

  std::filesystem::path original_;
  std::filesystem::path directory_;
};

const std::string PreviousReport = "the previous report\r\n";

TEST_F(ReportOnDisk, WrittenBesideAndRenamedOverAtClose) {
  WriteFile("Relazione.csv", PreviousReport);
  const mode_t previousMask = ::umask(022);
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  WriteReportFooter();

  // Until the close the previous report stands as it was.
  EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
  const std::string temporary(ReportTemporaryName());
  ASSERT_EQ(TemporaryFiles(), std::vector<std::string>{temporary});
  struct stat status {};
  ASSERT_EQ(::stat(temporary.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);

  CloseReport();
  ::umask(previousMask);
  EXPECT_FALSE(ReportFileOpen);
  EXPECT_EQ(ReadFile("Relazione.csv"), ExpectedHeader + ExpectedInput + ExpectedFooter);
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  ASSERT_EQ(::stat("Relazione.csv", &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST_F(ReportOnDisk, SecondRunReplacesTheFirstCompletely) {
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  WriteReportFooter();
  CloseReport();
  ProjectTitle.Assign("B");
  CreateReport();
  WriteReportHeader();
  CloseReport();
  EXPECT_EQ(ReadFile("Relazione.csv"), Lines({"CALBONESTRIVADUMPEL", "", "Progetto :;B", ""}));
}

// In a death test: the report is created and written, then the run ends early.
void FaultAfterWriting() {
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  RunTimeFault(FaultWriteError, "a later fault");
}

void SignalAfterWriting() {
  InstallSignalHandlers();
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  ::raise(SIGTERM);
}

TEST_F(ReportOnDisk, AnEarlyEndLeavesThePreviousReportAndNoTemporaryFile) {
  for (bool previousExists : {true, false}) {
    SCOPED_TRACE(previousExists ? "previous report" : "no previous report");
    std::filesystem::remove("Relazione.csv");
    if (previousExists) WriteFile("Relazione.csv", PreviousReport);
    EXPECT_EXIT(FaultAfterWriting(), ExitedWithCode(FaultExitStatus), "a later fault");
    EXPECT_EXIT(SignalAfterWriting(), ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(std::filesystem::exists("Relazione.csv"), previousExists);
    if (previousExists) {
      EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
    }
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
}

void CreateAndClose() {
  const int devNull = ::open("/dev/null", O_RDONLY);
  ::dup2(devNull, STDIN_FILENO);
  CreateReport();
  WriteReportHeader();
  CloseReport();
  EndRun(0);
}

TEST_F(ReportOnDisk, AReportNameThatIsNoRegularFileFaultsAtCreation) {
  const struct {
    const char* name;
    void (*make)();
  } cases[] = {
      {"folder", [] { std::filesystem::create_directory("Relazione.csv"); }},
      // Opening a FIFO must not wait for a reader.
      {"fifo", [] { ASSERT_EQ(::mkfifo("Relazione.csv", 0666), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("Relazione.csv");
    c.make();
    EXPECT_EXIT(CreateAndClose(), ExitedWithCode(FaultExitStatus),
                HasSubstr("101 (Write error): Relazione.csv esiste e non e' un file regolare"));
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
}

// Root may write anywhere: the child gives up its privileges first.
void AsUnprivilegedUser(void (*action)()) {
  if (::geteuid() == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(99);
  }
  action();
}

TEST_F(ReportOnDisk, ReadOnlyDirectoryFaultsAtCreation) {
  WriteFile("Relazione.csv", PreviousReport);
  ::chmod(".", 0555);
  EXPECT_EXIT(AsUnprivilegedUser(CreateAndClose), ExitedWithCode(FaultExitStatus),
              HasSubstr("creazione di Relazione.csv: Permission denied"));
  ::chmod(".", 0700);
  EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

TEST_F(ReportOnDisk, ReadOnlyReportFaultsAtCreation) {
  WriteFile("Relazione.csv", PreviousReport);
  ::chmod("Relazione.csv", 0444);
  ::chmod(".", 0777);
  EXPECT_EXIT(AsUnprivilegedUser(CreateAndClose), ExitedWithCode(FaultExitStatus),
              HasSubstr("apertura di Relazione.csv: Permission denied"));
  ::chmod(".", 0700);
  EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

void WriteSmallReportToFullDisk() {
  SetReportWriteTargetForTest("/dev/full");
  CreateReport();
  WriteReportHeader();
  WriteReportFooter();
  CloseReport();  // the bytes are still held: they fail here
  EndRun(0);
}

void WriteLargeReportToFullDisk() {
  SetReportWriteTargetForTest("/dev/full");
  LoadStrip(MaxNodes);
  CreateReport();
  WriteReportHeader();
  WriteInputSection();  // more than the buffer holds: fails before any close
  EndRun(0);
}

TEST_F(ReportOnDisk, AFullDiskIsAWriteFaultThatLosesNothing) {
  WriteFile("Relazione.csv", PreviousReport);
  EXPECT_EXIT(WriteSmallReportToFullDisk(), ExitedWithCode(FaultExitStatus),
              HasSubstr("101 (Write error): scrittura di Relazione.csv: No space left on device"));
  EXPECT_EXIT(WriteLargeReportToFullDisk(), ExitedWithCode(FaultExitStatus),
              HasSubstr("scrittura di Relazione.csv: No space left on device"));
  EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

}  // namespace
