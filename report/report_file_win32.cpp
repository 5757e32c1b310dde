#include <windows.h>

#include <cstdio>
#include <cstring>

#include "base/shutdown.h"
#include "report/report_file.h"
#include "report/report_file_testing.h"
#include "report/report_file_win32_testing.h"
#include "report/report_way.h"

// The report file on Windows (report_way.h has its states and rules): a new
// file ".<report>.XXXXXX" beside the report, marked for deletion from the
// moment it exists (a delete-pending disposition, which the system carries out
// when the process ends however it ends, a hard kill included), made durable,
// given the old report's attributes, its disposition cleared and renamed over
// the report through its own handle. The rename asks for POSIX semantics where
// the system offers them (a report held open with delete sharing is replaced
// all the same); otherwise it is tried again for a moment (a virus scanner or
// an indexer holds a file briefly); a replacement still refused is finished in
// place from the new file (WriteOverTheReport), through a handle that the
// holder's sharing allows. Windows keeps what the user set on a file in the
// folder's rights, which the new file takes too.
//
// A report that another program holds open without sharing its writing (a
// spreadsheet keeps the file it shows locked) can be neither replaced nor
// written: that is found when the report is opened, before any result is
// shown, or at the commit when it was opened meanwhile, and is a fault whose
// text says so.

namespace {

HANDLE CreateReportFile(const wchar_t* name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  return CreateFileW(name, access, share, nullptr, disposition, flags, nullptr);
}
BOOL LockWholeFile(HANDLE file) {
  OVERLAPPED whole{};
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole);
}

ReportCalls& os = reportCalls;
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The report file's state.
struct ReportFile {
  bool writing = false;                       // Writing: open, not yet committed
  ReportDecision decision;                    // Writing: taken once, at the open
  wchar_t reportWide[ReportNameCapacity];     // the report's name
  char temporaryName[TemporaryNameCapacity];  // ".<report>.XXXXXX"
  wchar_t temporaryWide[TemporaryNameCapacity];
  DWORD oldAttributes = INVALID_FILE_ATTRIBUTES;  // the old report's, given to the new one
  FileIdentity opened;                            // the old report's file, as opened at the start
  HANDLE temporaryFile = INVALID_HANDLE_VALUE;    // Writing: the new file
  unsigned long long written = 0;                 // its bytes so far
  HANDLE report = INVALID_HANDLE_VALUE;           // the old report, while it is written over
  volatile LONG temporaryExists = 0;              // temporaryName names the new file: the cleanups remove it
  DWORD writingThread = 0;                        // the thread that made the new file and writes it
} state;

[[noreturn]] void Fault(std::string_view action, DWORD error) { ReportFault(action, {.code = error}); }

bool HeldOpenElsewhere(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }
// A refusal that may pass in a moment (a scanner holding the new file) or
// that writing in place gets round (the report held with delete sharing).
bool MayPass(DWORD error) { return error == ERROR_ACCESS_DENIED || HeldOpenElsewhere(error); }

// The narrow names are ASCII and fit their wide room.
void Widen(const char* name, wchar_t* wide) {
  do *wide++ = static_cast<unsigned char>(*name);
  while (*name++ != '\0');
}

bool SetDeletePending(HANDLE file, bool pending) {
  FILE_DISPOSITION_INFO dispose{};
  dispose.DeleteFile = pending ? TRUE : FALSE;
  return os.setFileInformation(file, FileDispositionInfo, &dispose, sizeof dispose) != 0;
}

// Runs at every end of the run, also on the thread of the console control
// handler while the main thread may still write: the file is marked for
// deletion through its handle (it goes when the process ends), or deleted by
// its name. On the thread that writes it (a fault of the run, a release) the
// handle is closed at once too, so that the name has gone before the fault's
// report waits for a key.
void RemoveTemporaryFile() {
  if (state.temporaryExists != 0 &&
      (state.temporaryFile == INVALID_HANDLE_VALUE || !SetDeletePending(state.temporaryFile, true))) {
    os.deleteFile(state.temporaryWide);
  }
  state.temporaryExists = 0;
  if (state.temporaryFile != INVALID_HANDLE_VALUE && GetCurrentThreadId() == state.writingThread) {
    os.closeHandle(state.temporaryFile);
    state.temporaryFile = INVALID_HANDLE_VALUE;
  }
}

// The file a handle stands for; none when the file has no name left (removed
// while a holder keeps it open: its deletion waits for the last handle).
FileIdentity IdentityOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_STANDARD_INFO standard{};
  const bool named = os.getFileInformation(file, &info) != 0 && info.nNumberOfLinks > 0 &&
                     os.getFileInformationEx(file, FileStandardInfo, &standard, sizeof standard) != 0 &&
                     standard.DeletePending == FALSE;
  return {named, info.dwVolumeSerialNumber,
          (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The file the report's name stands for now, looked at through a handle that
// reads attributes only and shares everything, so that no other holder of the
// file is refused anything meanwhile. A name that opens to nothing (gone, or
// removed while another program still holds it) stands for no file.
FileIdentity NamedNow() {
  const HANDLE named =
      os.createFile(state.reportWide, FILE_READ_ATTRIBUTES, ShareAll, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  const FileIdentity identity = named != INVALID_HANDLE_VALUE ? IdentityOf(named) : FileIdentity{};
  if (named != INVALID_HANDLE_VALUE) os.closeHandle(named);
  return identity;
}

// The report, when it exists, must be a regular file that takes writing and
// that no other program holds so that it can be neither replaced nor written
// (in place, the writing asks for write access with all sharing). The check
// opens it without changing it and lets it go at once, so that the old report
// stays readable to others while the run goes on; a holder of a moment
// (another run's commit, a scanner) is waited for a little.
bool CheckOldReport() {
  state.oldAttributes = os.getFileAttributes(state.reportWide);
  DWORD error = state.oldAttributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_SUCCESS;
  if (error == ERROR_FILE_NOT_FOUND) return false;  // no old report
  if (error == ERROR_SUCCESS && (state.oldAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    NotRegularFault();
  }
  if (error == ERROR_SUCCESS && (state.oldAttributes & FILE_ATTRIBUTE_READONLY) != 0) error = ERROR_ACCESS_DENIED;
  HANDLE old = INVALID_HANDLE_VALUE;
  for (int attempt = 0; error == ERROR_SUCCESS && old == INVALID_HANDLE_VALUE; ++attempt) {
    if (attempt > 0) os.pause(40);
    old = os.createFile(state.reportWide, GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, ShareAll, OPEN_EXISTING,
                        FILE_FLAG_OPEN_REPARSE_POINT);
    if (old == INVALID_HANDLE_VALUE && (!HeldOpenElsewhere(GetLastError()) || attempt == 9)) error = GetLastError();
  }
  if (HeldOpenElsewhere(error)) HeldOpenFault();
  if (error != ERROR_SUCCESS) Fault("apertura di", error);
  const bool regular = GetFileType(old) == FILE_TYPE_DISK;
  state.opened = IdentityOf(old);
  os.closeHandle(old);
  if (!regular) NotRegularFault();
  return true;
}

// A leftover of a dead run (report_way.h has the rule: a living run holds its
// new file from its creation and shares no writing, so that what opens with no
// sharing is dead, an empty one too) is marked for deletion through the
// handle that looked at it.
void ClearLeftover(const char* name) {
  wchar_t wide[TemporaryNameCapacity];
  Widen(name, wide);
  const HANDLE file = os.createFile(wide, GENERIC_READ | DELETE, 0, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  if (file == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info{};
  LeftoverFacts leftover;
  leftover.unheld = os.getFileInformation(file, &info) != 0 && info.nNumberOfLinks == 1 &&
                    (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  leftover.length = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  char start[ReportStartLength];
  DWORD read = 0;
  if (leftover.unheld && os.readFile(file, start, sizeof start, &read, nullptr) == 0) read = 0;
  leftover.start = std::string_view(start, read);
  if (IsLeftoverOfADeadRun(leftover, true)) SetDeletePending(file, true);
  os.closeHandle(file);
}

// Clears what dead runs left beside the report (names in the system's code
// page: any character beyond ASCII is no temporary name's).
void ClearLeftovers() {
  char pattern[TemporaryNameCapacity];
  std::snprintf(pattern, sizeof pattern, ".%s.*", ReportName());
  WIN32_FIND_DATAA found{};
  const HANDLE search = FindFirstFileA(pattern, &found);
  for (bool more = search != INVALID_HANDLE_VALUE; more; more = FindNextFileA(search, &found) != 0) {
    if (IsTemporaryName(found.cFileName)) ClearLeftover(found.cFileName);
  }
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

// A fresh temporary name for each try: unique among the runs of the moment
// (the clock, the process and the try), a name left behind passed over.
// Marked for deletion at once, so that even a hard kill leaves nothing of it.
// No end is acted on between the creation and the record of the file: the run
// acts on console events only at its known points.
void CreateTemporaryFile() {
  RegisterCleanup(RemoveTemporaryFile);
  state.writingThread = GetCurrentThreadId();
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const unsigned long long seed = ((static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime) ^
                                  (static_cast<unsigned long long>(GetCurrentProcessId()) << 40);
  DWORD error = ERROR_FILE_EXISTS;
  for (unsigned attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
    MakeTemporaryName(state.temporaryName, seed + attempt * 40503ULL);
    Widen(state.temporaryName, state.temporaryWide);
    state.temporaryFile = os.createFile(state.temporaryWide, GENERIC_READ | GENERIC_WRITE | DELETE,
                                        FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    error = state.temporaryFile == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  }
  if (error != ERROR_SUCCESS) Fault("creazione della nuova", error);
  state.temporaryExists = 1;
  SetDeletePending(state.temporaryFile, true);  // a system that cannot: the cleanups remove it
}

// The new file takes the old report's attributes (hidden, say), not its own.
void GiveTheOldAttributes() {
  FILE_BASIC_INFO basic{};
  if (state.oldAttributes == INVALID_FILE_ATTRIBUTES ||
      os.getFileInformationEx(state.temporaryFile, FileBasicInfo, &basic, sizeof basic) == 0) {
    return;
  }
  basic.FileAttributes = state.oldAttributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  os.setFileInformation(state.temporaryFile, FileBasicInfo, &basic, sizeof basic);
}

// Renames the new file over the report through its handle: with POSIX
// semantics where the system has them, else the plain replacement. 0, or the
// system's error.
DWORD RenameOverTheReport() {
  const std::size_t nameBytes = std::wcslen(state.reportWide) * sizeof(wchar_t);
  alignas(FILE_RENAME_INFO) unsigned char buffer[sizeof(FILE_RENAME_INFO) + ReportNameCapacity * sizeof(wchar_t)] = {};
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer);
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(rename->FileName, state.reportWide, nameBytes + sizeof(wchar_t));
  const DWORD size = static_cast<DWORD>(sizeof(FILE_RENAME_INFO) + nameBytes);
  // The flags take the place of ReplaceIfExists in the extended class.
  const DWORD flags = 0x1 /* FILE_RENAME_FLAG_REPLACE_IF_EXISTS */ | 0x2 /* FILE_RENAME_FLAG_POSIX_SEMANTICS */;
  std::memcpy(buffer, &flags, sizeof flags);
  constexpr auto RenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);  // FileRenameInfoEx
  if (os.setFileInformation(state.temporaryFile, RenameInfoEx, rename, size) != 0) return ERROR_SUCCESS;
  const DWORD extended = GetLastError();
  std::memset(buffer, 0, sizeof flags);
  rename->ReplaceIfExists = TRUE;
  if (os.setFileInformation(state.temporaryFile, FileRenameInfo, rename, size) != 0) return ERROR_SUCCESS;
  const DWORD plain = GetLastError();
  return plain != ERROR_SUCCESS ? plain : extended;
}

// Writes (or reads) the bytes at an offset, a part at a time: 0, or the
// system's error.
unsigned long Transfer(HANDLE file, bool writing, char* bytes, std::size_t count, unsigned long long offset) {
  constexpr std::size_t Chunk = 1u << 20;
  for (std::size_t done = 0; done < count;) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>((offset + done) & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    const DWORD part = static_cast<DWORD>(count - done < Chunk ? count - done : Chunk);
    DWORD moved = 0;
    if ((writing ? os.writeFile(file, bytes + done, part, &moved, &at)
                 : os.readFile(file, bytes + done, part, &moved, &at)) == 0) {
      return GetLastError();
    }
    if (moved == 0) return writing ? ERROR_WRITE_FAULT : ERROR_HANDLE_EOF;  // read: shorter than it was written
    done += moved;
  }
  return 0;
}

// --- Writing over the report (the calls of WriteOverTheReport) ---------------

unsigned long LockReport() {
  if (os.lockFile(state.report) != 0) return 0;
  return GetLastError() == ERROR_LOCK_VIOLATION ? LockedElsewhere : 0;  // else a file system without locks
}
void PauseAMoment() { os.pause(50); }
unsigned long Identity() { return StillTheOpenedReport(state.opened, IdentityOf(state.report), NamedNow()); }

unsigned long LengthOfReport(unsigned long long* length) {
  FILE_STANDARD_INFO standard{};
  if (os.getFileInformationEx(state.report, FileStandardInfo, &standard, sizeof standard) == 0) return GetLastError();
  *length = static_cast<unsigned long long>(standard.EndOfFile.QuadPart);
  return 0;
}

// Where the system does not reserve room (not supported, or not implemented
// as under Wine), the tail written first takes it; a full disk or a quota
// still stops before any byte changes.
unsigned long ReserveRoom(unsigned long long length) {
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(length);
  if (os.setFileInformation(state.report, FileAllocationInfo, &allocation, sizeof allocation) != 0) return 0;
  const DWORD error = GetLastError();
  const bool unsupported = error == ERROR_CALL_NOT_IMPLEMENTED || error == ERROR_NOT_SUPPORTED ||
                           error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_FUNCTION;
  return unsupported ? RoomNotReserved : error;
}

unsigned long WriteOverReport(const char* bytes, std::size_t count, unsigned long long offset) {
  return Transfer(state.report, true, const_cast<char*>(bytes), count, offset);
}
unsigned long ReadNewFile(char* bytes, std::size_t count, unsigned long long offset) {
  return Transfer(state.temporaryFile, false, bytes, count, offset);
}
unsigned long CutReport(unsigned long long length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  return os.setFileInformation(state.report, FileEndOfFileInfo, &end, sizeof end) != 0 ? 0 : GetLastError();
}
unsigned long SyncReport() { return os.flushFileBuffers(state.report) != 0 ? 0 : GetLastError(); }

// Finishes the report in place from the new file, through a handle that the
// holder's sharing allows: it writes and reads attributes, never the report's
// bytes, so that a holder that shares writing but not reading is no refusal.
void FinishInPlace() {
  state.report = os.createFile(state.reportWide, GENERIC_WRITE | FILE_READ_ATTRIBUTES, ShareAll, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_WRITE_THROUGH);
  const DWORD refused = state.report == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  if (refused != ERROR_SUCCESS && !NamedNow().present) Fault("scrittura di", ReplacedMeanwhile);
  if (MayPass(refused)) HeldOpenFault();
  if (refused != ERROR_SUCCESS) Fault("scrittura di", refused);
  const OverwriteCalls calls{LockReport,      PauseAMoment, Identity,   LengthOfReport, ReserveRoom,
                             WriteOverReport, CutReport,    SyncReport, ReadNewFile,    nullptr};
  const unsigned long error = WriteOverTheReport(calls, state.written);
  os.closeHandle(state.report);
  state.report = INVALID_HANDLE_VALUE;
  if (error != 0) Fault("scrittura di", error);
  RemoveTemporaryFile();
}

}  // namespace

// In the order of the table's declaration (report_file_win32_testing.h).
ReportCalls reportCalls = {CreateReportFile,
                           CloseHandle,
                           GetFileAttributesW,
                           GetFileInformationByHandle,
                           GetFileInformationByHandleEx,
                           SetFileInformationByHandle,
                           ReadFile,
                           WriteFile,
                           FlushFileBuffers,
                           LockWholeFile,
                           DeleteFileW,
                           Sleep};

void OpenReportFile(std::string_view name) {
  ReleaseReportFile();
  StartReportNames(name);
  Widen(ReportName(), state.reportWide);
  ReportFacts facts;
  facts.unnamedFiles = false;  // every file has a name here
  facts.exists = CheckOldReport();
  ClearLeftovers();
  state.decision = DecideReportWay(facts);  // replaced, finished in place where refused at the commit
  CreateTemporaryFile();
  state.writing = true;
}

void WriteReportFile(const char* bytes, std::size_t count) {
  if (!state.writing) return;
  const unsigned long error = Transfer(state.temporaryFile, true, const_cast<char*>(bytes), count, state.written);
  if (error != 0) Fault("scrittura della nuova", error);
  state.written += count;
}

void CommitReportFile() {
  if (!state.writing) return;
  state.writing = false;
  if (os.flushFileBuffers(state.temporaryFile) == 0) Fault("scrittura della nuova", GetLastError());
  GiveTheOldAttributes();
  // Tried again for a moment (well under a second) while the refusal may pass.
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 10 && (attempt == 0 || MayPass(error)); ++attempt) {
    if (attempt > 0) os.pause(40);
    error = SetDeletePending(state.temporaryFile, false) ? RenameOverTheReport() : GetLastError();
    if (error == ERROR_SUCCESS) return state.temporaryExists = 0, RemoveTemporaryFile();
    SetDeletePending(state.temporaryFile, true);
  }
  if (MayPass(error) && state.decision.inPlaceAtCommit) return FinishInPlace();
  // A failed rename leaves the temporary file to the fault's cleanups.
  if (HeldOpenElsewhere(error)) HeldOpenFault();
  Fault("sostituzione di", error);
}

void ReleaseReportFile() {
  RemoveTemporaryFile();
  state.writing = false;
  state.written = 0;
}

ReportFileWay ReportFileWayForTest() { return state.writing ? ReportFileWay::Replaced : ReportFileWay::None; }

std::string_view ReportTemporaryName() { return state.temporaryExists != 0 ? state.temporaryName : ""; }
