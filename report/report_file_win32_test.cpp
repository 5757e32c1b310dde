// The report file on disk, on Windows: the new report replaces the old one as
// a whole at the end of the footer, an end before it keeps the old one, and a
// report that another program holds open (a spreadsheet showing it) is a
// fault when the report is created, before any result is shown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/shutdown.h"
#include "console/clock.h"
#include "console/clock_testing.h"
#include "model/model.h"
#include "report/report.h"
#include "report/report_expected_testing.h"
#include "report/report_file.h"
#include "report/report_file_testing.h"
#include "report/report_file_win32_testing.h"
#include "report/report_on_disk_testing.h"
#include "report/report_testing.h"
#include "testsupport/temp_folder.h"
#include "testsupport/truss_fixture.h"

namespace {

using namespace report_test;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::Not;

// A death test runs the test again from its start in a new process, which
// starts in the folder where the tests started: only the first process makes
// a fresh folder, and the new one goes to it, found in the environment.
bool InDeathTestChild() {
  return std::wstring(GetCommandLineW()).find(L"internal_run_death_test") != std::wstring::npos;
}
constexpr const char* FolderVariable = "CALBONE_REPORT_TEST_FOLDER";

class ReportOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    SetExtendedPrecision();
    SetClockSourceForTest(FakeClock);
    SetReportMemorySinkForTest(nullptr, 0);
    if (InDeathTestChild()) {
      char folder[MAX_PATH];
      const DWORD length = GetEnvironmentVariableA(FolderVariable, folder, MAX_PATH);
      ASSERT_TRUE(length > 0 && length < MAX_PATH);
      std::filesystem::current_path(folder);
    } else {
      original_ = std::filesystem::current_path();
      folder_.emplace();
      directory_ = folder_->Path();
      std::filesystem::current_path(directory_);
      SetEnvironmentVariableA(FolderVariable, directory_.string().c_str());
    }
    LoadThreeNodeTruss();
    ProjectTitle.Assign("Capriata di prova");
  }
  void TearDown() override {
    SetClockSourceForTest(nullptr);
    if (!directory_.empty()) {
      std::filesystem::current_path(original_);
      folder_.reset();
    }
  }

  std::optional<ScopedTempFolder> folder_;  // made in the test's own process, not in a death test's child
  std::filesystem::path original_;
  std::filesystem::path directory_;
};

TEST_F(ReportOnDisk, TheNewReportIsInPlaceAtTheEndOfTheFooter) {
  WriteFile("Relazione.csv", PreviousReport);
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
  const std::string temporary(ReportTemporaryName());
  ASSERT_EQ(TemporaryFiles(), std::vector<std::string>{temporary});

  WriteReportFooter();
  EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  CloseReport();
  EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);

  // A second run replaces the first completely.
  ProjectTitle.Assign("B");
  CreateReport();
  WriteReportHeader();
  WriteReportFooter();
  CloseReport();
  EXPECT_EQ(ReadFile("Relazione.csv"), Lines({"CALBONESTRIVADUMPEL", "", "Progetto :;B", ""}) + ExpectedFooter);
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

TEST_F(ReportOnDisk, BeforeTheFooterAnEndKeepsTheOldReportAfterItTheNewOneStands) {
  const struct {
    const char* label;
    void (*run)();
    int status;
    bool newReport;
  } cases[] = {
      {"a fault before the footer", FaultBeforeTheFooter, FaultExitStatus, false},
      {"a close before the footer", CloseBeforeTheFooter, 0, false},
      {"a fault after the footer", FaultAfterTheFooter, FaultExitStatus, true},
  };
  for (const auto& c : cases) {
    for (bool previousExists : {true, false}) {
      SCOPED_TRACE(std::string(c.label) + (previousExists ? ", previous report" : ", no previous report"));
      std::filesystem::remove("Relazione.csv");
      if (previousExists) WriteFile("Relazione.csv", PreviousReport);
      EXPECT_EXIT(c.run(), ExitedWithCode(c.status), "");
      ExpectTheReportAfterTheEnd(c.newReport, previousExists);
    }
  }
}

// A cleanup that runs after the report's own (the cleanups run last first).
void TellTemporaryFilesLeft() { std::fprintf(stderr, "temporary files left: %zu\n", TemporaryFiles().size()); }
void FaultWithTheTemporaryFileOpen() {
  RegisterCleanup(TellTemporaryFilesLeft);
  FaultBeforeTheFooter();
}

// A fault of the run takes the temporary name away in its cleanups, before
// its report is shown (and, in a console of its own, waits for a key).
TEST_F(ReportOnDisk, AFaultRemovesTheTemporaryNameInItsCleanups) {
  EXPECT_EXIT(FaultWithTheTemporaryFileOpen(), ExitedWithCode(FaultExitStatus), "temporary files left: 0\n");
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

// The old report opened by another program as a spreadsheet opens the file
// it shows: others may read it, nobody may write or remove it.
HANDLE HoldOpen(const char* name) {
  return CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void CreateAndClose() {
  CreateReport();
  WriteReportHeader();
  WriteReportFooter();
  CloseReport();
  EndRun(0);
}

TEST_F(ReportOnDisk, AReportHeldOpenByAnotherProgramFaultsAtCreation) {
  WriteFile("Relazione.csv", PreviousReport);
  const HANDLE held = HoldOpen("Relazione.csv");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EXIT(CreateAndClose(), ExitedWithCode(FaultExitStatus),
              HasSubstr("101 (Write error): Relazione.csv e' aperto in un altro programma (un foglio di calcolo?): "
                        "chiuderlo e riprovare"));
  CloseHandle(held);
  EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

// Opened by another program only while the report is written: the move at
// the end of the footer fails with the same fault, and nothing is lost.
void HoldOpenWhileWriting() {
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  const HANDLE held = HoldOpen("Relazione.csv");
  if (held == INVALID_HANDLE_VALUE) std::_Exit(99);
  WriteReportFooter();
  EndRun(0);
}

TEST_F(ReportOnDisk, AReportOpenedElsewhereMeanwhileFaultsAtTheFooterAndLosesNothing) {
  WriteFile("Relazione.csv", PreviousReport);
  EXPECT_EXIT(HoldOpenWhileWriting(), ExitedWithCode(FaultExitStatus),
              HasSubstr("101 (Write error): Relazione.csv e' aperto in un altro programma"));
  EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

TEST_F(ReportOnDisk, AReportThatCannotBeReplacedFaultsAtCreation) {
  const struct {
    const char* label;
    void (*make)();
    const char* fault;
  } cases[] = {
      {"a folder", [] { std::filesystem::create_directory("Relazione.csv"); },
       "101 (Write error): Relazione.csv esiste e non e' un file regolare"},
      {"a read-only report",
       [] {
         WriteFile("Relazione.csv", PreviousReport);
         SetFileAttributesA("Relazione.csv", FILE_ATTRIBUTE_READONLY);
       },
       "101 (Write error): apertura di Relazione.csv: permesso negato"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SetFileAttributesA("Relazione.csv", FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove_all("Relazione.csv");
    c.make();
    EXPECT_EXIT(CreateAndClose(), ExitedWithCode(FaultExitStatus), HasSubstr(c.fault));
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
  SetFileAttributesA("Relazione.csv", FILE_ATTRIBUTE_NORMAL);
}

// A hard kill (taskkill /f, the end of a process that no cleanup sees)
// while the report is written: the new file was marked for deletion when it
// was made, so the system removes it as the process goes.
void KilledBeforeTheFooter() {
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  if (TemporaryFiles().size() != 1) std::_Exit(98);
  TerminateProcess(GetCurrentProcess(), 9);
}

TEST_F(ReportOnDisk, AHardKillLeavesNothingButTheOldReport) {
  LoadStrip(MaxNodes);  // more than the report's buffer: bytes are in the new file
  WriteFile("Relazione.csv", PreviousReport);
  EXPECT_EXIT(KilledBeforeTheFooter(), ExitedWithCode(9), "");
  EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

// Another program that holds the report open but shares reading, writing and
// deletion (a viewer, a scanner) does not cost the results: the report is
// replaced where the system lets a rename replace a file held so, or else
// finished in place through a handle of the same sharing.
void HoldOpenSharingAllWhileWriting() {
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  const HANDLE held = CreateFileA("Relazione.csv", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) std::_Exit(99);
  WriteReportFooter();
  CloseReport();
  EndRun(0);
}

TEST_F(ReportOnDisk, AReportHeldOpenWithAllSharingIsStillReplaced) {
  WriteFile("Relazione.csv", PreviousReport);
  EXPECT_EXIT(HoldOpenSharingAllWhileWriting(), ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

// A report saved over by a rename while the run goes on (an editor's save,
// the old file kept or not under another name) is a fault when the commit
// would write it in place, and what stands under the name is left as it is.
// A viewer holding what stands there with all sharing makes the replacement
// refused, so the commit takes the in-place way. (A report removed while a
// viewer holds it cannot be shown here: Wine keeps its name and says nothing
// of its pending deletion until the viewer lets it go.)
HANDLE HoldSharingAll(const char* name) {
  return CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

void ChangedWhileWriting(void (*meanwhile)()) {
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  meanwhile();
  WriteReportFooter();
  CloseReport();
  EndRun(0);
}

void SaveOver() {
  WriteFile("copia.tmp", "edited\r\n");
  if (MoveFileExA("copia.tmp", "Relazione.csv", MOVEFILE_REPLACE_EXISTING) == 0) std::_Exit(97);
  if (HoldSharingAll("Relazione.csv") == INVALID_HANDLE_VALUE) std::_Exit(99);
}

TEST_F(ReportOnDisk, AReportFileReplacedMeanwhileIsAFault) {
  const struct {
    const char* label;
    void (*meanwhile)();
    const char* left;  // what Relazione.csv holds after the run
    const char* kept;  // what vera.csv holds after the run ("" when it is not there)
  } cases[] = {
      {"saved over by another program", SaveOver, "edited\r\n", ""},
      {"saved over, the old report kept under another name",
       [] {
         if (MoveFileA("Relazione.csv", "vera.csv") == 0) std::_Exit(97);
         SaveOver();
       },
       "edited\r\n", PreviousReport.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile("Relazione.csv", PreviousReport);
    EXPECT_EXIT(ChangedWhileWriting(c.meanwhile), ExitedWithCode(FaultExitStatus),
                HasSubstr("101 (Write error): scrittura di Relazione.csv: il file e' stato tolto o sostituito"));
    EXPECT_EQ(ReadFile("Relazione.csv"), c.left);
    EXPECT_EQ(ReadFile("vera.csv"), c.kept);
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    std::filesystem::remove("Relazione.csv");
    std::filesystem::remove("vera.csv");
  }
}

// The new report takes the old one's attributes (hidden, say); the temporary
// file's own do not pass to it.
TEST_F(ReportOnDisk, TheNewReportTakesTheOldOnesAttributes) {
  const struct {
    const char* label;
    DWORD set;
    DWORD kept;
  } cases[] = {
      {"hidden", FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN},
      {"none", FILE_ATTRIBUTE_NORMAL, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile("Relazione.csv", PreviousReport);
    ASSERT_NE(SetFileAttributesA("Relazione.csv", c.set), 0);
    if (c.set == FILE_ATTRIBUTE_HIDDEN && (GetFileAttributesA("Relazione.csv") & FILE_ATTRIBUTE_HIDDEN) == 0) {
      GTEST_SKIP() << "this file system keeps no hidden attribute (under Wine: no user attributes)";
    }
    WriteInputReport();
    CloseReport();
    EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
    EXPECT_EQ(GetFileAttributesA("Relazione.csv") & FILE_ATTRIBUTE_HIDDEN, c.kept);
    SetFileAttributesA("Relazione.csv", FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove("Relazione.csv");
  }
}

// What a dead run left beside the report is cleared at the next run's start,
// and nothing else: only names of the exact pattern, beginning as a report
// does or empty, that nobody holds open. A living run holds its new file from
// its creation, so an empty one that nobody holds is a dead run's at once (a
// kill between the creation and the mark for deletion), however young.
TEST_F(ReportOnDisk, TheNextRunClearsWhatADeadRunLeftAndNothingElse) {
  const std::string header = "CALBONESTRIVADUMPEL\r\n";
  const struct {
    const char* name;
    std::string bytes;
    bool cleared;
  } files[] = {
      {".Relazione.csv.Ab3dE9", header + "a dead run's report", true},
      {".Relazione.csv.Zz0000", "", true},
      {".Relazione.csv.Xx2222", "the user's own notes\r\n", false},
      {".Relazione.csv.Ww33", header, false},
      {".Relazione.csv.Vv4444.bak", header, false},
      {".Altro.csv.Uu5555", header, false},
  };
  WriteFile("Relazione.csv", PreviousReport);
  for (const auto& f : files) WriteFile(f.name, f.bytes);
  // Living runs' files, a report begun and one just made: held open.
  const char* living[] = {".Relazione.csv.Ss7777", ".Relazione.csv.Tt8888"};
  WriteFile(living[0], header);
  WriteFile(living[1], "");
  HANDLE held[2];
  for (int i = 0; i < 2; ++i) {
    held[i] = CreateFileA(living[i], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held[i], INVALID_HANDLE_VALUE);
  }

  WriteInputReport();
  CloseReport();
  for (HANDLE h : held) CloseHandle(h);

  EXPECT_EQ(ReadFile("Relazione.csv"), NewReport);
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(std::filesystem::exists(f.name), !f.cleared);
  }
  for (const char* name : living) EXPECT_TRUE(std::filesystem::exists(name)) << name;
}

}  // namespace

// --- Through the table of system calls -------------------------------------

namespace {

// The renames through the new file's handle refused (as while another program
// holds the report without sharing its deletion), the room's reservation
// answered with a chosen code; everything else as the system does it.
DWORD reservationAnswer = ERROR_SUCCESS;
BOOL SetInformationAsTheCaseSays(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void* information, DWORD size) {
  if (kind == FileRenameInfo || kind == static_cast<FILE_INFO_BY_HANDLE_CLASS>(22)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (kind == FileAllocationInfo && reservationAnswer != ERROR_SUCCESS) {
    SetLastError(reservationAnswer);
    return FALSE;
  }
  return SetFileInformationByHandle(file, kind, information, size);
}
void NoPause(DWORD) {}

void WriteTheStripReport() {
  LoadStrip(300);
  WriteInputReport();
  CloseReport();
  EndRun(0);
}

// A replacement refused at the commit is finished in place, the room first:
// where the system does not reserve room (not implemented, as under Wine; not
// supported) the new tail written first takes it; a full disk or a quota stops
// before any byte changes.
TEST_F(ReportOnDisk, InPlaceTheRoomIsTakenFirstWhereverTheSystemCanOrCannotReserveIt) {
  ScopedCall information(reportCalls.setFileInformation, SetInformationAsTheCaseSays);
  ScopedCall pause(reportCalls.pause, NoPause);
  const struct {
    DWORD answer;
    const char* fault;
  } cases[] = {
      {ERROR_SUCCESS, nullptr},
      {ERROR_CALL_NOT_IMPLEMENTED, nullptr},
      {ERROR_NOT_SUPPORTED, nullptr},
      {ERROR_INVALID_PARAMETER, nullptr},
      {ERROR_INVALID_FUNCTION, nullptr},
      {ERROR_DISK_FULL, "101 (Write error): scrittura di Relazione.csv: disco pieno"},
      {1295, "101 (Write error): scrittura di Relazione.csv: quota del disco superata"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    WriteFile("Relazione.csv", PreviousReport);
    reservationAnswer = c.answer;
    if (c.fault == nullptr) {
      EXPECT_EXIT(WriteTheStripReport(), ExitedWithCode(0), "");
      EXPECT_GT(ReadFile("Relazione.csv").size(), 10000u);
      EXPECT_EQ(ReadFile("Relazione.csv").rfind(ExpectedHeader.substr(0, 21), 0), 0u);
    } else {
      EXPECT_EXIT(WriteTheStripReport(), ExitedWithCode(FaultExitStatus), HasSubstr(c.fault));
      EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
    }
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
  reservationAnswer = ERROR_SUCCESS;
}

// The writer's lock held by another process throughout (anyone who may read
// the report can lock it): after thirty tries, a fault that says what is
// known; the old report stays whole.
BOOL LockHeldElsewhere(HANDLE) {
  SetLastError(ERROR_LOCK_VIOLATION);
  return FALSE;
}
// Each pause shows itself as a dot on standard error, so that a death test
// can tell how many were made: exactly that many dots in a row.
void ShowThePause(DWORD) {
  std::fputc('.', stderr);
  std::fflush(stderr);
}
auto MadeThePauses(std::size_t count) {
  return ::testing::AllOf(HasSubstr(std::string(count, '.')), Not(HasSubstr(std::string(count + 1, '.'))));
}

TEST_F(ReportOnDisk, AReportLockedByAnotherProcessIsAFaultAfterThirtyTries) {
  ScopedCall information(reportCalls.setFileInformation, SetInformationAsTheCaseSays);
  ScopedCall lock(reportCalls.lockFile, LockHeldElsewhere);
  ScopedCall pause(reportCalls.pause, ShowThePause);
  WriteFile("Relazione.csv", PreviousReport);
  EXPECT_EXIT(
      {
        WriteInputReport();
        EndRun(0);
      },
      ExitedWithCode(FaultExitStatus),
      ::testing::AllOf(
          MadeThePauses(9 + 29),  // between the ten tries of the rename, then the thirty of the lock
          HasSubstr("101 (Write error): scrittura di Relazione.csv: la relazione e' bloccata da un altro processo")));
  EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

// The report held by another program for a moment when the run starts (a
// scanner): tried again, a pause between two tries, up to ten; still held, a
// fault before any result.
int refusalsLeft = 0;
HANDLE OpenRefusedForAMoment(const wchar_t* name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  if ((access & GENERIC_WRITE) != 0 && std::wstring(name) == L"Relazione.csv" && refusalsLeft > 0) {
    --refusalsLeft;
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(name, access, share, nullptr, disposition, flags, nullptr);
}

TEST_F(ReportOnDisk, AReportHeldForAMomentIsWaitedForAtTheStart) {
  ScopedCall open(reportCalls.createFile, OpenRefusedForAMoment);
  ScopedCall pause(reportCalls.pause, ShowThePause);
  for (const int held : {0, 9, 10}) {
    SCOPED_TRACE(held);
    WriteFile("Relazione.csv", PreviousReport);
    refusalsLeft = held;
    if (held < 10) {
      EXPECT_EXIT(CreateAndClose(), ExitedWithCode(0), MadeThePauses(static_cast<std::size_t>(held)));
      EXPECT_NE(ReadFile("Relazione.csv"), PreviousReport);
    } else {
      EXPECT_EXIT(CreateAndClose(), ExitedWithCode(FaultExitStatus),
                  ::testing::AllOf(MadeThePauses(9),
                                   HasSubstr("101 (Write error): Relazione.csv e' aperto in un altro programma")));
      EXPECT_EQ(ReadFile("Relazione.csv"), PreviousReport);
    }
  }
  refusalsLeft = 0;
}

// Another program that holds the report sharing its writing and deletion but
// not its reading (share mode 6): the replacement refused, it is finished in
// place, through a handle that writes and reads attributes only; a longer new
// report too, where the system reserves no room.
void HoldSharingWritingAndDeletionWhileWriting() {
  CreateReport();
  WriteReportHeader();
  WriteInputSection();
  const HANDLE held = CreateFileA("Relazione.csv", GENERIC_READ, FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) std::_Exit(99);
  WriteReportFooter();
  CloseReport();
  EndRun(0);
}

TEST_F(ReportOnDisk, AHolderThatSharesWritingButNotReadingDoesNotCostTheResults) {
  for (const int nodes : {3, 300}) {
    SCOPED_TRACE(nodes);
    WriteFile("Relazione.csv", PreviousReport);
    if (nodes > 3) LoadStrip(nodes);
    EXPECT_EXIT(HoldSharingWritingAndDeletionWhileWriting(), ExitedWithCode(0), "");
    const std::string now = ReadFile("Relazione.csv");
    EXPECT_EQ(now.rfind("CALBONESTRIVADUMPEL\r\n", 0), 0u);
    EXPECT_EQ(now.size() > 10000, nodes > 3);
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
}

}  // namespace
