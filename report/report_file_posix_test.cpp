// The report file on disk, on POSIX systems: the replacement of the old
// report, what it keeps, and every end of the run on the way.
#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/program.h"
#include "base/shutdown.h"
#include "console/clock.h"
#include "console/clock_testing.h"
#include "console/terminal.h"
#include "model/check.h"
#include "model/model.h"
#include "report/report.h"
#include "report/report_expected_testing.h"
#include "report/report_file.h"
#include "report/report_file_posix_testing.h"
#include "report/report_file_testing.h"
#include "report/report_on_disk_testing.h"
#include "report/report_testing.h"
#include "testsupport/end_trap.h"
#include "testsupport/temp_folder.h"
#include "testsupport/truss_fixture.h"

namespace {

using namespace report_test;
using ::testing::ContainsRegex;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::KilledBySignal;

// --- The report file on disk -------------------------------------------

struct stat StatusOf(const char* path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path, &status), 0) << path;
  return status;
}

// Whether the working directory takes a file without a name.
bool TakesUnnamedFiles() {
  const int fd = ::open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A descriptor of this process open on a file without a name in the working
// directory (the new report while it is written), or -1.
int UnnamedFileDescriptor() {
  const std::string prefix = (std::filesystem::current_path() / "#").string();
  const std::string suffix = " (deleted)";
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.rfind(prefix, 0) == 0 && target.size() > suffix.size() &&
        target.compare(target.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return std::stoi(entry.path().filename().string());
    }
  }
  return -1;
}

// The two kinds of new file the replaced way makes: one without a name until
// the commit (where the system makes them), and a named temporary file.
struct NewFileKind {
  const char* label;
  bool named;
};
constexpr NewFileKind NewFileKinds[] = {{"an unnamed new file", false}, {"a named temporary file", true}};

// The system of a test makes no file without a name (O_TMPFILE is refused as
// by a file system without them) while refuseUnnamedFiles is set.
bool refuseUnnamedFiles = false;
int OpenRefusingUnnamedFiles(int folder, const char* name, int flags, mode_t mode) {
  if (refuseUnnamedFiles && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = EINVAL;
    return -1;
  }
  return ::openat(folder, name, flags, mode);
}

// Makes the replaced way use that kind; false when the working directory
// cannot give it (no unnamed files there).
bool UseNewFileKind(const NewFileKind& kind) {
  refuseUnnamedFiles = kind.named;
  return kind.named || TakesUnnamedFiles();
}

// Each test runs in a fresh working directory of its own.
class ReportOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    SetExtendedPrecision();
    SetClockSourceForTest(FakeClock);
    SetReportMemorySinkForTest(nullptr, 0);
    original_ = std::filesystem::current_path();
    directory_ = folder_.Path();
    std::filesystem::current_path(directory_);
    LoadThreeNodeTruss();
    ProjectTitle.Assign("Capriata di prova");
  }
  void TearDown() override {
    refuseUnnamedFiles = false;
    SetClockSourceForTest(nullptr);
    std::filesystem::current_path(original_);
  }

  // A fresh folder inside the test's own, made the working directory (for one
  // case of a table).
  void EnterFreshFolder(const std::string& name) {
    std::filesystem::current_path(directory_);
    ::chmod(".", 0755);  // an unprivileged user may pass
    std::filesystem::create_directory(name);
    std::filesystem::current_path(directory_ / name);
  }

  ScopedTempFolder folder_;
  std::filesystem::path original_;
  std::filesystem::path directory_;
  ScopedCall<decltype(reportCalls.openat)> openat_{reportCalls.openat, OpenRefusingUnnamedFiles};
};

// The names in a folder, sorted.
std::vector<std::string> ListOf(const char* folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Root may write anywhere: the child gives up its privileges first.
void DropPrivileges() {
  if (::geteuid() == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(99);
  }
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

void AsUnprivilegedUser(void (*action)()) {
  DropPrivileges();
  action();
}

TEST_F(ReportOnDisk, TheNewReportIsInPlaceAtTheEndOfTheFooter) {
  for (const NewFileKind& kind : NewFileKinds) {
    SCOPED_TRACE(kind.label);
    if (!UseNewFileKind(kind)) continue;
    for (bool previousExists : {true, false}) {
      SCOPED_TRACE(previousExists ? "previous report" : "no previous report");
      std::filesystem::remove("Relazione.csv");
      if (previousExists) WriteFile("Relazione.csv", PreviousReport);
      CreateReport();
      WriteReportHeader();
      WriteInputSection();

      // Until the last line the previous report stands as it was, and the new
      // one is in a file of its own: an unnamed one, or the temporary file.
      EXPECT_EQ(std::filesystem::exists("Relazione.csv"), previousExists);
      if (previousExists) {
        EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
      }
      const std::string temporary(ReportTemporaryName());
      if (kind.named) {
        ASSERT_EQ(TemporaryFiles(), std::vector<std::string>{temporary});
      } else {
        EXPECT_EQ(temporary, "");
        EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
        EXPECT_GE(UnnamedFileDescriptor(), 0);
      }

      WriteReportFooter();
      EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
      EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
      EXPECT_EQ(UnnamedFileDescriptor(), -1);
      EXPECT_TRUE(ReportFileOpen);

      CloseReport();  // releases what is left, and changes nothing on disk
      EXPECT_FALSE(ReportFileOpen);
      EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
      EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    }
  }
}

TEST_F(ReportOnDisk, AFirstReportHasTheModeOfANewFile) {
  for (const NewFileKind& kind : NewFileKinds) {
    SCOPED_TRACE(kind.label);
    if (!UseNewFileKind(kind)) continue;
    for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{022, 0644}, {077, 0600}}) {
      SCOPED_TRACE(mask);
      std::filesystem::remove("Relazione.csv");
      const mode_t previousMask = ::umask(mask);
      CreateReport();
      // The new file has that mode while it is written.
      struct stat made {};
      if (kind.named) {
        made = StatusOf(std::string(ReportTemporaryName()).c_str());
      } else {
        EXPECT_EQ(::fstat(UnnamedFileDescriptor(), &made), 0);
      }
      EXPECT_EQ(made.st_mode & 07777, mode);
      WriteReportHeader();
      WriteReportFooter();
      CloseReport();
      ::umask(previousMask);
      EXPECT_EQ(StatusOf("Relazione.csv").st_mode & 07777, mode);
    }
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

// In a death test, beside the ends of report_on_disk_testing.h: a signal before and
// after the footer.
// A signal from outside is acted on at the run's next known point
// (ServeSignals); one that comes while the report is committed waits for the
// commit to finish.
void SignalBeforeTheFooter() {
  InstallSignalHandlers();
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  ::raise(SIGTERM);
  ServeSignals();
}
void SignalAfterTheFooter() {
  InstallSignalHandlers();
  WriteInputReport();
  ::raise(SIGTERM);
  ServeSignals();
}
void SignalDuringTheCommit() {
  InstallSignalHandlers();
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  ::raise(SIGTERM);
  WriteReportFooter();
  ServeSignals();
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
      {"a signal during the commit", SignalDuringTheCommit, KilledBySignal(SIGTERM), true},
  };
  for (const NewFileKind& kind : NewFileKinds) {
    SCOPED_TRACE(kind.label);
    if (!UseNewFileKind(kind)) continue;
    for (const auto& c : cases) {
      for (bool previousExists : {true, false}) {
        SCOPED_TRACE(std::string(c.label) + (previousExists ? ", previous report" : ", no previous report"));
        std::filesystem::remove("Relazione.csv");
        if (previousExists) WriteFile("Relazione.csv", PreviousReport);
        EXPECT_EXIT(c.run(), c.ends, "");
        ExpectTheReportAfterTheEnd(c.newReport, previousExists);
      }
    }
  }
}

// A kill that no cleanup sees (SIGKILL, the out-of-memory killer) while the
// report is written: the new file has no name yet, so nothing is left of it.
void KilledBeforeTheFooter() {
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  ::raise(SIGKILL);
}

TEST_F(ReportOnDisk, AKillThatNoCleanupSeesLeavesNothingButTheOldReport) {
  if (!TakesUnnamedFiles()) GTEST_SKIP() << "this file system makes no file without a name";
  LoadStrip(MaxNodes);  // more than the report's buffer: bytes are in the new file
  for (bool previousExists : {true, false}) {
    SCOPED_TRACE(previousExists ? "previous report" : "no previous report");
    std::filesystem::remove("Relazione.csv");
    if (previousExists) WriteFile("Relazione.csv", PreviousReport);
    EXPECT_EXIT(KilledBeforeTheFooter(), KilledBySignal(SIGKILL), "");
    EXPECT_EQ(std::filesystem::exists("Relazione.csv"), previousExists);
    if (previousExists) {
      EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
    }
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
}

// A folder put under the report's name while the report is written: the
// report is no longer the file opened at the start, so nothing is renamed
// over what stands there now; the fault names the report, the temporary file
// goes.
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
              HasSubstr("101 (Write error): sostituzione di Relazione.csv: il file e' stato tolto o sostituito"));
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
      {"a symbolic link's target is replaced in its own folder, and the link stays",
       [] {
         std::filesystem::create_directory("altrove");
         std::filesystem::rename("Relazione.csv", "altrove/vera.csv");
         ASSERT_EQ(::symlink("altrove/vera.csv", "Relazione.csv"), 0);
         ::chmod("altrove/vera.csv", 0640);
       },
       false, ReportFileWay::Replaced,
       [](ino_t oldFile) {
         EXPECT_TRUE(std::filesystem::is_symlink("Relazione.csv"));
         EXPECT_EQ(std::filesystem::read_symlink("Relazione.csv"), "altrove/vera.csv");
         EXPECT_EQ(ReadFile("altrove/vera.csv"), NewReport);
         const struct stat now = StatusOf("altrove/vera.csv");
         EXPECT_NE(now.st_ino, oldFile);
         EXPECT_EQ(now.st_mode & 07777, 0640u);
         EXPECT_EQ(ListOf("altrove"), std::vector<std::string>{"vera.csv"});
       }},
      {"a chain of links leads to the target's folder",
       [] {
         std::filesystem::create_directories("uno/due");
         std::filesystem::rename("Relazione.csv", "uno/due/vera.csv");
         ASSERT_EQ(::symlink("due/vera.csv", "uno/tramite.csv"), 0);
         ASSERT_EQ(::symlink("uno/tramite.csv", "Relazione.csv"), 0);
       },
       false, ReportFileWay::Replaced,
       [](ino_t oldFile) {
         EXPECT_EQ(std::filesystem::read_symlink("uno/tramite.csv"), "due/vera.csv");
         EXPECT_EQ(ReadFile("uno/due/vera.csv"), NewReport);
         EXPECT_NE(StatusOf("uno/due/vera.csv").st_ino, oldFile);
         EXPECT_EQ(ListOf("uno/due"), std::vector<std::string>{"vera.csv"});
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
      {"another user's writable report in a folder open to all: the owner a new file cannot get sends it in place",
       [] {
         ::chmod("Relazione.csv", 0666);
         ::chmod(".", 0777);
       },
       true, ReportFileWay::WrittenInPlace,
       [](ino_t oldFile) {
         const struct stat now = StatusOf("Relazione.csv");
         EXPECT_EQ(now.st_ino, oldFile);
         EXPECT_EQ(now.st_uid, 0u);
       }},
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

// --- What a rename would undo, or cannot do ------------------------------

// In a child: a mount namespace of its own, so that what it mounts goes with
// it. false when the process may not (no root, or no right to mount).
bool EnterOwnMountNamespace() {
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool BindFile(const char* source, const char* target) {
  return ::mount(source, target, nullptr, MS_BIND, nullptr) == 0;
}

// Whether this process may bind a file over another (tried in a child).
bool CanBindFiles() {
  WriteFile(".probe", "");
  const pid_t child = ::fork();
  if (child == 0) std::_Exit(EnterOwnMountNamespace() && BindFile(".probe", ".probe") ? 0 : 1);
  int status = 0;
  const bool bound =
      child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::filesystem::remove(".probe");
  return bound;
}

// In a death test, in a mount namespace of its own: mountSource is mounted
// over Relazione.csv, and the report is written.
const char* mountSource = nullptr;
void WriteOverAMountedReport() {
  if (!EnterOwnMountNamespace() || !BindFile(mountSource, "Relazione.csv")) std::_Exit(97);
  WriteAndCheckTheWay();
}

// A report that is a mount point of its own (a single file mounted into the
// folder, as container volumes are): no rename can replace it. Nothing asks
// before: the rename refused at the commit sends it in place, through the
// mount, from the new file.
TEST_F(ReportOnDisk, AMountedReportIsWrittenInPlace) {
  if (!CanBindFiles()) GTEST_SKIP() << "binding a file over another needs root with the right to mount";
  std::string elsewhere = "/dev/shm/calbone_report_XXXXXX";
  const int made = ::mkstemp(elsewhere.data());
  if (made >= 0) ::close(made);
  const struct {
    const char* label;
    std::string source;
  } cases[] = {
      {"a file of another file system", made >= 0 ? elsewhere : ""},
      // Same device as the folder: only the mount itself tells.
      {"a file of the folder's own file system", (directory_ / "vera.csv").string()},
  };
  const std::string underTheMount = "the file under the mount\r\n";
  std::string unavailable;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.source.empty()) {
      unavailable = std::string(c.label) + ": no file could be made in /dev/shm";
      continue;
    }
    WriteFile(c.source, PreviousReport);
    WriteFile("Relazione.csv", underTheMount);
    mountSource = c.source.c_str();
    expectedWay = ReportFileWay::Replaced;
    EXPECT_EXIT(WriteOverAMountedReport(), ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile(c.source), NewReport);
    EXPECT_EQ(ReadFile("Relazione.csv"), underTheMount);
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
  if (made >= 0) std::filesystem::remove(elsewhere);
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
}

// Sets or clears the append-only flag of a folder: false when the file system
// keeps no such flag or the process may not set it.
bool SetAppendOnly(const char* folder, bool appendOnly) {
  const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = appendOnly ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

// An append-only folder takes new names but lets none go: a temporary name
// there would stay for good, and no rename could put it over the report. The
// report is written in place; a first report is linked under its name at
// once, or, where the new file must be named from the start, created under
// its name at the commit.
TEST_F(ReportOnDisk, AnAppendOnlyFolderKeepsNoTemporaryName) {
  if (!SetAppendOnly(".", true) || !SetAppendOnly(".", false)) {
    GTEST_SKIP() << "the append-only flag needs root and a file system that keeps it";
  }
  int folder = 0;
  for (const NewFileKind& kind : NewFileKinds) {
    SCOPED_TRACE(kind.label);
    if (!UseNewFileKind(kind)) continue;
    for (bool previousExists : {true, false}) {
      SCOPED_TRACE(previousExists ? "previous report" : "no previous report");
      EnterFreshFolder("case" + std::to_string(++folder));
      if (previousExists) WriteFile("Relazione.csv", PreviousReport);
      struct stat old {};
      const bool hadReport = ::stat("Relazione.csv", &old) == 0;
      ASSERT_TRUE(SetAppendOnly(".", true));
      expectedWay = previousExists || kind.named ? ReportFileWay::WrittenInPlace : ReportFileWay::Replaced;
      EXPECT_EXIT(WriteAndCheckTheWay(), ExitedWithCode(0), "");
      ASSERT_TRUE(SetAppendOnly(".", false));
      EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
      if (hadReport) {
        EXPECT_EQ(StatusOf("Relazione.csv").st_ino, old.st_ino);
      }
      EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    }
  }
}

// A dangling link in an append-only folder can never be replaced: that is a
// fault at the start, before any result, and no name is left behind.
TEST_F(ReportOnDisk, ADanglingLinkInAnAppendOnlyFolderFaultsAtCreation) {
  if (!SetAppendOnly(".", true) || !SetAppendOnly(".", false)) {
    GTEST_SKIP() << "the append-only flag needs root and a file system that keeps it";
  }
  int folder = 0;
  for (const NewFileKind& kind : NewFileKinds) {
    SCOPED_TRACE(kind.label);
    if (!UseNewFileKind(kind)) continue;
    EnterFreshFolder("case" + std::to_string(++folder));
    ASSERT_EQ(::symlink("nowhere.csv", "Relazione.csv"), 0);
    ASSERT_TRUE(SetAppendOnly(".", true));
    EXPECT_EXIT(CreateAndClose(), ExitedWithCode(FaultExitStatus),
                HasSubstr("101 (Write error): sostituzione di Relazione.csv: permesso negato"));
    ASSERT_TRUE(SetAppendOnly(".", false));
    EXPECT_TRUE(std::filesystem::is_symlink("Relazione.csv"));
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
}

// An access list (a user allowed to read) in the kernel's format.
std::string ReadableByNobody() {
  const std::uint32_t version = 2;
  const struct {
    std::uint16_t tag, permissions;
    std::uint32_t id;
  } entries[] = {{0x01, 6, ~0u}, {0x02, 4, 65534}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 4, ~0u}};
  std::string bytes(reinterpret_cast<const char*>(&version), sizeof version);
  for (const auto& entry : entries) {
    bytes.append(reinterpret_cast<const char*>(&entry.tag), sizeof entry.tag);
    bytes.append(reinterpret_cast<const char*>(&entry.permissions), sizeof entry.permissions);
    bytes.append(reinterpret_cast<const char*>(&entry.id), sizeof entry.id);
  }
  return bytes;
}

// The value of an extended attribute of a file ("" when it has none).
std::string AttributeOf(const char* path, const char* name) {
  char value[256];
  const ssize_t length = ::getxattr(path, name, value, sizeof value);
  return length < 0 ? std::string() : std::string(value, static_cast<std::size_t>(length));
}

// What the user set on the report (a user's tag, an access list) is copied
// onto the new file, which then replaces the report; on a report of mode 0400
// too, whose owner may not set a tag on it. An attribute of the system's own
// namespaces (a security label, which a new file gets from the policy) is
// left alone.
TEST_F(ReportOnDisk, AReportWithExtendedAttributesKeepsThem) {
  const struct {
    const char* label;
    const char* name;
    std::string value;
    mode_t mode;
    bool copied;
    bool byItsOwner;  // the run, and the report, of a user without privileges (where root can give them)
  } cases[] = {
      {"a user's tag", "user.calbone.stato", "da rivedere", 0644, true, false},
      {"a user's tag on a report of mode 0600, run by its owner", "user.calbone.stato", "da rivedere", 0600, true,
       true},
      {"a user's tag on a report of mode 0400", "user.calbone.stato", "da rivedere", 0400, true, false},
      {"an access list", "system.posix_acl_access", ReadableByNobody(), 0640, true, false},
      {"a security label only", "security.calbone", "etichetta", 0644, false, false},
      {"a trusted attribute only", "trusted.calbone", "fidato", 0644, false, false},
  };
  std::string unsupported;
  int folder = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EnterFreshFolder("case" + std::to_string(++folder));
    WriteFile("Relazione.csv", PreviousReport);
    if (::setxattr("Relazione.csv", c.name, c.value.data(), c.value.size(), 0) != 0) {
      unsupported += std::string(unsupported.empty() ? "" : "; ") + c.label + ": " + std::strerror(errno);
      continue;
    }
    ::chmod("Relazione.csv", c.mode);
    const bool byItsOwner = c.byItsOwner && ::geteuid() == 0;
    if (byItsOwner) {
      ASSERT_EQ(::chown("Relazione.csv", 65534, 65534), 0);
      ASSERT_EQ(::chown(".", 65534, 65534), 0);
    }
    const std::string set = AttributeOf("Relazione.csv", c.name);
    const mode_t mode = StatusOf("Relazione.csv").st_mode & 07777;
    const ino_t oldFile = StatusOf("Relazione.csv").st_ino;
    expectedWay = ReportFileWay::Replaced;
    if (byItsOwner) {
      EXPECT_EXIT(AsUnprivilegedUser(WriteAndCheckTheWay), ExitedWithCode(0), "");
    } else {
      EXPECT_EXIT(WriteAndCheckTheWay(), ExitedWithCode(0), "");
    }
    EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
    EXPECT_NE(StatusOf("Relazione.csv").st_ino, oldFile);
    EXPECT_EQ(StatusOf("Relazione.csv").st_mode & 07777, mode);
    if (c.copied) {
      EXPECT_EQ(AttributeOf("Relazione.csv", c.name), set);
    }
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
  if (!unsupported.empty()) GTEST_SKIP() << "this file system takes no such attribute (" << unsupported << ")";
}

// The flags a user may set (no dump, no access time) come onto the new file,
// which replaces the report.
TEST_F(ReportOnDisk, AReportKeepsTheFlagsItsUserSet) {
  WriteFile("Relazione.csv", PreviousReport);
  const int fd = ::open("Relazione.csv", O_RDONLY | O_CLOEXEC);
  int flags = 0;
  const bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= FS_NODUMP_FL | FS_NOATIME_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  ::close(fd);
  if (!set) GTEST_SKIP() << "this file system keeps no such flags";
  const ino_t oldFile = StatusOf("Relazione.csv").st_ino;
  expectedWay = ReportFileWay::Replaced;
  EXPECT_EXIT(WriteAndCheckTheWay(), ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
  EXPECT_NE(StatusOf("Relazione.csv").st_ino, oldFile);
  const int now = ::open("Relazione.csv", O_RDONLY | O_CLOEXEC);
  int kept = 0;
  EXPECT_EQ(::ioctl(now, FS_IOC_GETFLAGS, &kept), 0);
  ::close(now);
  EXPECT_EQ(kept & (FS_NODUMP_FL | FS_NOATIME_FL), FS_NODUMP_FL | FS_NOATIME_FL);
}

// In a death test: the report is written up to its footer on the expected
// way, then something changes under it (the rename made impossible, the
// report's file taken away), then the footer ends it.
void (*meanwhile)() = nullptr;
void ChangedBeforeTheFooter() {
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  if (ReportFileWayForTest() != expectedWay) {
    std::fprintf(stderr, "not the expected way\n");
    std::_Exit(1);
  }
  meanwhile();
  WriteReportFooter();
  CloseReport();
  std::_Exit(0);
}

// A replacement that the system refuses only at the commit is finished in
// place, through the report opened at the start; the new file goes.
TEST_F(ReportOnDisk, AReplacementRefusedAtTheCommitIsFinishedInPlace) {
  const struct {
    const char* label;
    bool (*available)();
    void (*meanwhile)();
    bool namedToo;  // a named temporary file can go too
  } cases[] = {
      {"a file mounted over the report meanwhile", CanBindFiles,
       [] {
         if (!EnterOwnMountNamespace() || !BindFile("vera.csv", "Relazione.csv")) std::_Exit(97);
       },
       true},
      // A named temporary file made before could never be removed from it.
      {"the folder made append-only meanwhile", [] { return SetAppendOnly(".", true) && SetAppendOnly(".", false); },
       [] {
         if (!SetAppendOnly(".", true)) std::_Exit(97);
       },
       false},
  };
  std::string unavailable;
  int folder = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EnterFreshFolder("case" + std::to_string(++folder));
    if (!c.available()) {
      unavailable += std::string(unavailable.empty() ? "" : "; ") + c.label + " needs root";
      continue;
    }
    for (const NewFileKind& kind : NewFileKinds) {
      SCOPED_TRACE(kind.label);
      if (!UseNewFileKind(kind) || (kind.named && !c.namedToo)) continue;
      EnterFreshFolder("case" + std::to_string(++folder));
      WriteFile("Relazione.csv", PreviousReport);
      WriteFile("vera.csv", "the mounted file\r\n");
      const ino_t oldFile = StatusOf("Relazione.csv").st_ino;
      meanwhile = c.meanwhile;
      expectedWay = ReportFileWay::Replaced;
      EXPECT_EXIT(ChangedBeforeTheFooter(), ExitedWithCode(0), "");
      SetAppendOnly(".", false);
      EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
      EXPECT_EQ(StatusOf("Relazione.csv").st_ino, oldFile);
      EXPECT_EQ(ReadFile("vera.csv"), "the mounted file\r\n");
      EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    }
  }
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
}

// A link that another user made in the folder is followed only to that
// user's own file: one planted to lead elsewhere (to root's files, say) is
// refused at the start, and what it points to stays as it was.
TEST_F(ReportOnDisk, ALinkOfAnotherUserLeadsOnlyToThatUsersFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "the owners of these cases need root";
  const struct {
    const char* label;
    uid_t targetOwner;
    bool followed;
  } cases[] = {
      {"to a file of that user", 65534, true},
      {"to a file of the user who runs the program", 0, false},
  };
  int folder = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EnterFreshFolder("case" + std::to_string(++folder));
    WriteFile("vera.csv", PreviousReport);
    ASSERT_EQ(::chown("vera.csv", c.targetOwner, c.targetOwner), 0);
    ASSERT_EQ(::symlink("vera.csv", "Relazione.csv"), 0);
    ASSERT_EQ(::lchown("Relazione.csv", 65534, 65534), 0);
    if (c.followed) {
      expectedWay = ReportFileWay::Replaced;
      EXPECT_EXIT(WriteAndCheckTheWay(), ExitedWithCode(0), "");
      EXPECT_EQ(ReadFile("vera.csv"), NewReport);
      EXPECT_EQ(StatusOf("vera.csv").st_uid, c.targetOwner);
    } else {
      EXPECT_EXIT(CreateAndClose(), ExitedWithCode(FaultExitStatus),
                  HasSubstr("101 (Write error): apertura di Relazione.csv (in vera.csv): permesso negato"));
      EXPECT_EQ(ReadFile("vera.csv"), PreviousReport);
    }
    EXPECT_TRUE(std::filesystem::is_symlink("Relazione.csv"));
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
}

// The report's file removed, or replaced by a rename as an editor saves it,
// while the run computes, where it is written in place (the old file keeps
// another name here, a hard link): the new report would go into a file that
// nobody sees under the name, so the run ends with a fault instead of a
// report reported as written, and what stands under the names is left alone.
TEST_F(ReportOnDisk, AReportFileReplacedMeanwhileIsAFault) {
  const struct {
    const char* label;
    void (*meanwhile)();
    const char* left;  // what Relazione.csv holds after the run ("" when it is gone)
  } cases[] = {
      {"saved over by another program",
       [] {
         WriteFile("copia.tmp", "edited\r\n");
         if (::rename("copia.tmp", "Relazione.csv") != 0) std::_Exit(97);
       },
       "edited\r\n"},
      {"removed", [] { ::unlink("Relazione.csv"); }, ""},
  };
  int folder = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EnterFreshFolder("case" + std::to_string(++folder));
    WriteFile("Relazione.csv", PreviousReport);
    ASSERT_EQ(::link("Relazione.csv", "vera.csv"), 0);
    meanwhile = c.meanwhile;
    expectedWay = ReportFileWay::WrittenInPlace;
    EXPECT_EXIT(ChangedBeforeTheFooter(), ExitedWithCode(FaultExitStatus),
                HasSubstr("101 (Write error): scrittura di Relazione.csv: il file e' stato tolto o sostituito"));
    EXPECT_EQ(ReadFile("Relazione.csv"), c.left);
    EXPECT_EQ(ReadFile("vera.csv"), PreviousReport);
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
}

// On the replaced way the commit looks at what the name stands for before the
// rename: a report like the old one (another run's, finished first; an
// editor's save) or none is replaced as the old one would have been, as the
// last of several runs at once leaves its report; anything else put there
// meanwhile is left alone, and the run faults.
TEST_F(ReportOnDisk, AReplacementLooksAtWhatTheNameStandsForBeforeTheRename) {
  const struct {
    const char* label;
    void (*meanwhile)();
    bool replaced;
  } cases[] = {
      {"saved over by another program",
       [] {
         WriteFile("copia.tmp", "edited\r\n");
         if (::rename("copia.tmp", "Relazione.csv") != 0) std::_Exit(97);
       },
       true},
      {"removed", [] { ::unlink("Relazione.csv"); }, true},
      {"a symbolic link put there",
       [] {
         ::unlink("Relazione.csv");
         if (::symlink("vera.csv", "Relazione.csv") != 0) std::_Exit(97);
       },
       false},
      {"a file with a second hard link put there",
       [] {
         WriteFile("copia.tmp", "edited\r\n");
         if (::link("copia.tmp", "altra.csv") != 0 || ::rename("copia.tmp", "Relazione.csv") != 0) std::_Exit(97);
       },
       false},
  };
  int folder = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EnterFreshFolder("case" + std::to_string(++folder));
    WriteFile("Relazione.csv", PreviousReport);
    WriteFile("vera.csv", "another file\r\n");
    meanwhile = c.meanwhile;
    expectedWay = ReportFileWay::Replaced;
    if (c.replaced) {
      EXPECT_EXIT(ChangedBeforeTheFooter(), ExitedWithCode(0), "");
      EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
    } else {
      EXPECT_EXIT(ChangedBeforeTheFooter(), ExitedWithCode(FaultExitStatus),
                  HasSubstr("101 (Write error): sostituzione di Relazione.csv: il file e' stato tolto o sostituito"));
      EXPECT_NE(ReadFile("Relazione.csv"), NewReport);
    }
    EXPECT_EQ(ReadFile("vera.csv"), "another file\r\n");
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
}

// The input report of LoadLongestNodes, as it is written.
std::string LongestNodesInputReport() {
  LoadLongestNodes();
  std::vector<char> sink(LongestReportBytes);
  SetReportMemorySinkForTest(sink.data(), sink.size());
  WriteInputReport();
  CloseReport();
  const std::string bytes(sink.data(), ReportMemoryLength());
  SetReportMemorySinkForTest(nullptr, 0);
  return bytes;
}

// A report of about 10 MB written in place is held back whole until the end
// of the footer: till then the old report stands byte for byte.
TEST_F(ReportOnDisk, ALargeReportWrittenInPlaceLeavesTheOldOneUntilTheFooter) {
  const std::string expected = LongestNodesInputReport();
  ASSERT_GT(expected.size(), 8u << 20);

  WriteFile("vera.csv", PreviousReport);
  ASSERT_EQ(::link("vera.csv", "Relazione.csv"), 0);
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  EXPECT_EQ(ReportFileWayForTest(), ReportFileWay::WrittenInPlace);
  EXPECT_EQ(ReadFile("vera.csv"), PreviousReport);
  WriteReportFooter();
  CloseReport();
  EXPECT_TRUE(ReadFile("vera.csv") == expected) << "the report written in place differs";
  EXPECT_EQ(StatusOf("Relazione.csv").st_nlink, 2u);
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
// the new file (which has no name yet) when the folder takes no new file.
TEST_F(ReportOnDisk, AReportThatCanBeNeitherReplacedNorWrittenFaultsAtCreation) {
  const struct {
    const char* label;
    bool previousExists;
    mode_t reportMode;
    mode_t folderMode;
    const char* fault;
  } cases[] = {
      {"a read-only folder and a report not writable", true, 0644, 0555,
       "101 (Write error): apertura di Relazione.csv: permesso negato"},
      {"a read-only folder and no report", false, 0, 0555,
       "101 (Write error): creazione della nuova Relazione.csv: permesso negato"},
      {"a read-only report in a writable folder", true, 0444, 0777,
       "101 (Write error): apertura di Relazione.csv: permesso negato"},
  };
  if (::geteuid() != 0) GTEST_SKIP() << "the owners of these cases need root";
  int folder = 0;
  for (const NewFileKind& kind : NewFileKinds) {
    SCOPED_TRACE(kind.label);
    refuseUnnamedFiles = kind.named;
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
}

// In a death test: the report written on a full disk (every write of the new
// file refused), small (held in the layout's buffer until the footer) or large
// (written on the way).
ssize_t WriteToAFullDisk(int, const void*, std::size_t, off_t) {
  errno = ENOSPC;
  return -1;
}
void WriteSmallReportToFullDisk() {
  reportCalls.pwrite = WriteToAFullDisk;
  CreateReport();
  WriteReportHeader();
  WriteReportFooter();  // the bytes are held until the footer's end: they fail there
  EndRun(0);
}
void WriteLargeReportToFullDisk() {
  reportCalls.pwrite = WriteToAFullDisk;
  LoadStrip(MaxNodes);
  CreateReport();
  WriteReportHeader();
  WriteInputSection();  // more than the buffer holds: fails before the footer
  EndRun(0);
}

// The fault names the new report, never the new file's temporary name, and
// gives the reason in Italian.
TEST_F(ReportOnDisk, AFullDiskIsAWriteFaultOfTheNewFileThatLosesNothing) {
  WriteFile("Relazione.csv", PreviousReport);
  for (const NewFileKind& kind : NewFileKinds) {
    SCOPED_TRACE(kind.label);
    if (!UseNewFileKind(kind)) continue;
    const std::string fault = "101 (Write error): scrittura della nuova Relazione.csv: disco pieno";
    EXPECT_EXIT(WriteSmallReportToFullDisk(), ExitedWithCode(FaultExitStatus), HasSubstr(fault));
    EXPECT_EXIT(WriteLargeReportToFullDisk(), ExitedWithCode(FaultExitStatus), HasSubstr(fault));
    EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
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
    bool hardLink;
    const char* fault;
  } cases[] = {
      {"replaced", false, "scrittura della nuova Relazione.csv: file troppo grande"},
      {"written in place (a hard link)", true, "scrittura di Relazione.csv: file troppo grande"},
  };
  int folder = 0;
  for (const NewFileKind& kind : NewFileKinds) {
    SCOPED_TRACE(kind.label);
    if (!UseNewFileKind(kind)) continue;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      EnterFreshFolder("case" + std::to_string(++folder));
      WriteFile("Relazione.csv", PreviousReport);
      if (c.hardLink) {
        ASSERT_EQ(::link("Relazione.csv", "vera.csv"), 0);
      }
      EXPECT_EXIT(WriteUnderASizeLimit(), ExitedWithCode(FaultExitStatus), HasSubstr(c.fault));
      EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
      EXPECT_EQ(StatusOf("Relazione.csv").st_size, static_cast<off_t>(PreviousReport.size()));
      EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    }
  }
}

}  // namespace

namespace {

// --- What dead runs left, one writer at a time, room first -----------------

// A temporary report left by a run killed without warning is cleared by the
// next run's start, and nothing else is: only names of the exact pattern, of
// the user who runs the program, with a single name, empty (and a few seconds
// old) or beginning as a report does, and with nobody holding the writer's
// lock.
TEST_F(ReportOnDisk, TheNextRunClearsWhatADeadRunLeftAndNothingElse) {
  const std::string header = "CALBONESTRIVADUMPEL\r\n";
  struct Leftover {
    const char* name;
    std::string bytes;
    bool old;      // its time moved a minute back
    bool cleared;  // expected gone after the run
  };
  const Leftover files[] = {
      {".Relazione.csv.Ab3dE9", header + "a dead run's report", false, true},
      {".Relazione.csv.Zz0000", "", true, true},
      {".Relazione.csv.Yy1111", "", false, false},  // maybe a living run's, before its lock
      {".Relazione.csv.Xx2222", "the user's own notes\r\n", true, false},
      {".Relazione.csv.Ww33", header, true, false},
      {".Relazione.csv.Vv4444.bak", header, true, false},
      {".Altro.csv.Uu5555", header, true, false},
      {"Relazione.csv.Tt6666", header, true, false},
  };
  WriteFile("Relazione.csv", PreviousReport);
  for (const Leftover& f : files) {
    WriteFile(f.name, f.bytes);
    if (f.old) {
      const timespec times[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, f.name, times, 0), 0);
    }
  }
  // A living run's file: its lock is held.
  WriteFile(".Relazione.csv.Ss7777", header);
  const int held = ::open(".Relazione.csv.Ss7777", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // A second hard link, and a symbolic link of the pattern to a report.
  WriteFile("altro.csv", header);
  ASSERT_EQ(::link("altro.csv", ".Relazione.csv.Rr8888"), 0);
  WriteFile("link.csv", header);
  ASSERT_EQ(::symlink("link.csv", ".Relazione.csv.Qq9999"), 0);

  WriteInputReport();
  CloseReport();
  ::close(held);

  EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
  for (const Leftover& f : files) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(f.name)), !f.cleared);
  }
  EXPECT_TRUE(std::filesystem::exists(".Relazione.csv.Ss7777"));
  EXPECT_TRUE(std::filesystem::exists(".Relazione.csv.Rr8888"));
  EXPECT_TRUE(std::filesystem::is_symlink(".Relazione.csv.Qq9999"));
  EXPECT_EQ(ReadFile("link.csv"), header);
}

// Another user's leftover stays: only the user's own are cleared.
TEST_F(ReportOnDisk, AnotherUsersLeftoverStays) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another user needs root to make";
  WriteFile(".Relazione.csv.Pp1234", "CALBONESTRIVADUMPEL\r\n");
  ASSERT_EQ(::chown(".Relazione.csv.Pp1234", 65534, 65534), 0);
  WriteInputReport();
  CloseReport();
  EXPECT_TRUE(std::filesystem::exists(".Relazione.csv.Pp1234"));
}

// In a death test: the report written in place while another process holds
// a lock on it.
void WriteWhileLocked() {
  WriteInputReport();
  CloseReport();
  std::_Exit(0);
}

// The writer's lock on a report written in place is taken in turns, waited
// for a little; still held, the run faults with what it knows (anyone who may
// read the report can lock it: a reader as well as another run), and the old
// report stays whole. The wait goes by without a pause here.
TEST_F(ReportOnDisk, AReportLockedByAnotherProcessIsAFaultAfterABoundedWait) {
  WriteFile("Relazione.csv", PreviousReport);
  ASSERT_EQ(::link("Relazione.csv", "copia.csv"), 0);  // written in place
  ScopedCall pause(
      reportCalls.pause, +[] {});
  for (const int lock : {LOCK_SH, LOCK_EX}) {
    SCOPED_TRACE(lock == LOCK_SH ? "a reader's shared lock" : "another writer's lock");
    const int held = ::open("Relazione.csv", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, lock), 0);
    EXPECT_EXIT(WriteWhileLocked(), ExitedWithCode(FaultExitStatus),
                HasSubstr("101 (Write error): scrittura di Relazione.csv: la relazione e' bloccata da un altro "
                          "processo"));
    ::close(held);
    EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
  }
  EXPECT_EXIT(WriteWhileLocked(), ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile("copia.csv"), NewReport);
}

// A chain of links longer than the system follows is a fault at the start;
// a loop of links too. The reason is in Italian.
TEST_F(ReportOnDisk, TooManyLinksAreAFaultAtCreation) {
  ASSERT_EQ(::symlink("Relazione.csv", "anello.csv"), 0);
  ASSERT_EQ(::symlink("anello.csv", "Relazione.csv"), 0);
  EXPECT_EXIT(
      CreateAndClose(), ExitedWithCode(FaultExitStatus),
      HasSubstr("101 (Write error): accesso a Relazione.csv (in Relazione.csv): troppi collegamenti simbolici"));
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

// A small ext2 file system on a loop device, mounted on a folder of the test:
// a file system that overwrites in place and reserves no room ahead
// (fallocate answers "not supported"), with no blocks kept for root, so that
// a full disk is full for root too.
class Ext2Image {
 public:
  explicit Ext2Image(const std::filesystem::path& folder) : image_(folder / "ext2.img"), mount_(folder / "ext2") {
    if (::geteuid() != 0) {
      why_ = "mounting a loop image needs root";
      return;
    }
    std::filesystem::create_directory(mount_);
    WriteFile(image_.string(), "");
    std::filesystem::resize_file(image_, 4 << 20);
    if (std::system(("mkfs.ext4 -q -F -t ext2 -m 0 " + image_.string() + " >/dev/null 2>&1").c_str()) != 0) {
      why_ = "mkfs.ext4 could not make an ext2 image";
      return;
    }
    char device[64] = {};
    FILE* losetup = ::popen(("losetup -f --show " + image_.string() + " 2>/dev/null").c_str(), "r");
    if (losetup == nullptr || std::fgets(device, sizeof device, losetup) == nullptr) {
      if (losetup != nullptr) ::pclose(losetup);
      why_ = "no loop device could be attached (losetup -f)";
      return;
    }
    ::pclose(losetup);
    device_ = device;
    while (!device_.empty() && device_.back() == '\n') device_.pop_back();
    if (::mount(device_.c_str(), mount_.c_str(), "ext2", 0, nullptr) != 0) {
      why_ = std::string("the loop device could not be mounted: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~Ext2Image() {
    if (mounted_) ::umount2(mount_.c_str(), MNT_DETACH);
    if (!device_.empty()) {
      const int detached = std::system(("losetup -d " + device_).c_str());
      static_cast<void>(detached);
    }
  }
  bool Mounted() const { return mounted_; }
  const std::string& WhyNot() const { return why_; }
  const std::filesystem::path& Folder() const { return mount_; }

 private:
  std::filesystem::path image_;
  std::filesystem::path mount_;
  std::string device_;
  std::string why_;
  bool mounted_ = false;
};

// Fills the working folder's file system until less than `left` bytes are free.
void FillDiskLeaving(std::size_t left) {
  const std::string block(16384, 'x');
  const int fd = ::open("riempimento", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  for (;;) {
    struct statvfs space {};
    ASSERT_EQ(::fstatvfs(fd, &space), 0);
    if (space.f_bavail * space.f_bsize < left) break;
    if (::write(fd, block.data(), block.size()) <= 0) break;
    ::fsync(fd);
  }
  ::close(fd);
}

// In a death test: a report of a 3000-node strip, written with the limits of
// the case (none, or a file-size limit).
rlim_t sizeLimit = RLIM_INFINITY;
void WriteTheStripReport() {
  InstallSignalHandlers();
  if (sizeLimit != RLIM_INFINITY) {
    const rlimit limit{sizeLimit, sizeLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(98);
  }
  LoadStrip(3000);
  WriteInputReport();
  CloseReport();
  std::_Exit(0);
}

// On a file system that reserves no room ahead, the in-place way (a report
// with a second hard link) secures the room before any byte of the old report
// changes: a full disk or a size limit faults with the old report whole, its
// length too.
TEST_F(ReportOnDisk, OnExt2TheInPlaceWayTakesTheRoomFirst) {
  Ext2Image image(directory_);
  if (!image.Mounted()) GTEST_SKIP() << image.WhyNot();
  const std::string old = PreviousReport + std::string(60000, 'o') + "\r\n";
  const struct {
    const char* label;
    bool fullDisk;
    rlim_t limit;
    const char* fault;
  } cases[] = {
      {"a full disk", true, RLIM_INFINITY, "101 (Write error): scrittura di Relazione.csv: disco pieno"},
      {"a size limit", false, 100000, "101 (Write error): scrittura di Relazione.csv: file troppo grande"},
  };
  int folder = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::filesystem::path here = image.Folder() / ("case" + std::to_string(++folder));
    std::filesystem::create_directory(here);
    std::filesystem::current_path(here);
    WriteFile("Relazione.csv", old);
    ASSERT_EQ(::link("Relazione.csv", "copia.csv"), 0);
    if (c.fullDisk) FillDiskLeaving(64 << 10);
    sizeLimit = c.limit;
    EXPECT_EXIT(WriteTheStripReport(), ExitedWithCode(FaultExitStatus), HasSubstr(c.fault));
    EXPECT_TRUE(ReadFile("Relazione.csv") == old) << "the old report changed";
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    std::filesystem::remove("riempimento");
    std::filesystem::current_path(directory_);
  }
  sizeLimit = RLIM_INFINITY;
}

}  // namespace

namespace {

// In a death test: the working folder removed while the report is written
// (it holds nothing but the unnamed new file).
void FolderRemovedBeforeTheFooter() {
  const std::filesystem::path here = std::filesystem::current_path();
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  if (::rmdir(here.c_str()) != 0) std::_Exit(97);
  WriteReportFooter();
  EndRun(0);
}

// A working folder removed during the run is named as the reason.
TEST_F(ReportOnDisk, AWorkingFolderRemovedDuringTheRunSaysSo) {
  if (!TakesUnnamedFiles()) GTEST_SKIP() << "this file system makes no file without a name";
  EnterFreshFolder("tolta");
  EXPECT_EXIT(FolderRemovedBeforeTheFooter(), ExitedWithCode(FaultExitStatus),
              HasSubstr("101 (Write error): sostituzione di Relazione.csv: la cartella e' stata tolta"));
}

}  // namespace

namespace {

// In a death test, in a mount namespace of its own with /proc hidden: the
// report is written, checking on the way that the new file has no name.
void WriteWithoutProc() {
  if (!EnterOwnMountNamespace() || ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0) std::_Exit(97);
  if (::access("/proc/self/fd", F_OK) == 0) std::_Exit(96);
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  if (!TemporaryFiles().empty()) {
    std::fprintf(stderr, "a named temporary file without /proc\n");
    std::_Exit(1);
  }
  WriteReportFooter();
  CloseReport();
  std::_Exit(0);
}

// Without /proc the unnamed new file is named through its own descriptor at
// the commit, so that a kill before it still leaves nothing behind.
TEST_F(ReportOnDisk, WithoutProcTheNewFileStillHasNoNameWhileItIsWritten) {
  if (!TakesUnnamedFiles()) GTEST_SKIP() << "this file system makes no file without a name";
  if (!CanBindFiles()) GTEST_SKIP() << "hiding /proc needs root with the right to mount";
  for (bool previousExists : {true, false}) {
    SCOPED_TRACE(previousExists ? "previous report" : "no previous report");
    std::filesystem::remove("Relazione.csv");
    if (previousExists) WriteFile("Relazione.csv", PreviousReport);
    EXPECT_EXIT(WriteWithoutProc(), ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
}

// A working folder that its owner may write and enter but not list (mode
// 0300): its flags cannot be read, which says nothing of an append-only
// folder, so the report is replaced as in any folder the user may write.
TEST_F(ReportOnDisk, AFolderThatCannotBeListedIsNotTakenForAnAppendOnlyOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "a folder its own user cannot list needs root to set up and to leave";
  int folder = 0;
  for (const NewFileKind& kind : NewFileKinds) {
    SCOPED_TRACE(kind.label);
    if (!UseNewFileKind(kind)) continue;
    EnterFreshFolder("unlisted" + std::to_string(++folder));
    WriteFile("Relazione.csv", PreviousReport);
    ASSERT_EQ(::chown("Relazione.csv", 65534, 65534), 0);
    ASSERT_EQ(::chown(".", 65534, 65534), 0);
    ASSERT_EQ(::chmod(".", 0300), 0);
    const ino_t oldFile = StatusOf("Relazione.csv").st_ino;
    expectedWay = ReportFileWay::Replaced;
    EXPECT_EXIT(AsUnprivilegedUser(WriteAndCheckTheWay), ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
    EXPECT_NE(StatusOf("Relazione.csv").st_ino, oldFile);
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
}

// A descriptor of this process on a file of the working directory that has
// no name (any more), or -1.
int DescriptorOfAFileWithoutAName() {
  const std::string folder = std::filesystem::current_path().string() + "/";
  const std::string deleted = " (deleted)";
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.rfind(folder, 0) == 0 && target.size() > deleted.size() &&
        target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0) {
      return std::stoi(entry.path().filename().string());
    }
  }
  return -1;
}

// In a death test, as the unprivileged user: the start of a report that goes
// in place because the new file could not take the old report's owner; by
// then the new file is neither open nor under a name.
void BeginAndCheckTheNewFileIsGone() {
  DropPrivileges();
  CreateReport();
  if (ReportFileWayForTest() != ReportFileWay::WrittenInPlace) {
    std::fprintf(stderr, "way %d, not in place\n", static_cast<int>(ReportFileWayForTest()));
    std::_Exit(1);
  }
  if (DescriptorOfAFileWithoutAName() >= 0) {
    std::fprintf(stderr, "the new file is still open\n");
    std::_Exit(1);
  }
  if (!TemporaryFiles().empty() || !ReportTemporaryName().empty()) {
    std::fprintf(stderr, "the new file still has its name\n");
    std::_Exit(1);
  }
  WriteReportHeader();
  WriteReportFooter();
  CloseReport();
  std::_Exit(0);
}

// A new file that cannot be given the old report's owner (another user's
// report, writable by all, in a folder open to all) is closed and removed as
// soon as that is known, before the report is written in place.
TEST_F(ReportOnDisk, ANewFileThatCannotTakeTheOwnerIsClosedAndRemovedAtOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "a report of another user needs root to set up";
  int folder = 0;
  for (const NewFileKind& kind : NewFileKinds) {
    SCOPED_TRACE(kind.label);
    if (!UseNewFileKind(kind)) continue;
    EnterFreshFolder("owner" + std::to_string(++folder));
    WriteFile("Relazione.csv", PreviousReport);
    ASSERT_EQ(::chmod("Relazione.csv", 0666), 0);
    ASSERT_EQ(::chmod(".", 0777), 0);
    const ino_t oldFile = StatusOf("Relazione.csv").st_ino;
    EXPECT_EXIT(BeginAndCheckTheNewFileIsGone(), ExitedWithCode(0), "");
    EXPECT_EQ(StatusOf("Relazione.csv").st_ino, oldFile);
    EXPECT_EQ(StatusOf("Relazione.csv").st_uid, 0u);
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
}

}  // namespace
