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
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/program.h"
#include "base/shutdown.h"
#include "console/clock.h"
#include "console/clock_testing.h"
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

  // The next case of a table: a fresh folder of its own, named by the word and
  // the case's number ("case1", "case2", ...), made the working directory.
  void EnterNextCase(const char* word = "case") { EnterFreshFolder(word + std::to_string(++cases_)); }

  ScopedTempFolder folder_;
  std::filesystem::path original_;
  std::filesystem::path directory_;
  int cases_ = 0;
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

// The report of another user (root's, made by the test as root, for a run
// without privileges) needs root to set up; the table of system calls shows
// the same cases to any user (AnotherUsersReportIsWrittenInPlace).
void CheckWhatTheNewReportKeeps(bool anotherUsersReport) {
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
  int folder = 0;
  for (const auto& c : cases) {
    const bool another = std::string_view(c.label).rfind("another user's", 0) == 0;
    if (another != anotherUsersReport) continue;
    SCOPED_TRACE(c.label);
    std::filesystem::current_path(std::filesystem::current_path().parent_path());
    std::filesystem::create_directory("case" + std::to_string(++folder));
    std::filesystem::current_path("case" + std::to_string(folder));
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

TEST_F(ReportOnDisk, TheNewReportKeepsWhatWasSetOnTheOldOne) {
  EnterFreshFolder("cases");
  CheckWhatTheNewReportKeeps(false);
}

TEST_F(ReportOnDisk, TheNewReportKeepsWhatWasSetOnAnotherUsersReport) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "another user's report needs root to set up (shown to any user by "
                    "AnotherUsersReportIsWrittenInPlace)";
  EnterFreshFolder("cases");
  CheckWhatTheNewReportKeeps(true);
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
  for (const NewFileKind& kind : NewFileKinds) {
    SCOPED_TRACE(kind.label);
    if (!UseNewFileKind(kind)) continue;
    for (bool previousExists : {true, false}) {
      SCOPED_TRACE(previousExists ? "previous report" : "no previous report");
      EnterNextCase();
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
  for (const NewFileKind& kind : NewFileKinds) {
    SCOPED_TRACE(kind.label);
    if (!UseNewFileKind(kind)) continue;
    EnterNextCase();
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

// The names the system lists as the report's extended attributes, beyond
// its own (what no test user may set: a security label, a trusted attribute,
// a kind no new file is given), or a list longer than the room (ERANGE).
const char* listedToo = nullptr;
ssize_t ListAlsoAttributes(int fd, char* names, std::size_t capacity) {
  if (listedToo != nullptr && std::strcmp(listedToo, "ERANGE") == 0) {
    errno = ERANGE;
    return -1;
  }
  ssize_t length = ::flistxattr(fd, names, capacity);
  if (listedToo != nullptr && length >= 0) {
    std::memcpy(names + length, listedToo, std::strlen(listedToo) + 1);
    length += static_cast<ssize_t>(std::strlen(listedToo)) + 1;
  }
  return length;
}

// What the user set on the report (a user's tag, an access list) is copied
// onto the new file, which then replaces the report; as root on a report of
// mode 0400 too, whose owner may not set a tag on it (and may not write it:
// then the report stays). An attribute of the system's own namespaces (a
// security label, which a new file gets from the policy) is left alone; one of
// any other kind would be lost by a new file, so the report is written in
// place.
TEST_F(ReportOnDisk, AReportWithExtendedAttributesKeepsThem) {
  const bool root = ::geteuid() == 0;
  const struct {
    const char* label;
    const char* name;  // set for real
    std::string value;
    const char* listed;  // only listed by the system
    mode_t mode;
    bool byItsOwner;  // root runs as the report's owner, a user without privileges
    ReportFileWay way;
  } cases[] = {
      {"a user's tag", "user.calbone.stato", "da rivedere", nullptr, 0644, false, ReportFileWay::Replaced},
      {"a user's tag on a report of mode 0600, run by its owner", "user.calbone.stato", "da rivedere", nullptr, 0600,
       true, ReportFileWay::Replaced},
      {"a user's tag on a report of mode 0400", "user.calbone.stato", "da rivedere", nullptr, 0400, false,
       ReportFileWay::Replaced},
      {"an access list", "system.posix_acl_access", ReadableByNobody(), nullptr, 0640, false, ReportFileWay::Replaced},
      {"a security label", nullptr, "", "security.calbone", 0644, false, ReportFileWay::Replaced},
      {"a trusted attribute", nullptr, "", "trusted.calbone", 0644, false, ReportFileWay::Replaced},
      {"an attribute of another kind", nullptr, "", "system.calbone", 0644, false, ReportFileWay::WrittenInPlace},
      {"more names than the room", nullptr, "", "ERANGE", 0644, false, ReportFileWay::WrittenInPlace},
  };
  ScopedCall list(reportCalls.flistxattr, ListAlsoAttributes);
  std::string unsupported;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EnterNextCase();
    WriteFile("Relazione.csv", PreviousReport);
    if (c.name != nullptr && ::setxattr("Relazione.csv", c.name, c.value.data(), c.value.size(), 0) != 0) {
      unsupported += std::string(unsupported.empty() ? "" : "; ") + c.label + ": " + std::strerror(errno);
      continue;
    }
    listedToo = c.listed;
    ::chmod("Relazione.csv", c.mode);
    const bool byItsOwner = c.byItsOwner && root;
    if (byItsOwner) {
      ASSERT_EQ(::chown("Relazione.csv", 65534, 65534), 0);
      ASSERT_EQ(::chown(".", 65534, 65534), 0);
    }
    const std::string set = c.name != nullptr ? AttributeOf("Relazione.csv", c.name) : "";
    const mode_t mode = StatusOf("Relazione.csv").st_mode & 07777;
    const ino_t oldFile = StatusOf("Relazione.csv").st_ino;
    expectedWay = c.way;
    if (!root && (c.mode & 0200) == 0) {
      EXPECT_EXIT(WriteAndCheckTheWay(), ExitedWithCode(FaultExitStatus),
                  HasSubstr("101 (Write error): apertura di Relazione.csv: permesso negato"));
      EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
      continue;
    }
    if (byItsOwner) {
      EXPECT_EXIT(AsUnprivilegedUser(WriteAndCheckTheWay), ExitedWithCode(0), "");
    } else {
      EXPECT_EXIT(WriteAndCheckTheWay(), ExitedWithCode(0), "");
    }
    EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
    EXPECT_EQ(StatusOf("Relazione.csv").st_ino != oldFile, c.way == ReportFileWay::Replaced);
    EXPECT_EQ(StatusOf("Relazione.csv").st_mode & 07777, mode);
    if (c.name != nullptr) {
      EXPECT_EQ(AttributeOf("Relazione.csv", c.name), set);
    }
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
  listedToo = nullptr;
  if (!unsupported.empty()) GTEST_SKIP() << "this file system takes no such attribute (" << unsupported << ")";
}

// Attributes that fill the room kept for them to the last byte: names of
// exactly 4096 bytes (128 names of the system's own kind, which a new file
// gets from the system) and a "user." value of exactly 65536 bytes (as XFS
// allows), which the new file must be given whole. Both fit: the report is
// replaced, as with fewer bytes.
constexpr std::size_t FullNameList = 4096;
constexpr std::size_t FullValue = 65536;
constexpr const char* BigTag = "user.calbone.grande";
bool listTheBigTag = false;

ssize_t ListFillingTheRoom(int, char* names, std::size_t capacity) {
  std::string list;
  if (listTheBigTag) {
    list.append(BigTag).push_back('\0');
  } else {
    for (int i = 0; list.size() < FullNameList; ++i) {
      std::string name = "security.calbone." + std::to_string(100 + i);
      name.resize(31, 'x');
      list.append(name).push_back('\0');
    }
  }
  if (list.size() > capacity) {
    errno = ERANGE;
    return -1;
  }
  std::copy(list.begin(), list.end(), names);  // the names with their zeros
  return static_cast<ssize_t>(list.size());
}

ssize_t GetTheFullValue(int fd, const char* name, void* value, std::size_t capacity) {
  if (std::strcmp(name, BigTag) != 0) return ::fgetxattr(fd, name, value, capacity);
  if (capacity < FullValue) {
    errno = ERANGE;
    return -1;
  }
  std::memset(value, 'v', FullValue);
  return static_cast<ssize_t>(FullValue);
}

int SetOnlyTheWholeValue(int fd, const char* name, const void* value, std::size_t length, int flags) {
  if (std::strcmp(name, BigTag) != 0) return ::fsetxattr(fd, name, value, length, flags);
  const std::string whole(FullValue, 'v');
  if (length == FullValue && std::memcmp(value, whole.data(), FullValue) == 0) return 0;
  errno = EINVAL;
  return -1;
}

TEST_F(ReportOnDisk, AttributesThatFillTheirRoomToTheLastByteAreKept) {
  ScopedCall list(reportCalls.flistxattr, ListFillingTheRoom);
  ScopedCall get(reportCalls.fgetxattr, GetTheFullValue);
  ScopedCall set(reportCalls.fsetxattr, SetOnlyTheWholeValue);
  for (const bool bigTag : {false, true}) {
    SCOPED_TRACE(bigTag ? "a value of 65536 bytes" : "names of 4096 bytes");
    EnterFreshFolder(bigTag ? "value" : "names");
    WriteFile("Relazione.csv", PreviousReport);
    listTheBigTag = bigTag;
    const ino_t oldFile = StatusOf("Relazione.csv").st_ino;
    expectedWay = ReportFileWay::Replaced;
    EXPECT_EXIT(WriteAndCheckTheWay(), ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
    EXPECT_NE(StatusOf("Relazione.csv").st_ino, oldFile);
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
  listTheBigTag = false;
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EnterNextCase();
    if (!c.available()) {
      unavailable += std::string(unavailable.empty() ? "" : "; ") + c.label + " needs root";
      continue;
    }
    for (const NewFileKind& kind : NewFileKinds) {
      SCOPED_TRACE(kind.label);
      if (!UseNewFileKind(kind) || (kind.named && !c.namedToo)) continue;
      EnterNextCase();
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EnterNextCase();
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EnterNextCase();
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
  std::string bytes(sink.data(), ReportMemoryLength());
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
      {"a read-only folder and a report not writable", true, 0444, 0555,
       "101 (Write error): apertura di Relazione.csv: permesso negato"},
      {"a read-only folder and no report", false, 0, 0555,
       "101 (Write error): creazione della nuova Relazione.csv: permesso negato"},
      {"a read-only report in a writable folder", true, 0444, 0777,
       "101 (Write error): apertura di Relazione.csv: permesso negato"},
  };
  for (const NewFileKind& kind : NewFileKinds) {
    SCOPED_TRACE(kind.label);
    refuseUnnamedFiles = kind.named;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      EnterNextCase();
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
  for (const NewFileKind& kind : NewFileKinds) {
    SCOPED_TRACE(kind.label);
    if (!UseNewFileKind(kind)) continue;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      EnterNextCase();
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
ino_t anotherUsersFile = 0;
int StatusOfAnotherUsersFile(int fd, struct stat* status) {
  const int result = ::fstat(fd, status);
  if (result == 0 && status->st_ino == anotherUsersFile) status->st_uid = ::geteuid() + 1;
  return result;
}

TEST_F(ReportOnDisk, AnotherUsersLeftoverStays) {
  WriteFile(".Relazione.csv.Pp1234", "CALBONESTRIVADUMPEL\r\n");
  anotherUsersFile = StatusOf(".Relazione.csv.Pp1234").st_ino;
  ScopedCall status(reportCalls.fstat, StatusOfAnotherUsersFile);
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

// A small file system on a loop device, mounted on a folder of the test, made
// with no blocks kept for root (so that a full disk is full for root too):
// ext2 overwrites in place and reserves no room ahead (fallocate answers "not
// supported"); ext4 and XFS reserve it; btrfs writes every overwritten block
// anew.
class LoopImage {
 public:
  LoopImage(const std::filesystem::path& folder, const std::string& type)
      : image_(folder / (type + ".img")), mount_(folder / type) {
    const struct {
      const char* type;
      const char* make;  // the command that makes it, the image's path after it
      int megabytes;
    } kinds[] = {{"ext2", "mkfs.ext4 -q -F -t ext2 -m 0", 8},
                 {"ext4", "mkfs.ext4 -q -F -t ext4 -m 0", 16},
                 {"xfs", "mkfs.xfs -q -f -m reflink=1", 320},
                 {"btrfs", "mkfs.btrfs -q -f", 128}};
    const auto kind = std::find_if(std::begin(kinds), std::end(kinds), [&](const auto& k) { return k.type == type; });
    if (::geteuid() != 0) {
      why_ = "mounting a loop image needs root";
      return;
    }
    std::filesystem::create_directory(mount_);
    WriteFile(image_.string(), "");
    std::filesystem::resize_file(image_, static_cast<std::uintmax_t>(kind->megabytes) << 20);
    if (std::system((std::string(kind->make) + " " + image_.string() + " >/dev/null 2>&1").c_str()) != 0) {
      why_ = std::string(kind->make) + " could not make a " + type + " image (is its package installed?)";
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
    if (::mount(device_.c_str(), mount_.c_str(), type.c_str(), 0, nullptr) != 0) {
      why_ = "the " + type + " loop device could not be mounted: " + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~LoopImage() {
    if (mounted_) ::umount2(mount_.c_str(), MNT_DETACH);
    if (!device_.empty()) {
      const int detached = std::system(("losetup -d " + device_).c_str());
      static_cast<void>(detached);
    }
    std::error_code ignored;
    std::filesystem::remove(image_, ignored);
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

// Fills the working folder's file system to the last byte it takes, then
// gives `left` bytes back.
void FillDiskLeaving(std::size_t left) {
  const std::string block(1 << 20, 'x');
  const int fd = ::open("riempimento", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  off_t filled = 0;
  for (std::size_t step = block.size(); step >= 4096; step /= 4) {
    for (ssize_t written; (written = ::write(fd, block.data(), step)) > 0;) filled += written;
    ::fsync(fd);
  }
  ASSERT_EQ(::ftruncate(fd, filled > static_cast<off_t>(left) ? filled - static_cast<off_t>(left) : 0), 0);
  ::fsync(fd);
  ::close(fd);
  ::sync();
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
  LoopImage image(directory_, "ext2");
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
  for (const NewFileKind& kind : NewFileKinds) {
    SCOPED_TRACE(kind.label);
    if (!UseNewFileKind(kind)) continue;
    EnterNextCase("unlisted");
    WriteFile("Relazione.csv", PreviousReport);
    if (::geteuid() == 0) {  // root lists any folder: the run is the folder's owner, without privileges
      ASSERT_EQ(::chown("Relazione.csv", 65534, 65534), 0);
      ASSERT_EQ(::chown(".", 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(".", 0300), 0);
    const ino_t oldFile = StatusOf("Relazione.csv").st_ino;
    expectedWay = ReportFileWay::Replaced;
    EXPECT_EXIT(AsUnprivilegedUser(WriteAndCheckTheWay), ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
    EXPECT_NE(StatusOf("Relazione.csv").st_ino, oldFile);
    ASSERT_EQ(::chmod(".", 0700), 0);  // listed again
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

// In a death test: the start of a report that goes in place because the new
// file could not take the old report's owner; by then the new file is neither
// open nor under a name.
void CheckTheNewFileIsGoneAndWrite() {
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

}  // namespace

// --- Through the table of system calls -------------------------------------
//
// The refusals and failures a system gives at a chosen moment, and what other
// users or programs do, as any user on any machine.

namespace {

// A report with a second hard link in a folder only the user may write: it
// is written in place.
void MakeInPlaceReport(const std::string& bytes = PreviousReport) {
  WriteFile("Relazione.csv", bytes);
  ASSERT_EQ(::link("Relazione.csv", "copia.csv"), 0);
  ASSERT_EQ(::chmod(".", 0700), 0);
}

// An old report of those bytes, written in place or replaced by the new one.
void MakeOldReport(bool inPlace, const std::string& bytes = PreviousReport) {
  if (inPlace) {
    MakeInPlaceReport(bytes);
  } else {
    WriteFile("Relazione.csv", bytes);
  }
}

// In a death test: the three-node report with its input section, written to
// its end; the status tells whether it ended well.
void WriteTheReportAndEnd() {
  WriteInputReport();
  CloseReport();
  std::_Exit(0);
}

// The file-size limit below the old report and the new one: in place, the
// limit is checked against the new length before any byte changes (a limit on
// offsets already in the file, not only beyond its end). A limit the new
// report fits under is no refusal, even below the old report's length.
void WriteInPlaceUnderALimit() {
  InstallSignalHandlers();
  const rlimit limit{sizeLimit, sizeLimit};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(98);
  WriteTheReportAndEnd();
}

TEST_F(ReportOnDisk, AFileSizeLimitBelowTheOldReportStopsTheInPlaceWayBeforeAnyByte) {
  const std::string old = PreviousReport + std::string(4000, 'o') + "\r\n";
  ASSERT_LT(NewReport.size(), old.size());
  for (const rlim_t limit : {rlim_t{500}, rlim_t{NewReport.size() - 1}, rlim_t{NewReport.size()}, rlim_t{3000}}) {
    SCOPED_TRACE(limit);
    EnterNextCase();
    MakeInPlaceReport(old);
    sizeLimit = limit;
    if (limit < NewReport.size()) {
      EXPECT_EXIT(WriteInPlaceUnderALimit(), ExitedWithCode(FaultExitStatus),
                  HasSubstr("101 (Write error): scrittura di Relazione.csv: file troppo grande"));
      EXPECT_TRUE(ReadFile("Relazione.csv") == old) << "the old report changed";
    } else {
      EXPECT_EXIT(WriteInPlaceUnderALimit(), ExitedWithCode(0), "");
      EXPECT_EQ(ReadFile("copia.csv"), NewReport);
    }
  }
  sizeLimit = RLIM_INFINITY;
}

// What /proc/sys/fs/protected_hardlinks reads (nullptr: it cannot be read).
const char* protectedHardlinks = "1";
std::string sysctlCopy;  // a file that holds that value, outside the case's folder
int OpenWithTheSysctl(int folder, const char* name, int flags, mode_t mode) {
  if (std::strcmp(name, "/proc/sys/fs/protected_hardlinks") != 0)
    return OpenRefusingUnnamedFiles(folder, name, flags, mode);
  if (protectedHardlinks == nullptr) {
    errno = ENOENT;
    return -1;
  }
  WriteFile(sysctlCopy, std::string(protectedHardlinks) + "\n");
  return ::open(sysctlCopy.c_str(), flags);
}
uid_t runner = 0;  // the user the run takes itself for
uid_t RunnerId() { return runner; }

// A hard link planted to another file in a folder others may write: with
// fs.protected_hardlinks off (the kernel's own default), nothing tells who
// made it, so the report is replaced there and the other link keeps the old
// bytes; it is written in place only where nobody else could have made the
// link. A refusal known at the open (another user's report in a sticky
// folder, which only in place could take) is a fault before any result.
TEST_F(ReportOnDisk, AHardLinkPlantedWhereOthersMayWriteIsNeverWrittenThrough) {
  sysctlCopy = (directory_ / "protected_hardlinks").string();
  ScopedCall open(reportCalls.openat, OpenWithTheSysctl);
  ScopedCall user(reportCalls.geteuid, RunnerId);
  const uid_t me = ::geteuid();
  const struct {
    const char* label;
    const char* sysctl;
    mode_t folderMode;
    uid_t runAs;
    bool inPlace;
    const char* fault;
  } cases[] = {
      {"links protected", "1", 0777, me, true, nullptr},
      {"links not protected, a folder open to all", "0", 0777, me, false, nullptr},
      {"links not protected, a folder its group may write", "0", 0770, me, false, nullptr},
      {"links not protected, a sticky folder open to all", "0", 01777, me, false, nullptr},
      {"the setting unreadable, a folder open to all", nullptr, 0777, me, false, nullptr},
      {"links not protected, a folder only the user may write", "0", 0755, me, true, nullptr},
      {"links not protected, the folder of another user", "0", 0755, me + 4242, false, nullptr},
      {"another user's report in a sticky folder", "0", 01777, me + 4242, false,
       "101 (Write error): sostituzione di Relazione.csv: ha altri collegamenti fisici, in una cartella in cui altri "
       "possono scrivere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EnterNextCase();
    WriteFile("vittima.csv", PreviousReport);
    ASSERT_EQ(::link("vittima.csv", "Relazione.csv"), 0);
    ASSERT_EQ(::chmod(".", c.folderMode), 0);
    protectedHardlinks = c.sysctl;
    runner = c.runAs;
    const ino_t oldFile = StatusOf("Relazione.csv").st_ino;
    if (c.fault != nullptr) {
      EXPECT_EXIT(WriteTheReportAndEnd(), ExitedWithCode(FaultExitStatus), HasSubstr(c.fault));
      EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
    } else {
      expectedWay = c.inPlace ? ReportFileWay::WrittenInPlace : ReportFileWay::Replaced;
      EXPECT_EXIT(WriteAndCheckTheWay(), ExitedWithCode(0), "");
      EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
      EXPECT_EQ(StatusOf("Relazione.csv").st_ino == oldFile, c.inPlace);
    }
    EXPECT_EQ(ReadFile("vittima.csv"), c.inPlace ? NewReport : PreviousReport);
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    ::chmod(".", 0700);
  }
  runner = me;
}

// In a death test: something happens to the report's name at a chosen call
// of the in-place write (the first write over the report, or its sync).
void (*atTheCall)() = nullptr;
void SaveOverTheReport() {
  WriteFile("copia.tmp", "edited\r\n");
  if (::rename("copia.tmp", "Relazione.csv") != 0) std::_Exit(97);
}
ssize_t WriteAfterTheChange(int fd, const void* bytes, std::size_t count, off_t offset) {
  if (atTheCall != nullptr) std::exchange(atTheCall, nullptr)();
  return ::pwrite(fd, bytes, count, offset);
}
int SyncAfterTheChange(int fd) {
  if (atTheCall != nullptr) std::exchange(atTheCall, nullptr)();
  return ::fsync(fd);
}

// A report saved over by another program (a rename) while the in-place write
// or its sync is under way is a fault, not a success: the name is looked at
// again after the last sync.
TEST_F(ReportOnDisk, AReportSavedOverWhileItIsWrittenInPlaceIsAFault) {
  const struct {
    const char* label;
    bool atTheSync;
  } cases[] = {{"during the write", false}, {"during the sync", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EnterNextCase();
    MakeInPlaceReport();
    atTheCall = SaveOverTheReport;
    ScopedCall write(reportCalls.pwrite, c.atTheSync ? ::pwrite : WriteAfterTheChange);
    ScopedCall sync(reportCalls.fsync, c.atTheSync ? SyncAfterTheChange : ::fsync);
    EXPECT_EXIT(WriteTheReportAndEnd(), ExitedWithCode(FaultExitStatus),
                HasSubstr("101 (Write error): scrittura di Relazione.csv: il file e' stato tolto o sostituito"));
    EXPECT_EQ(ReadFile("Relazione.csv"), "edited\r\n");
    atTheCall = nullptr;
  }
}

// Each write takes at most a few bytes: the rest is written where it stopped,
// on both ways (and from the new file, after a refused rename).
ssize_t WriteAFewBytes(int fd, const void* bytes, std::size_t count, off_t offset) {
  return ::pwrite(fd, bytes, count / 2 + 1 < count ? count / 2 + 1 : count, offset);
}
ssize_t ReadAFewBytes(int fd, void* bytes, std::size_t count, off_t offset) {
  return ::pread(fd, bytes, count / 3 + 1 < count ? count / 3 + 1 : count, offset);
}
int RenameRefusedAs = 0;  // the error of a refused rename (0: the rename is made)
int RenameOrRefuse(int fromFolder, const char* from, int toFolder, const char* to) {
  if (RenameRefusedAs != 0) {
    errno = RenameRefusedAs;
    return -1;
  }
  return ::renameat(fromFolder, from, toFolder, to);
}

TEST_F(ReportOnDisk, AShortWriteOrReadGoesOnWhereItStopped) {
  ScopedCall write(reportCalls.pwrite, WriteAFewBytes);
  ScopedCall read(reportCalls.pread, ReadAFewBytes);
  ScopedCall rename(reportCalls.renameat, RenameOrRefuse);
  const struct {
    const char* label;
    bool inPlace;
    int renameRefused;
  } cases[] = {{"replaced", false, 0}, {"in place", true, 0}, {"in place after a refused rename", false, EXDEV}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EnterNextCase();
    MakeOldReport(c.inPlace);
    RenameRefusedAs = c.renameRefused;
    EXPECT_EXIT(WriteTheReportAndEnd(), ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
  RenameRefusedAs = 0;
}

// A rename refused at the commit is finished in place, from the new file,
// where writing in place gets round the refusal (a report busy as a mount
// point, another file system, a folder that lets no name go, one that takes
// no change) and the facts allow it; any other refusal, or one where other
// links could have been planted, is a fault with the old report whole.
TEST_F(ReportOnDisk, ARenameRefusedAtTheCommitIsFinishedInPlaceWhereTheFactsAllowIt) {
  sysctlCopy = (directory_ / "protected_hardlinks").string();
  ScopedCall open(reportCalls.openat, OpenWithTheSysctl);
  ScopedCall rename(reportCalls.renameat, RenameOrRefuse);
  const struct {
    const char* label;
    int error;
    bool plantedLinks;
    const char* fault;
  } cases[] = {
      {"busy", EBUSY, false, nullptr},
      {"another file system", EXDEV, false, nullptr},
      {"not permitted", EPERM, false, nullptr},
      {"a file system that takes no change", EROFS, false, nullptr},
      {"permission denied", EACCES, false, "101 (Write error): sostituzione di Relazione.csv: permesso negato"},
      {"an input/output error", EIO, false, "101 (Write error): sostituzione di Relazione.csv: errore di input/output"},
      {"another file system, other links that may have been planted", EXDEV, true,
       "101 (Write error): sostituzione di Relazione.csv: errore di sistema 18"},
  };
  for (const NewFileKind& kind : NewFileKinds) {
    SCOPED_TRACE(kind.label);
    if (!UseNewFileKind(kind)) continue;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      EnterNextCase();
      WriteFile("Relazione.csv", PreviousReport);
      if (c.plantedLinks) {
        ASSERT_EQ(::link("Relazione.csv", "vittima.csv"), 0);
        ASSERT_EQ(::chmod(".", 0777), 0);
      }
      protectedHardlinks = "0";
      RenameRefusedAs = c.error;
      const ino_t oldFile = StatusOf("Relazione.csv").st_ino;
      if (c.fault == nullptr) {
        EXPECT_EXIT(WriteTheReportAndEnd(), ExitedWithCode(0), "");
        EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
        EXPECT_EQ(StatusOf("Relazione.csv").st_ino, oldFile);
      } else {
        EXPECT_EXIT(WriteTheReportAndEnd(), ExitedWithCode(FaultExitStatus), HasSubstr(c.fault));
        EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
      }
      if (c.plantedLinks) {
        EXPECT_EQ(ReadFile("vittima.csv"), PreviousReport);
      }
      EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
      ::chmod(".", 0700);
    }
  }
  RenameRefusedAs = 0;
  protectedHardlinks = "1";
}

// The calls that name the new file: how many times the names drawn are taken
// already (EEXIST), and what the link by the descriptor and /proc answer.
int namesTaken = 0;
int OpenWhileNamesAreTaken(int folder, const char* name, int flags, mode_t mode) {
  if ((flags & O_CREAT) != 0 && std::string_view(name).rfind(".Relazione.csv.", 0) == 0 && namesTaken > 0) {
    --namesTaken;
    errno = EEXIST;
    return -1;
  }
  return OpenRefusingUnnamedFiles(folder, name, flags, mode);
}
bool linkByDescriptorAllowed = false;  // as for a process that may (CAP_DAC_READ_SEARCH)
bool procMounted = true;
int LinkAsTheCaseSays(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  if (namesTaken > 0 && std::string_view(to).rfind(".Relazione.csv.", 0) == 0) {
    --namesTaken;
    errno = EEXIST;
    return -1;
  }
  if ((flags & AT_EMPTY_PATH) == 0) return ::linkat(fromFolder, from, toFolder, to, flags);
  if (!linkByDescriptorAllowed) {
    errno = ENOENT;
    return -1;
  }
  if (std::strcmp(to, ".") == 0) {
    errno = EEXIST;
    return -1;
  }
  // Allowed: the same link, made through /proc on the test's behalf.
  return ::linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fromFolder)).c_str(), toFolder, to, AT_SYMLINK_FOLLOW);
}
int LookAsTheCaseSays(int folder, const char* name, struct stat* status, int flags) {
  if (!procMounted && std::string_view(name).rfind("/proc/", 0) == 0) {
    errno = ENOENT;
    return -1;
  }
  return ::fstatat(folder, name, status, flags);
}

// In a death test: the report written, checking before the footer whether
// the new file has a name.
bool expectNamed = false;
void WriteAndCheckTheNewFilesName() {
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  if (TemporaryFiles().empty() == expectNamed) {
    std::fprintf(stderr, "%s\n", expectNamed ? "no temporary name" : "a temporary name");
    std::_Exit(1);
  }
  WriteReportFooter();
  CloseReport();
  std::_Exit(0);
}

// The new file has no name while it is written wherever the system allows:
// named through its descriptor or through /proc at the commit; with neither
// (or no unnamed files at all), it is named from its start. A name drawn that
// is taken already is drawn again, up to a hundred times.
TEST_F(ReportOnDisk, TheNewFileIsNamedAsTheSystemAllows) {
  ScopedCall open(reportCalls.openat, OpenWhileNamesAreTaken);
  ScopedCall link(reportCalls.linkat, LinkAsTheCaseSays);
  ScopedCall look(reportCalls.fstatat, LookAsTheCaseSays);
  const struct {
    const char* label;
    bool unnamedFiles, byDescriptor, proc;
    int taken;
    bool named;
    const char* fault;
  } cases[] = {
      {"named through /proc", true, false, true, 0, false, nullptr},
      {"named through its descriptor, /proc hidden", true, true, false, 0, false, nullptr},
      {"neither: named from its start", true, false, false, 0, true, nullptr},
      {"no unnamed files: named from its start", false, false, true, 0, true, nullptr},
      {"unnamed, the temporary names taken 99 times", true, false, true, 99, false, nullptr},
      {"unnamed, the temporary names taken 100 times", true, false, true, 100, false,
       "101 (Write error): sostituzione di Relazione.csv: il file esiste gia'"},
      {"named, the temporary names taken 99 times", false, false, true, 99, true, nullptr},
      {"named, the temporary names taken 100 times", false, false, true, 100, true,
       "101 (Write error): creazione della nuova Relazione.csv: il file esiste gia'"},
  };
  if (!TakesUnnamedFiles()) GTEST_SKIP() << "this file system makes no file without a name";
  for (const auto& c : cases) {
    for (const bool previous : {true, false}) {
      SCOPED_TRACE(std::string(c.label) + (previous ? ", a previous report" : ", no previous report"));
      if (!previous && c.taken == 100 && c.unnamedFiles) continue;  // linked under the report's name at once
      EnterNextCase();
      if (previous) WriteFile("Relazione.csv", PreviousReport);
      refuseUnnamedFiles = !c.unnamedFiles;
      linkByDescriptorAllowed = c.byDescriptor;
      procMounted = c.proc;
      namesTaken = c.taken;
      expectNamed = c.named;
      if (c.fault != nullptr) {
        EXPECT_EXIT(WriteTheReportAndEnd(), ExitedWithCode(FaultExitStatus), HasSubstr(c.fault));
        EXPECT_EQ(std::filesystem::exists("Relazione.csv"), previous);
      } else {
        EXPECT_EXIT(WriteAndCheckTheNewFilesName(), ExitedWithCode(0), "");
        EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
      }
      EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    }
  }
  linkByDescriptorAllowed = false;
  procMounted = true;
  namesTaken = 0;
}

// The name given to another file between the look-up and the open (another
// run's report put in place at that moment): it is looked at again, and the
// file opened is the one the name stands for.
int swapsBeforeTheOpen = 0;
const char* swapped = "Relazione.csv";  // the name whose file is swapped
int OpenAfterASwap(int folder, const char* name, int flags, mode_t mode) {
  if (swapsBeforeTheOpen > 0 && std::strcmp(name, swapped) == 0 && (flags & O_ACCMODE) == O_WRONLY) {
    --swapsBeforeTheOpen;
    WriteFile("altra.tmp", "another run's report\r\n");
    if (::rename("altra.tmp", swapped) != 0) std::_Exit(97);
  }
  return OpenRefusingUnnamedFiles(folder, name, flags, mode);
}
// Links are another user's by their name ("altrui"); the file of one number
// too.
ino_t foreignFile = 0;
int LookAtForeignLinksAndFile(int folder, const char* name, struct stat* status, int flags) {
  const int result = ::fstatat(folder, name, status, flags);
  if (result == 0 &&
      (std::string_view(name).find("altrui") != std::string_view::npos || status->st_ino == foreignFile)) {
    status->st_uid = ::geteuid() + 1;
  }
  return result;
}

TEST_F(ReportOnDisk, ANameGivenToAnotherFileBetweenTheLookUpAndTheOpenIsLookedAtAgain) {
  ScopedCall open(reportCalls.openat, OpenAfterASwap);
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "replaced");
    EnterFreshFolder(inPlace ? "inplace" : "replaced");
    WriteFile("Relazione.csv", PreviousReport);
    if (inPlace) {
      ASSERT_EQ(::link("Relazione.csv", "copia.csv"), 0);
    }
    swapsBeforeTheOpen = 1;
    EXPECT_EXIT(WriteTheReportAndEnd(), ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
    if (inPlace) {
      EXPECT_EQ(ReadFile("copia.csv"), PreviousReport);
    }
  }
}

// What the room's reservation answers, and a write that finds the disk full
// beyond an offset.
int roomAnswer = 0;  // the error of every reservation (0: reserved)
std::vector<std::tuple<int, off_t, off_t>> reservations;
int interruptions = 0;  // reservations interrupted by a signal before one is made
int ReserveAsTheCaseSays(int fd, int mode, off_t offset, off_t length) {
  reservations.emplace_back(mode, offset, length);
  if (interruptions > 0) {
    --interruptions;
    errno = EINTR;
    return -1;
  }
  if (roomAnswer != 0) {
    errno = roomAnswer;
    return -1;
  }
  const int made = ::fallocate(fd, mode & ~FALLOC_FL_UNSHARE_RANGE, offset, length);
  if (made == 0) errno = EINTR;  // errno is left as it was by a call that succeeds
  return made;
}
off_t diskFullFrom = -1;  // a write beyond this offset finds the disk full
ssize_t WriteUntilTheDiskIsFull(int fd, const void* bytes, std::size_t count, off_t offset) {
  if (diskFullFrom >= 0 && offset + static_cast<off_t>(count) > diskFullFrom) {
    errno = ENOSPC;
    return -1;
  }
  return ::pwrite(fd, bytes, count, offset);
}

// In place, the room is reserved over the whole new length from the file's
// start (holes of a sparse report included), shared blocks unshared first
// where the file system knows how; a file system that reserves nothing takes
// the room with the new tail first. A refusal leaves the old report whole, its
// length too.
TEST_F(ReportOnDisk, InPlaceTheRoomIsTakenBeforeAnyByteChanges) {
  ScopedCall reserve(reportCalls.fallocate, ReserveAsTheCaseSays);
  ScopedCall write(reportCalls.pwrite, WriteUntilTheDiskIsFull);
  const struct {
    const char* label;
    int room;
    off_t fullFrom;  // relative to the old report's end
    const char* fault;
  } cases[] = {
      {"reserved", 0, -1, nullptr},
      {"no reservation on this file system", EOPNOTSUPP, -1, nullptr},
      {"no reservation, and the disk full for the tail", EOPNOTSUPP, 10,
       "101 (Write error): scrittura di Relazione.csv: disco pieno"},
      {"a full disk", ENOSPC, -1, "101 (Write error): scrittura di Relazione.csv: disco pieno"},
      {"a quota", EDQUOT, -1, "101 (Write error): scrittura di Relazione.csv: quota del disco superata"},
      {"a size limit", EFBIG, -1, "101 (Write error): scrittura di Relazione.csv: file troppo grande"},
      {"an input/output error", EIO, -1, "101 (Write error): scrittura di Relazione.csv: errore di input/output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EnterNextCase();
    MakeInPlaceReport();
    roomAnswer = c.room;
    diskFullFrom = c.fullFrom < 0 ? -1 : static_cast<off_t>(PreviousReport.size()) + c.fullFrom;
    reservations.clear();
    if (c.fault == nullptr) {
      EXPECT_EXIT(WriteTheReportAndEnd(), ExitedWithCode(0), "");
      EXPECT_EQ(ReadFile("copia.csv"), NewReport);
    } else {
      EXPECT_EXIT(WriteTheReportAndEnd(), ExitedWithCode(FaultExitStatus), HasSubstr(c.fault));
      EXPECT_EQ(ReadFile("copia.csv"), PreviousReport);
    }
  }
  roomAnswer = 0;
  diskFullFrom = -1;
  // What was asked (in this process, outside a death test): the whole length
  // from the start, unsharing first, once; after an interruption, again.
  for (const int interrupted : {0, 2}) {
    SCOPED_TRACE(interrupted);
    EnterFreshFolder("asked" + std::to_string(interrupted));
    MakeInPlaceReport();
    reservations.clear();
    interruptions = interrupted;
    WriteInputReport();
    CloseReport();
    EXPECT_EQ(ReadFile("copia.csv"), NewReport);
    const auto asked =
        std::make_tuple(FALLOC_FL_KEEP_SIZE | FALLOC_FL_UNSHARE_RANGE, off_t{0}, off_t(NewReport.size()));
    using Reservations = std::vector<std::tuple<int, off_t, off_t>>;
    EXPECT_EQ(reservations, Reservations(static_cast<std::size_t>(interrupted) + 1, asked));
  }
}

// The sync's refusals are faults that name what failed: a file system that
// cannot sync (EINVAL) is none.
int syncAnswer = 0;
int SyncAsTheCaseSays(int fd) {
  if (syncAnswer != 0) {
    errno = syncAnswer;
    return -1;
  }
  return ::fsync(fd);
}

TEST_F(ReportOnDisk, ARefusedSyncIsAFaultThatNamesIt) {
  ScopedCall sync(reportCalls.fsync, SyncAsTheCaseSays);
  const struct {
    const char* label;
    bool inPlace;
    int error;
    const char* fault;
  } cases[] = {
      {"replaced, a full disk", false, ENOSPC, "scrittura della nuova Relazione.csv: disco pieno"},
      {"replaced, an input/output error", false, EIO, "scrittura della nuova Relazione.csv: errore di input/output"},
      {"replaced, a file system that cannot sync", false, EINVAL, nullptr},
      {"in place, a full disk", true, ENOSPC, "scrittura di Relazione.csv: disco pieno"},
      {"in place, an input/output error", true, EIO, "scrittura di Relazione.csv: errore di input/output"},
      {"in place, a file system that cannot sync", true, EINVAL, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EnterNextCase();
    MakeOldReport(c.inPlace);
    syncAnswer = c.error;
    if (c.fault == nullptr) {
      EXPECT_EXIT(WriteTheReportAndEnd(), ExitedWithCode(0), "");
      EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
    } else {
      EXPECT_EXIT(WriteTheReportAndEnd(), ExitedWithCode(FaultExitStatus), HasSubstr(c.fault));
    }
    if (!c.inPlace && c.fault != nullptr) {
      EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
    }
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
  syncAnswer = 0;
}

// Reasons a user meets are said in Italian: an input/output error when the
// name is looked at for the commit (a file system shut down), not "removed
// or replaced"; too many open files; a link through a file.
bool lookUpsFail = false;
int LookUpFailing(int folder, const char* name, struct stat* status, int flags) {
  if (lookUpsFail && std::strcmp(name, "Relazione.csv") == 0) {
    errno = EIO;
    return -1;
  }
  return ::fstatat(folder, name, status, flags);
}
void FailTheLookUps() { lookUpsFail = true; }
int OpenWithoutDescriptors(int folder, const char* name, int flags, mode_t mode) {
  if ((flags & O_PATH) != 0) {
    errno = EMFILE;
    return -1;
  }
  return ::openat(folder, name, flags, mode);
}

TEST_F(ReportOnDisk, TheReasonsAUserMeetsAreSaidInItalian) {
  ScopedCall look(reportCalls.fstatat, LookUpFailing);
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "replaced");
    EnterFreshFolder(inPlace ? "inplace" : "replaced");
    MakeOldReport(inPlace);
    meanwhile = FailTheLookUps;
    expectedWay = inPlace ? ReportFileWay::WrittenInPlace : ReportFileWay::Replaced;
    EXPECT_EXIT(ChangedBeforeTheFooter(), ExitedWithCode(FaultExitStatus),
                HasSubstr(std::string("101 (Write error): ") + (inPlace ? "scrittura di" : "sostituzione di") +
                          " Relazione.csv: errore di input/output"));
    EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
  }
  lookUpsFail = false;
  {
    ScopedCall open(reportCalls.openat, OpenWithoutDescriptors);
    EXPECT_EXIT(CreateAndClose(), ExitedWithCode(FaultExitStatus),
                HasSubstr("101 (Write error): accesso a Relazione.csv: troppi file aperti"));
  }
  EnterFreshFolder("throughafile");
  WriteFile("file.txt", "a file\r\n");
  ASSERT_EQ(::symlink("file.txt/vera.csv", "Relazione.csv"), 0);
  EXPECT_EXIT(CreateAndClose(), ExitedWithCode(FaultExitStatus),
              HasSubstr("101 (Write error): accesso a Relazione.csv (in file.txt/vera.csv): un elemento del percorso "
                        "non e' una cartella"));
}

// A link whose target is far longer than any buffer of names (1 199
// characters through twelve folders, as the system allows up to 4 096): the
// report is replaced there; the path is shown only in a fault.
TEST_F(ReportOnDisk, ALinkWithALongTargetIsFollowed) {
  std::string target;
  for (int i = 0; i < 11; ++i) target += std::string(100, static_cast<char>('a' + i)) + "/";
  target += std::string(1199 - target.size() - 4, 'v') + ".csv";
  ASSERT_EQ(target.size(), 1199u);
  std::filesystem::create_directories(target.substr(0, target.rfind('/')));
  WriteFile(target, PreviousReport);
  ASSERT_EQ(::symlink(target.c_str(), "Relazione.csv"), 0);
  EXPECT_EXIT(WriteTheReportAndEnd(), ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile(target), NewReport);
  EXPECT_TRUE(std::filesystem::is_symlink("Relazione.csv"));
}

// The owner of a file as the system shows it to the run: another user's for
// the file of that number.
ino_t ownedByAnother = 0;
int StatusWithAnotherOwner(int fd, struct stat* status) {
  const int result = ::fstat(fd, status);
  if (result == 0 && status->st_ino == ownedByAnother) status->st_uid = ::geteuid() + 4343;
  return result;
}
int RefuseTheOwner(int, uid_t, gid_t) {
  errno = EPERM;
  return -1;
}

// Another user's report that the user may write: a new file could not be
// given its owner, so it is written in place, and the new file goes at once;
// in a sticky folder no new file is even tried.
TEST_F(ReportOnDisk, AnotherUsersReportIsWrittenInPlace) {
  ScopedCall status(reportCalls.fstat, StatusWithAnotherOwner);
  ScopedCall owner(reportCalls.fchown, RefuseTheOwner);
  ScopedCall user(reportCalls.geteuid, RunnerId);
  const uid_t me = ::geteuid();
  for (const NewFileKind& kind : NewFileKinds) {
    SCOPED_TRACE(kind.label);
    if (!UseNewFileKind(kind)) continue;
    for (const mode_t folderMode : {mode_t{0777}, mode_t{01777}}) {
      SCOPED_TRACE(folderMode);
      EnterNextCase();
      WriteFile("Relazione.csv", PreviousReport);
      ASSERT_EQ(::chmod(".", folderMode), 0);
      ownedByAnother = StatusOf("Relazione.csv").st_ino;
      runner = folderMode == 01777 ? me + 4242 : me;  // the folder not the user's own
      expectedWay = ReportFileWay::WrittenInPlace;
      EXPECT_EXIT(CheckTheNewFileIsGoneAndWrite(), ExitedWithCode(0), "");
      EXPECT_EQ(ReadFile("Relazione.csv"),
                Lines({"CALBONESTRIVADUMPEL", "", "Progetto :;Capriata di prova", ""}) + ExpectedFooter);
      EXPECT_EQ(StatusOf("Relazione.csv").st_ino, ownedByAnother);
      EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
      ::chmod(".", 0700);
    }
  }
  runner = me;
  ownedByAnother = 0;
}

// A folder that lets no name go (append-only, immutable) as the system shows
// it; made so at a chosen moment.
bool appendOnlyFolder = false;
int FlagsOfAFolderThatKeepsNone(int fd, unsigned long request, void* argument) {
  struct stat file {};
  if (request == FS_IOC_GETFLAGS && appendOnlyFolder && ::fstat(fd, &file) == 0 && S_ISDIR(file.st_mode)) {
    *static_cast<int*>(argument) = FS_APPEND_FL;
    return 0;
  }
  return ::ioctl(fd, request, argument);
}
void MakeTheFolderAppendOnly() { appendOnlyFolder = true; }
// What such a folder refuses, as the system does: a rename, a removal (a new
// name it takes).
int RenameWhereNoNameGoes(int fromFolder, const char* from, int toFolder, const char* to) {
  if (appendOnlyFolder) return errno = EPERM, -1;
  return ::renameat(fromFolder, from, toFolder, to);
}
int UnlinkWhereNoNameGoes(int folder, const char* name, int flags) {
  if (appendOnlyFolder) return errno = EPERM, -1;
  return ::unlinkat(folder, name, flags);
}

// An append-only folder as the system tells it, at the open or only at the
// commit: a report there is written in place, a first one linked under its
// name at once or created under it at the commit, a dangling link a fault
// before any result; no temporary name is ever given there.
TEST_F(ReportOnDisk, AFolderThatLetsNoNameGoGetsNoTemporaryName) {
  ScopedCall flags(reportCalls.ioctl, FlagsOfAFolderThatKeepsNone);
  for (const NewFileKind& kind : NewFileKinds) {
    SCOPED_TRACE(kind.label);
    if (!UseNewFileKind(kind)) continue;
    for (const bool previousExists : {true, false}) {
      SCOPED_TRACE(previousExists ? "previous report" : "no previous report");
      EnterNextCase();
      if (previousExists) WriteFile("Relazione.csv", PreviousReport);
      appendOnlyFolder = true;
      expectedWay = previousExists || kind.named ? ReportFileWay::WrittenInPlace : ReportFileWay::Replaced;
      EXPECT_EXIT(WriteAndCheckTheWay(), ExitedWithCode(0), "");
      EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
      EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    }
    EnterNextCase("dangling");
    ASSERT_EQ(::symlink("nowhere.csv", "Relazione.csv"), 0);
    EXPECT_EXIT(CreateAndClose(), ExitedWithCode(FaultExitStatus),
                HasSubstr("101 (Write error): sostituzione di Relazione.csv: permesso negato"));
    EXPECT_TRUE(std::filesystem::is_symlink("Relazione.csv"));
    // Made append-only only while the report is written: the replacement is
    // refused at the commit and finished in place. An unnamed new file is
    // given no temporary name there, which the folder would keep for good (a
    // named one has had its name from the open, and the folder may take it
    // away only while it still lets names go).
    ScopedCall rename(reportCalls.renameat, kind.named ? reportCalls.renameat : RenameWhereNoNameGoes);
    ScopedCall unlink(reportCalls.unlinkat, kind.named ? reportCalls.unlinkat : UnlinkWhereNoNameGoes);
    EnterNextCase("meanwhile");
    WriteFile("Relazione.csv", PreviousReport);
    appendOnlyFolder = false;
    const ino_t oldFile = StatusOf("Relazione.csv").st_ino;
    meanwhile = MakeTheFolderAppendOnly;
    expectedWay = ReportFileWay::Replaced;
    EXPECT_EXIT(ChangedBeforeTheFooter(), ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
    EXPECT_EQ(StatusOf("Relazione.csv").st_ino, oldFile);
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
  appendOnlyFolder = false;
}

// A folder whose flags cannot be read (a folder its user may write and enter
// but not list, a file system without flags) is no append-only folder.
int FolderWithoutFlags(int fd, unsigned long request, void* argument) {
  if (request == FS_IOC_GETFLAGS) {
    errno = ENOTTY;
    return -1;
  }
  return ::ioctl(fd, request, argument);
}
int FolderThatCannotBeListed(int folder, const char* name, int flags, mode_t mode) {
  if ((flags & O_DIRECTORY) != 0 && (flags & O_PATH) == 0 && (flags & O_TMPFILE) != O_TMPFILE) {
    errno = EACCES;
    return -1;
  }
  return OpenRefusingUnnamedFiles(folder, name, flags, mode);
}

TEST_F(ReportOnDisk, AFolderWhoseFlagsCannotBeReadIsNotTakenForAnAppendOnlyOne) {
  for (const bool listable : {true, false}) {
    SCOPED_TRACE(listable ? "flags not kept" : "not listable");
    ScopedCall flags(reportCalls.ioctl, FolderWithoutFlags);
    ScopedCall open(reportCalls.openat, listable ? OpenRefusingUnnamedFiles : FolderThatCannotBeListed);
    EnterFreshFolder(listable ? "flags" : "unlisted");
    WriteFile("Relazione.csv", PreviousReport);
    const ino_t oldFile = StatusOf("Relazione.csv").st_ino;
    expectedWay = ReportFileWay::Replaced;
    EXPECT_EXIT(WriteAndCheckTheWay(), ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
    EXPECT_NE(StatusOf("Relazione.csv").st_ino, oldFile);
  }
}

// The owners of links as the system shows them: a link is another user's
// when its name says so ("altrui").
int LookAtOwnersOfLinks(int folder, const char* name, struct stat* status, int flags) {
  const int result = ::fstatat(folder, name, status, flags);
  if (result == 0 && std::string_view(name).find("altrui") != std::string_view::npos) {
    status->st_uid = ::geteuid() + (std::string_view(name).find("altrui2") != std::string_view::npos ? 2 : 1);
  }
  return result;
}

// A link that another user made is followed only to that user's own file:
// one planted to lead elsewhere (to the runner's own files, say) is refused
// at the start, and a chain through the links of two other users too.
TEST_F(ReportOnDisk, ALinkOfAnotherUserLeadsOnlyToThatUsersFile) {
  ScopedCall look(reportCalls.fstatat, LookAtOwnersOfLinks);
  const struct {
    const char* label;
    std::vector<std::pair<const char*, const char*>> links;  // name, target, the first is Relazione.csv's
    const char* file;
    bool followed;
  } cases[] = {
      {"my link to a file of another user", {{"Relazione.csv", "altrui1_vera.csv"}}, "altrui1_vera.csv", true},
      {"a link of another user to a file of that user",
       {{"altrui1_link.csv", "altrui1_vera.csv"}},
       "altrui1_vera.csv",
       true},
      {"a link of another user to my file", {{"altrui1_link.csv", "vera.csv"}}, "vera.csv", false},
      {"a link of another user to a third one's file",
       {{"altrui1_link.csv", "altrui2_vera.csv"}},
       "altrui2_vera.csv",
       false},
      {"links of two other users, to the second one's file",
       {{"altrui1_link.csv", "altrui2_link.csv"}, {"altrui2_link.csv", "altrui2_vera.csv"}},
       "altrui2_vera.csv",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EnterNextCase();
    WriteFile(c.file, PreviousReport);
    for (const auto& [name, target] : c.links) ASSERT_EQ(::symlink(target, name), 0);
    if (std::string(c.links.front().first) != "Relazione.csv") {
      ASSERT_EQ(::symlink(c.links.front().first, "Relazione.csv"), 0);
    }
    if (c.followed) {
      EXPECT_EXIT(WriteTheReportAndEnd(), ExitedWithCode(0), "");
      EXPECT_EQ(ReadFile(c.file), NewReport);
    } else {
      EXPECT_EXIT(CreateAndClose(), ExitedWithCode(FaultExitStatus),
                  HasSubstr("101 (Write error): apertura di Relazione.csv (in "));
      EXPECT_EQ(ReadFile(c.file), PreviousReport);
    }
  }
}

}  // namespace

namespace {

// In a death test: the report written, the temporary file named from its
// start; the names beside the report's file before the footer are printed.
void WriteAndShowTheTemporaryName() {
  refuseUnnamedFiles = true;
  CreateReport();
  WriteReportHeader();
  std::fprintf(stderr, "temporary: %s\n", std::string(ReportTemporaryName()).c_str());
  WriteReportFooter();
  CloseReport();
  std::_Exit(0);
}

// The temporary files are named after the report, whatever its name stands
// for: behind a link to notes.csv they are ".Relazione.csv.XXXXXX" in the
// folder of notes.csv, and only names of that pattern are cleared there; a
// file named after the link's target, however like a leftover, stays.
TEST_F(ReportOnDisk, LeftoversAreNamedAfterTheReportWhateverItStandsFor) {
  const std::string header = "CALBONESTRIVADUMPEL\r\n";
  std::filesystem::create_directory("archivio");
  WriteFile("archivio/notes.csv", PreviousReport);
  ASSERT_EQ(::symlink("archivio/notes.csv", "Relazione.csv"), 0);
  const timespec old[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
  for (const char* name : {"archivio/.notes.csv.Ab3dE9", "archivio/.notes.csv.Zz0000", "archivio/.Relazione.csv.Ab3dE9",
                           "archivio/.Relazione.csv.Zz0000", ".Relazione.csv.Yy1111"}) {
    WriteFile(name, std::string(name).find("Zz0000") != std::string::npos ? "" : header + "a dead run's report");
    ASSERT_EQ(::utimensat(AT_FDCWD, name, old, 0), 0);
  }
  EXPECT_EXIT(WriteAndShowTheTemporaryName(), ExitedWithCode(0),
              ContainsRegex("temporary: \\.Relazione\\.csv\\.[A-Za-z0-9]{6}\n"));
  EXPECT_EQ(ReadFile("archivio/notes.csv"),
            Lines({"CALBONESTRIVADUMPEL", "", "Progetto :;Capriata di prova", ""}) + ExpectedFooter);
  EXPECT_EQ(ListOf("archivio"), (std::vector<std::string>{".notes.csv.Ab3dE9", ".notes.csv.Zz0000", "notes.csv"}));
  // The working folder is not where the new file is made: its names stay.
  EXPECT_TRUE(std::filesystem::exists(".Relazione.csv.Yy1111"));
}

}  // namespace

namespace {

// The report of a 3000-node strip with its input section, as it is written.
std::string StripInputReport() {
  LoadStrip(3000);
  std::vector<char> sink(1 << 20);
  SetReportMemorySinkForTest(sink.data(), sink.size());
  WriteInputReport();
  CloseReport();
  std::string bytes(sink.data(), ReportMemoryLength());
  SetReportMemorySinkForTest(nullptr, 0);
  return bytes;
}

// Makes a copy of a file that shares its blocks (a reflink): false where the
// file system cannot.
bool CloneFile(const char* from, const char* to) {
  const int source = ::open(from, O_RDONLY | O_CLOEXEC);
  const int target = ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const bool cloned = source >= 0 && target >= 0 && ::ioctl(target, FICLONE, source) == 0;
  if (source >= 0) ::close(source);
  if (target >= 0) ::close(target);
  return cloned;
}

// On real file systems, in place (a report with a second hard link), a
// refusal the system gives never mixes the old report: a full disk at several
// levels, a size limit, a btrfs quota, a report sharing its blocks with a copy
// on XFS. The run ends with the new report whole, or with the fault and the
// old report byte for byte, its length too; on btrfs the room is taken by a
// staged file cloned over the report. Each file system shows the refusal at
// least once.
TEST_F(ReportOnDisk, OnRealFileSystemsARefusalInPlaceNeverMixesTheOldReport) {
  const std::string strip = StripInputReport();
  struct Case {
    const char* label;
    std::size_t oldLength;
    std::size_t leave;  // bytes left free (0: the disk is not filled)
    rlim_t limit;
    const char* quota;  // a btrfs quota on the file system's subvolume
    bool sharedCopy;    // the report shares its blocks with a copy (XFS, btrfs)
  };
  std::vector<Case> cases = {
      {"room enough", 60000, 0, RLIM_INFINITY, nullptr, false},
      {"room enough, an old report longer than the new", 300000, 0, RLIM_INFINITY, nullptr, false},
      {"a size limit", 60000, 0, 100000, nullptr, false},
      {"a quota below the new report", 60000, 0, RLIM_INFINITY, "150k", false},
      {"a quota a little above the old report", 300000, 0, RLIM_INFINITY, "360k", false},
      {"a quota a little more above the old report", 300000, 0, RLIM_INFINITY, "400k", false},
      {"a generous quota", 60000, 0, RLIM_INFINITY, "64m", false},
  };
  // A full disk with as much left as the new report takes, about, and more:
  // where writing over the old blocks would run out on the way.
  for (const std::size_t left : {16u << 10, 64u << 10, 128u << 10, 192u << 10, 256u << 10, 512u << 10, 1u << 20,
                                 1536u << 10, 2u << 20, 2560u << 10, 3u << 20}) {
    for (const std::size_t oldLength : {60000u, 300000u})
      cases.push_back({"a full disk", oldLength, left, RLIM_INFINITY, nullptr, false});
    cases.push_back(
        {"a full disk, the report sharing its blocks with a copy", 300000, left, RLIM_INFINITY, nullptr, true});
  }
  std::string skipped;
  for (const char* type : {"ext2", "ext4", "xfs", "btrfs"}) {
    SCOPED_TRACE(type);
    const std::string kind = type;
    LoopImage image(directory_, kind);
    if (!image.Mounted()) {
      skipped += std::string(skipped.empty() ? "" : "; ") + image.WhyNot();
      continue;
    }
    int refusals = 0, folder = 0;
    for (const Case& c : cases) {
      if (c.quota != nullptr && kind != "btrfs") continue;
      if (c.sharedCopy && kind != "xfs" && kind != "btrfs") continue;
      SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(c.leave) + " bytes left, an old report of " +
                   std::to_string(c.oldLength));
      const std::filesystem::path here = image.Folder() / ("case" + std::to_string(++folder));
      std::filesystem::create_directory(here);
      std::filesystem::current_path(here);
      const std::string old = PreviousReport + std::string(c.oldLength - PreviousReport.size() - 2, 'o') + "\r\n";
      WriteFile("Relazione.csv", old);
      ASSERT_EQ(::link("Relazione.csv", "copia.csv"), 0);
      if (c.sharedCopy) {
        ASSERT_TRUE(CloneFile("Relazione.csv", "condivisa.csv"));
      }
      ::sync();
      const std::string mount = image.Folder().string();
      if (c.quota != nullptr) {
        ASSERT_EQ(std::system(("btrfs quota enable " + mount + " && btrfs quota rescan -w " + mount +
                               " >/dev/null && btrfs qgroup limit " + c.quota + " " + mount)
                                  .c_str()),
                  0);
      }
      if (c.leave > 0) FillDiskLeaving(c.leave);
      sizeLimit = c.limit;
      EXPECT_EXIT(
          WriteTheStripReport(),
          [](int status) {
            return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == FaultExitStatus);
          },
          "");
      const std::string now = ReadFile("Relazione.csv");
      // Where nothing limits it, the new report is written (by a clone on btrfs).
      const bool unlimited =
          c.leave == 0 && c.limit == RLIM_INFINITY && (c.quota == nullptr || std::strcmp(c.quota, "64m") == 0);
      if (unlimited) {
        EXPECT_TRUE(now == strip) << "the new report was not written";
      }
      EXPECT_TRUE(now == old || now == strip)
          << "a mixed report of " << now.size() << " bytes, from byte "
          << std::mismatch(now.begin(), now.end(), strip.begin(), strip.end()).first - now.begin() << " of "
          << strip.size();
      refusals += now == old ? 1 : 0;
      EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
      if (c.quota != nullptr) {
        EXPECT_EQ(std::system(("btrfs quota disable " + mount).c_str()), 0);
      }
      std::filesystem::remove("riempimento");
      std::filesystem::remove("condivisa.csv");
      std::filesystem::current_path(directory_);
      std::filesystem::remove_all(here);
      ::sync();
    }
    EXPECT_GT(refusals, 0) << "no case refused on " << type;
    std::printf("%s: %d of the cases refused, the old report whole each time\n", type, refusals);
  }
  sizeLimit = RLIM_INFINITY;
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace

namespace {

// The name given to another file again and again: looked at again up to a
// hundred times, then the run gives up before any result.
TEST_F(ReportOnDisk, ANameGivenToAnotherFileAtEveryLookIsLookedAtAHundredTimes) {
  ScopedCall open(reportCalls.openat, OpenAfterASwap);
  for (const int swaps : {100, 101}) {
    SCOPED_TRACE(swaps);
    WriteFile("Relazione.csv", PreviousReport);
    swapsBeforeTheOpen = swaps;
    if (swaps <= 100) {
      EXPECT_EXIT(WriteTheReportAndEnd(), ExitedWithCode(0), "");
      EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
    } else {
      EXPECT_EXIT(WriteTheReportAndEnd(), ExitedWithCode(FaultExitStatus),
                  HasSubstr("101 (Write error): Relazione.csv esiste e non e' un file regolare"));
    }
  }
  swapsBeforeTheOpen = 0;
}

// Another user's link followed to that user's file, which is swapped for a
// file of the user's own between the look-up and the open: looked at again,
// the link now leads to the user's own file and is refused.
TEST_F(ReportOnDisk, AFileSwappedBehindAnotherUsersLinkIsLookedAtAgain) {
  ScopedCall open(reportCalls.openat, OpenAfterASwap);
  ScopedCall look(reportCalls.fstatat, LookAtForeignLinksAndFile);
  WriteFile("vera.csv", PreviousReport);
  foreignFile = StatusOf("vera.csv").st_ino;
  ASSERT_EQ(::symlink("vera.csv", "altrui_link.csv"), 0);
  ASSERT_EQ(::symlink("altrui_link.csv", "Relazione.csv"), 0);
  swapped = "vera.csv";
  swapsBeforeTheOpen = 1;
  EXPECT_EXIT(WriteTheReportAndEnd(), ExitedWithCode(FaultExitStatus),
              HasSubstr("101 (Write error): apertura di Relazione.csv (in vera.csv): permesso negato"));
  EXPECT_EQ(ReadFile("vera.csv"), "another run's report\r\n");
  swapped = "Relazione.csv";
  swapsBeforeTheOpen = 0;
  foreignFile = 0;
}

// The flags the user set on the report, as the system shows them, are given
// to the new file (no dump, no access time, no copy-on-write, compression);
// a refusal to set them sends the report in place.
int flagsOfTheOldReport = 0;
int flagsGiven = -1;  // what the new file was given
bool flagsRefused = false;
ino_t oldReportFile = 0;
int FlagsOfTheReport(int fd, unsigned long request, void* argument) {
  struct stat file {};
  if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return ::ioctl(fd, request, argument);
  if (request == FS_IOC_GETFLAGS) {
    *static_cast<int*>(argument) = file.st_ino == oldReportFile ? flagsOfTheOldReport : 0;
    return 0;
  }
  if (request == FS_IOC_SETFLAGS && file.st_ino != oldReportFile) {
    if (flagsRefused) {
      errno = EPERM;
      return -1;
    }
    flagsGiven = *static_cast<int*>(argument);
    return 0;
  }
  return ::ioctl(fd, request, argument);
}

TEST_F(ReportOnDisk, TheFlagsTheUserSetAreGivenToTheNewFile) {
  ScopedCall flags(reportCalls.ioctl, FlagsOfTheReport);
  const struct {
    const char* label;
    int old;
    bool refused;
    int given;  // -1: none asked for
    ReportFileWay way;
  } cases[] = {
      {"no flags", 0, false, -1, ReportFileWay::Replaced},
      {"flags no new file need carry", FS_APPEND_FL, false, -1, ReportFileWay::Replaced},
      {"no dump and no access time", FS_NODUMP_FL | FS_NOATIME_FL | FS_APPEND_FL, false, FS_NODUMP_FL | FS_NOATIME_FL,
       ReportFileWay::Replaced},
      {"no copy-on-write and compression", FS_NOCOW_FL | FS_COMPR_FL, false, FS_NOCOW_FL | FS_COMPR_FL,
       ReportFileWay::Replaced},
      {"refused by the file system", FS_NODUMP_FL, true, -1, ReportFileWay::WrittenInPlace},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EnterNextCase();
    WriteFile("Relazione.csv", PreviousReport);
    oldReportFile = StatusOf("Relazione.csv").st_ino;
    flagsOfTheOldReport = c.old;
    flagsRefused = c.refused;
    flagsGiven = -1;
    WriteInputReport();
    EXPECT_EQ(flagsGiven, c.given);
    CloseReport();
    EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
    EXPECT_EQ(StatusOf("Relazione.csv").st_ino != oldReportFile, c.way == ReportFileWay::Replaced);
  }
}

// Where every overwritten block takes new room (btrfs, ZFS, bcachefs, as the
// system tells the file system's type), in place writes the new report into a
// file without a name, made durable, then clones it over the report (as long
// as the old one at least, then cut): its writing takes the room, so that a
// full disk refuses before any byte of the old report changes. Where the
// folder cannot clone, in place is refused before any result, and a
// replacement refused at the commit is a fault with the old report whole.
bool clonesHere = true;
int clonesMade = 0;
std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}
int StatusOfACopyOnWriteSystem(int fd, struct statfs* status) {
  const int result = ::fstatfs(fd, status);
  status->f_type = 0x9123683E;  // btrfs
  return result;
}
int CloneAsTheCaseSays(int fd, unsigned long request, void* argument) {
  if (request != FICLONE) return ::ioctl(fd, request, argument);
  if (!clonesHere) {
    errno = EOPNOTSUPP;
    return -1;
  }
  // The clone, by hand: the source's bytes become the target's, length too.
  const int from = static_cast<int>(reinterpret_cast<long>(argument));
  struct stat source {};
  if (::fstat(from, &source) != 0) return -1;
  std::string bytes(static_cast<std::size_t>(source.st_size), '\0');
  if (::pread(from, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) ||
      ::ftruncate(fd, source.st_size) != 0 || ::pwrite(fd, bytes.data(), bytes.size(), 0) != source.st_size) {
    return -1;
  }
  ++clonesMade;
  return 0;
}
int syncsFailing = 0;  // of the syncs, the one that fails (0: none), with EIO
int syncs = 0;
int SyncFailingAtOne(int fd) {
  if (++syncs == syncsFailing) {
    errno = EIO;
    return -1;
  }
  return ::fsync(fd);
}

TEST_F(ReportOnDisk, WhereAnOverwriteTakesNewRoomTheReportIsClonedFromAStagedFile) {
  ScopedCall system(reportCalls.fstatfs, StatusOfACopyOnWriteSystem);
  ScopedCall clone(reportCalls.ioctl, CloneAsTheCaseSays);
  ScopedCall rename(reportCalls.renameat, RenameOrRefuse);
  ScopedCall sync(reportCalls.fsync, SyncFailingAtOne);
  ScopedCall write(reportCalls.pwrite, WriteUntilTheDiskIsFull);
  const std::string longOld = PreviousReport + std::string(3000, 'o') + "\r\n";
  const struct {
    const char* label;
    std::string old;
    bool inPlace;  // a second hard link
    bool clones;
    int renameRefused;
    off_t diskFullFrom;  // a write beyond this offset of the staged file finds the disk full
    int failingSync;
    const char* fault;
  } cases[] = {
      {"in place, a shorter old report", PreviousReport, true, true, 0, -1, 0, nullptr},
      {"in place, a longer old report: cut after the clone", longOld, true, true, 0, -1, 0, nullptr},
      {"in place, the staged file finds the disk full", PreviousReport, true, true, 0, 100, 0,
       "101 (Write error): scrittura della nuova Relazione.csv: disco pieno"},
      {"in place, the staged file's sync refused", PreviousReport, true, true, 0, -1, 1,
       "101 (Write error): scrittura di Relazione.csv: errore di input/output"},
      {"in place where the folder cannot clone", PreviousReport, true, false, 0, -1, 0,
       "101 (Write error): scrittura di Relazione.csv: il file system non puo' riservare lo spazio per riscriverla al "
       "suo posto"},
      {"replaced, the rename refused: cloned from the new file", longOld, false, true, EXDEV, -1, 0, nullptr},
      {"replaced where the folder cannot clone", PreviousReport, false, false, 0, -1, 0, nullptr},
      {"replaced where the folder cannot clone, the rename refused", PreviousReport, false, false, EXDEV, -1, 0,
       "101 (Write error): sostituzione di Relazione.csv: errore di sistema 18"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EnterNextCase();
    MakeOldReport(c.inPlace, c.old);
    const ino_t oldFile = StatusOf("Relazione.csv").st_ino;
    clonesHere = c.clones;
    RenameRefusedAs = c.renameRefused;
    diskFullFrom = c.diskFullFrom;
    syncsFailing = c.failingSync;
    syncs = 0;
    clonesMade = 0;
    if (c.fault != nullptr) {
      EXPECT_EXIT(WriteTheReportAndEnd(), ExitedWithCode(FaultExitStatus), HasSubstr(c.fault));
      EXPECT_EQ(ReadFile("Relazione.csv"), c.old);
      continue;
    }
    const std::size_t open = OpenDescriptors();
    WriteInputReport();
    CloseReport();
    EXPECT_EQ(OpenDescriptors(), open) << "a descriptor left open";
    EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
    const bool cloned = c.inPlace || c.renameRefused != 0;
    EXPECT_EQ(clonesMade, (c.clones ? 1 : 0) + (cloned ? 1 : 0));  // the first, the try of two empty files
    EXPECT_EQ(StatusOf("Relazione.csv").st_ino == oldFile, cloned);
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
  clonesHere = true;
  RenameRefusedAs = 0;
  diskFullFrom = -1;
  syncsFailing = 0;
}

// A report closed before its footer (the run ends before the results) lets
// the new file go at once, while the process goes on: no temporary name, no
// descriptor of a file without a name.
TEST_F(ReportOnDisk, AReportClosedBeforeItsFooterLetsTheNewFileGoAtOnce) {
  for (const NewFileKind& kind : NewFileKinds) {
    SCOPED_TRACE(kind.label);
    if (!UseNewFileKind(kind)) continue;
    WriteFile("Relazione.csv", PreviousReport);
    CreateReport();
    WriteReportHeader();
    EXPECT_EQ(TemporaryFiles().size(), kind.named ? 1u : 0u);
    CloseReport();
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    EXPECT_EQ(UnnamedFileDescriptor(), -1);
    EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
  }
}

}  // namespace
