// The report file on disk, on POSIX systems: the replacement of the old
// report, what it keeps, and every end of the run on the way.
#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfenv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "base/program.h"
#include "base/shutdown.h"
#include "console/clock.h"
#include "console/terminal.h"
#include "model/check.h"
#include "model/model.h"
#include "report/report.h"
#include "report/report_expected.h"
#include "report/report_file.h"
#include "testsupport/end_trap.h"
#include "testsupport/truss_fixture.h"

namespace {

using namespace report_test;
using ::testing::ContainsRegex;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::KilledBySignal;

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

struct stat StatusOf(const char* path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path, &status), 0) << path;
  return status;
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

  // A fresh folder inside the test's own, made the working directory (for one
  // case of a table).
  void EnterFreshFolder(const std::string& name) {
    std::filesystem::current_path(directory_);
    ::chmod(".", 0755);  // an unprivileged user may pass
    std::filesystem::create_directory(name);
    std::filesystem::current_path(directory_ / name);
  }

  std::filesystem::path original_;
  std::filesystem::path directory_;
};

const std::string PreviousReport = "the previous report\r\n";
// The three-node report with its input section.
const std::string NewReport = ExpectedHeader + ExpectedInput + ExpectedFooter;

void WriteInputReport() {
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  WriteReportFooter();
}

// Root may write anywhere: the child gives up its privileges first.
void DropPrivileges() {
  if (::geteuid() == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(99);
  }
}

void AsUnprivilegedUser(void (*action)()) {
  DropPrivileges();
  action();
}

TEST_F(ReportOnDisk, TheNewReportIsInPlaceAtTheEndOfTheFooter) {
  WriteFile("Relazione.csv", PreviousReport);
  CreateReport();
  WriteReportHeader();
  WriteInputSection();

  // Until the last line the previous report stands as it was.
  EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
  const std::string temporary(ReportTemporaryName());
  ASSERT_EQ(TemporaryFiles(), std::vector<std::string>{temporary});

  WriteReportFooter();
  EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  EXPECT_TRUE(ReportFileOpen);

  CloseReport();  // releases what is left, and changes nothing on disk
  EXPECT_FALSE(ReportFileOpen);
  EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

TEST_F(ReportOnDisk, AFirstReportHasTheModeOfANewFile) {
  for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{022, 0644}, {077, 0600}}) {
    SCOPED_TRACE(mask);
    std::filesystem::remove("Relazione.csv");
    const mode_t previousMask = ::umask(mask);
    CreateReport();
    const std::string temporary(ReportTemporaryName());
    EXPECT_EQ(StatusOf(temporary.c_str()).st_mode & 07777, mode);
    WriteReportHeader();
    WriteReportFooter();
    CloseReport();
    ::umask(previousMask);
    EXPECT_EQ(StatusOf("Relazione.csv").st_mode & 07777, mode);
  }
}

TEST_F(ReportOnDisk, SecondRunReplacesTheFirstCompletely) {
  WriteInputReport();
  CloseReport();
  ProjectTitle.Assign("B");
  CreateReport();
  WriteReportHeader();
  WriteReportFooter();
  CloseReport();
  EXPECT_EQ(ReadFile("Relazione.csv"), Lines({"CALBONESTRIVADUMPEL", "", "Progetto :;B", ""}) + ExpectedFooter);
}

// In a death test: the report is written, up to its footer or whole, then the
// run ends.
void FaultBeforeTheFooter() {
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  RunTimeFault(FaultWriteError, "a later fault");
}
void SignalBeforeTheFooter() {
  InstallSignalHandlers();
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  ::raise(SIGTERM);
}
void CloseBeforeTheFooter() {
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  CloseReport();
  EndRun(0);
}
void FaultAfterTheFooter() {
  WriteInputReport();
  RunTimeFault(FaultWriteError, "a later fault");
}
void SignalAfterTheFooter() {
  InstallSignalHandlers();
  WriteInputReport();
  ::raise(SIGTERM);
}

TEST_F(ReportOnDisk, BeforeTheFooterAnEndKeepsTheOldReportAfterItTheNewOneStands) {
  const struct {
    const char* label;
    void (*run)();
    std::function<bool(int)> ends;
    bool newReport;
  } cases[] = {
      {"a fault before the footer", FaultBeforeTheFooter, ExitedWithCode(FaultExitStatus), false},
      {"a signal before the footer", SignalBeforeTheFooter, KilledBySignal(SIGTERM), false},
      {"a close before the footer", CloseBeforeTheFooter, ExitedWithCode(0), false},
      {"a fault after the footer", FaultAfterTheFooter, ExitedWithCode(FaultExitStatus), true},
      {"a signal after the footer", SignalAfterTheFooter, KilledBySignal(SIGTERM), true},
  };
  for (const auto& c : cases) {
    for (bool previousExists : {true, false}) {
      SCOPED_TRACE(std::string(c.label) + (previousExists ? ", previous report" : ", no previous report"));
      std::filesystem::remove("Relazione.csv");
      if (previousExists) WriteFile("Relazione.csv", PreviousReport);
      EXPECT_EXIT(c.run(), c.ends, "");
      if (c.newReport) {
        EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
      } else if (previousExists) {
        EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
      } else {
        EXPECT_FALSE(std::filesystem::exists("Relazione.csv"));
      }
      EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    }
  }
}

// A folder put under the report's name while the report is written: the
// rename fails, the fault names the report, the temporary file goes.
void ReplaceByAFolderMeanwhile() {
  CreateReport();
  WriteReportHeader();
  std::filesystem::remove("Relazione.csv");
  std::filesystem::create_directory("Relazione.csv");
  WriteReportFooter();
  EndRun(0);
}

TEST_F(ReportOnDisk, AFailedReplacementNamesTheReportAndLeavesNoTemporaryFile) {
  WriteFile("Relazione.csv", PreviousReport);
  EXPECT_EXIT(ReplaceByAFolderMeanwhile(), ExitedWithCode(FaultExitStatus),
              HasSubstr("101 (Write error): sostituzione di Relazione.csv: Is a directory"));
  EXPECT_TRUE(std::filesystem::is_directory("Relazione.csv"));
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

// In a death test: the whole report, checking on the way that the old one
// stands until the footer and that the way chosen is the expected one.
ReportFileWay expectedWay = ReportFileWay::None;
void WriteAndCheckTheWay() {
  const std::string before = ReadFile("Relazione.csv");
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  if (ReportFileWayForTest() != expectedWay) {
    std::fprintf(stderr, "way %d, not %d\n", static_cast<int>(ReportFileWayForTest()), static_cast<int>(expectedWay));
    std::_Exit(1);
  }
  if (ReadFile("Relazione.csv") != before) {
    std::fprintf(stderr, "the old report changed before the footer\n");
    std::_Exit(1);
  }
  WriteReportFooter();
  CloseReport();
  std::_Exit(0);
}

TEST_F(ReportOnDisk, TheNewReportKeepsWhatWasSetOnTheOldOne) {
  const ino_t none = 0;
  const struct {
    const char* label;
    void (*setUp)();
    bool unprivileged;
    ReportFileWay way;
    void (*check)(ino_t oldFile);  // oldFile: the inode of the file the name stood for
  } cases[] = {
      {"a private report stays private", [] { ::chmod("Relazione.csv", 0600); }, false, ReportFileWay::Replaced,
       [](ino_t oldFile) {
         const struct stat now = StatusOf("Relazione.csv");
         EXPECT_EQ(now.st_mode & 07777, 0600u);
         EXPECT_NE(now.st_ino, oldFile);
       }},
      {"another user's report keeps its owner, group and mode",
       [] {
         ASSERT_EQ(::chown("Relazione.csv", 65534, 65534), 0);
         ::chmod("Relazione.csv", 0604);
       },
       false, ReportFileWay::Replaced,
       [](ino_t) {
         const struct stat now = StatusOf("Relazione.csv");
         EXPECT_EQ(now.st_uid, 65534u);
         EXPECT_EQ(now.st_gid, 65534u);
         EXPECT_EQ(now.st_mode & 07777, 0604u);
       }},
      {"a symbolic link writes through to its target",
       [] {
         std::filesystem::create_directory("altrove");
         std::filesystem::rename("Relazione.csv", "altrove/vera.csv");
         ASSERT_EQ(::symlink("altrove/vera.csv", "Relazione.csv"), 0);
       },
       false, ReportFileWay::WrittenInPlace,
       [](ino_t) {
         EXPECT_TRUE(std::filesystem::is_symlink("Relazione.csv"));
         EXPECT_EQ(std::filesystem::read_symlink("Relazione.csv"), "altrove/vera.csv");
         EXPECT_EQ(ReadFile("altrove/vera.csv"), NewReport);
       }},
      {"a report with two hard links is written in place", [] { ASSERT_EQ(::link("Relazione.csv", "copia.csv"), 0); },
       false, ReportFileWay::WrittenInPlace,
       [](ino_t oldFile) {
         EXPECT_EQ(StatusOf("Relazione.csv").st_ino, oldFile);
         EXPECT_EQ(StatusOf("Relazione.csv").st_nlink, 2u);
         EXPECT_EQ(ReadFile("copia.csv"), NewReport);
       }},
      {"a dangling link is replaced by a regular file",
       [] {
         std::filesystem::remove("Relazione.csv");
         ASSERT_EQ(::symlink("manca/altrove.csv", "Relazione.csv"), 0);
       },
       false, ReportFileWay::Replaced,
       [](ino_t) {
         EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status("Relazione.csv")));
         EXPECT_FALSE(std::filesystem::exists("manca"));
       }},
      {"a writable report in a read-only folder is written in place",
       [] {
         ::chmod("Relazione.csv", 0666);
         ::chmod(".", 0555);
       },
       true, ReportFileWay::WrittenInPlace,
       [](ino_t oldFile) { EXPECT_EQ(StatusOf("Relazione.csv").st_ino, oldFile); }},
      {"another user's writable report in a sticky shared folder is written in place",
       [] {
         ::chmod("Relazione.csv", 0666);
         ::chmod(".", 01777);
       },
       true, ReportFileWay::WrittenInPlace,
       [](ino_t oldFile) {
         const struct stat now = StatusOf("Relazione.csv");
         EXPECT_EQ(now.st_ino, oldFile);
         EXPECT_EQ(now.st_uid, 0u);
         EXPECT_EQ(now.st_mode & 07777, 0666u);
       }},
  };
  if (::geteuid() != 0) GTEST_SKIP() << "the owners of these cases need root";
  int folder = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EnterFreshFolder("case" + std::to_string(++folder));
    ::chmod(".", 0755);  // the unprivileged user may enter
    WriteFile("Relazione.csv", PreviousReport);
    c.setUp();
    struct stat old {};
    const ino_t oldFile = ::stat("Relazione.csv", &old) == 0 ? old.st_ino : none;
    expectedWay = c.way;
    if (c.unprivileged) {
      EXPECT_EXIT(AsUnprivilegedUser(WriteAndCheckTheWay), ExitedWithCode(0), "");
    } else {
      EXPECT_EXIT(WriteAndCheckTheWay(), ExitedWithCode(0), "");
    }
    EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
    c.check(oldFile);
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
}

// Values of 241 digits make a report of about 10 MB, more than the in-place
// way holds back: it is emptied then and written on, and ends up whole.
TEST_F(ReportOnDisk, AReportTooLargeToHoldBackIsWrittenInPlaceWhole) {
  LoadStrip(MaxNodes);
  for (int i = 1; i <= NodeCount; ++i) {
    NodeTable.X[i] = NodeTable.Y[i] = 1e240L;
    NodeTable.PX[i] = NodeTable.PY[i] = -1e240L;
  }
  std::vector<char> sink(16 << 20);
  SetReportMemorySinkForTest(sink.data(), sink.size());
  WriteInputReport();
  CloseReport();
  const std::string expected(sink.data(), ReportMemoryLength());
  SetReportMemorySinkForTest(nullptr, 0);
  ASSERT_GT(expected.size(), 8u << 20);

  WriteFile("vera.csv", PreviousReport);
  ASSERT_EQ(::symlink("vera.csv", "Relazione.csv"), 0);
  WriteInputReport();
  CloseReport();
  EXPECT_TRUE(ReadFile("vera.csv") == expected) << "the report written in place differs";
  EXPECT_TRUE(std::filesystem::is_symlink("Relazione.csv"));
}

void CreateAndClose() {
  const int devNull = ::open("/dev/null", O_RDONLY);
  ::dup2(devNull, STDIN_FILENO);
  CreateReport();
  WriteReportHeader();
  WriteReportFooter();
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
      {"link to a folder", [] { ASSERT_EQ(::symlink(".", "Relazione.csv"), 0); }},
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

// Each fault names the file that failed: the report when it cannot be written,
// the temporary file when the folder takes no new file.
TEST_F(ReportOnDisk, AReportThatCanBeNeitherReplacedNorWrittenFaultsAtCreation) {
  const struct {
    const char* label;
    bool previousExists;
    mode_t reportMode;
    mode_t folderMode;
    const char* fault;
  } cases[] = {
      {"a read-only folder and a report not writable", true, 0644, 0555,
       "101 (Write error): apertura di Relazione.csv: Permission denied"},
      {"a read-only folder and no report", false, 0, 0555,
       "101 (Write error): creazione di .Relazione.csv.XXXXXX: Permission denied"},
      {"a read-only report in a writable folder", true, 0444, 0777,
       "101 (Write error): apertura di Relazione.csv: Permission denied"},
  };
  int folder = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EnterFreshFolder("case" + std::to_string(++folder));
    if (c.previousExists) {
      WriteFile("Relazione.csv", PreviousReport);
      ::chmod("Relazione.csv", c.reportMode);
    }
    ::chmod(".", c.folderMode);
    EXPECT_EXIT(AsUnprivilegedUser(CreateAndClose), ExitedWithCode(FaultExitStatus), HasSubstr(c.fault));
    ::chmod(".", 0700);
    EXPECT_EQ(std::filesystem::exists("Relazione.csv"), c.previousExists);
    if (c.previousExists) {
      EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
    }
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
}

void WriteSmallReportToFullDisk() {
  SetReportWriteTargetForTest("/dev/full");
  CreateReport();
  WriteReportHeader();
  WriteReportFooter();  // the bytes are held until the footer's end: they fail there
  EndRun(0);
}

void WriteLargeReportToFullDisk() {
  SetReportWriteTargetForTest("/dev/full");
  LoadStrip(MaxNodes);
  CreateReport();
  WriteReportHeader();
  WriteInputSection();  // more than the buffer holds: fails before the footer
  EndRun(0);
}

TEST_F(ReportOnDisk, AFullDiskIsAWriteFaultOfTheTemporaryFileThatLosesNothing) {
  WriteFile("Relazione.csv", PreviousReport);
  const char* fault =
      "101 \\(Write error\\): scrittura di \\.Relazione\\.csv\\.[A-Za-z0-9]{6}: No space left on device";
  EXPECT_EXIT(WriteSmallReportToFullDisk(), ExitedWithCode(FaultExitStatus), ContainsRegex(fault));
  EXPECT_EXIT(WriteLargeReportToFullDisk(), ExitedWithCode(FaultExitStatus), ContainsRegex(fault));
  EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

// A file-size limit below the new report's size: the write fails with an
// error (no signal ends the run), and the old report is kept whole on both
// ways, in place too (room for the new report is taken before the old one is
// emptied).
void WriteUnderASizeLimit() {
  InstallSignalHandlers();
  const rlimit limit{100, 100};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(98);
  WriteInputReport();
  EndRun(0);
}

TEST_F(ReportOnDisk, AFileSizeLimitIsAWriteFaultThatLosesNothing) {
  const struct {
    const char* label;
    bool linked;
    const char* fault;
  } cases[] = {
      {"replaced", false, "scrittura di \\.Relazione\\.csv\\.[A-Za-z0-9]{6}: File too large"},
      {"written in place", true, "scrittura di Relazione\\.csv: File too large"},
  };
  int folder = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EnterFreshFolder("case" + std::to_string(++folder));
    const char* file = c.linked ? "vera.csv" : "Relazione.csv";
    WriteFile(file, PreviousReport);
    if (c.linked) {
      ASSERT_EQ(::symlink("vera.csv", "Relazione.csv"), 0);
    }
    EXPECT_EXIT(WriteUnderASizeLimit(), ExitedWithCode(FaultExitStatus), ContainsRegex(c.fault));
    EXPECT_EQ(ReadFile(file), PreviousReport);
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
}

}  // namespace
