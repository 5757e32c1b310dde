#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "base/file_fault.h"
#include "base/shutdown.h"
#include "base/win32.h"
#include "report/report_file.h"
#include "report/report_file_testing.h"
#include "report/report_file_win32_testing.h"
#include "report/report_way.h"

// The report file on Windows: a temporary file ".<name>.<process>-<n>" beside
// the report, marked for deletion from the moment it exists (a delete-pending
// disposition, which the system carries out when the process ends however it
// ends, a hard kill included), made durable (FlushFileBuffers), then given the
// old report's attributes, its disposition cleared and renamed over the
// report through its own handle. The rename asks for POSIX semantics where
// the system offers them (a report held open with delete sharing is replaced
// all the same); otherwise it is tried again for a moment (a virus scanner or
// an indexer holds a file briefly); a replacement still refused is finished
// in place, through a handle that the holder's sharing allows, under a lock
// and with the room taken first. Windows keeps what the user set on a file
// in the folder's rights, which the new file takes too.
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
BOOL ReadAt(HANDLE file, void* bytes, DWORD count, DWORD* read, OVERLAPPED* at) {
  return ReadFile(file, bytes, count, read, at);
}
BOOL WriteTo(HANDLE file, const void* bytes, DWORD count, DWORD* written, OVERLAPPED* at) {
  return WriteFile(file, bytes, count, written, at);
}

}  // namespace

ReportCalls reportCalls = {
    .createFile = CreateReportFile,
    .closeHandle = CloseHandle,
    .getFileAttributes = GetFileAttributesW,
    .getFileInformation = GetFileInformationByHandle,
    .getFileInformationEx = GetFileInformationByHandleEx,
    .setFileInformation = SetFileInformationByHandle,
    .readFile = ReadAt,
    .writeFile = WriteTo,
    .flushFileBuffers = FlushFileBuffers,
    .lockFile = LockWholeFile,
    .deleteFile = DeleteFileW,
    .pause = Sleep,
};

namespace {

ReportCalls& os = reportCalls;

// The report file's state (report_way.h has its states): what the file holds
// from OpenReportFile to ReleaseReportFile.
struct ReportFile {
  wchar_t reportWide[ReportNameCapacity];
  char temporaryName[TemporaryNameCapacity];  // ".<report>.XXXXXX"
  wchar_t temporaryWide[TemporaryNameCapacity];
  ReportFileWay way = ReportFileWay::None;
  ReportFacts facts;
  DWORD oldAttributes = INVALID_FILE_ATTRIBUTES;  // the old report's, given to the new one
  FileIdentity opened;                            // the old report's file, as opened at the start
  HANDLE temporaryFile = INVALID_HANDLE_VALUE;
  HANDLE writeFile = INVALID_HANDLE_VALUE;  // where the bytes go: the temporary file, or the test target
  volatile LONG temporaryExists = 0;
  DWORD writingThread = 0;  // the thread that made the temporary file and writes it
  bool cleanupRegistered = false;
  const char* writeTarget = nullptr;
} state;

// The bytes of a report finished in place, read back from the new file.
constexpr std::size_t HeldCapacity = LongestReportBytes;
char held[HeldCapacity];

bool SetDeletePending(HANDLE file, bool pending) {
  FILE_DISPOSITION_INFO dispose{};
  dispose.DeleteFile = pending ? TRUE : FALSE;
  return os.setFileInformation(file, FileDispositionInfo, &dispose, sizeof dispose) != 0;
}

// Runs at every end of the run, also on the thread of the console control
// handler while the main thread may still write: the file is marked for
// deletion through its handle (it goes when the process ends), or deleted by
// its name once the handle is closed. On the thread that writes it (a fault
// of the run) the handle is closed at once too, so that the name has gone
// before the fault's report waits for a key.
void RemoveTemporaryFile() {
  if (state.temporaryExists == 0) return;
  state.temporaryExists = 0;
  if (state.temporaryFile != INVALID_HANDLE_VALUE) {
    if (SetDeletePending(state.temporaryFile, true)) {
      if (GetCurrentThreadId() == state.writingThread) {
        if (state.writeFile == state.temporaryFile) state.writeFile = INVALID_HANDLE_VALUE;
        os.closeHandle(state.temporaryFile);
        state.temporaryFile = INVALID_HANDLE_VALUE;
      }
      return;
    }
  }
  os.deleteFile(state.temporaryWide);
}

// Every fault names the report, never the new file's temporary name.
[[noreturn]] void Fault(std::string_view action, DWORD error) { ReportFault(action, {.code = error}); }

bool HeldOpenElsewhere(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// The file a handle stands for; none when the file has no name left (removed
// while a holder keeps it open: its deletion waits for the last handle).
FileIdentity IdentityOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_STANDARD_INFO standard{};
  FileIdentity identity;
  if (os.getFileInformation(file, &info) == 0 || info.nNumberOfLinks == 0 ||
      os.getFileInformationEx(file, FileStandardInfo, &standard, sizeof standard) == 0 ||
      standard.DeletePending != FALSE) {
    return identity;
  }
  identity.present = true;
  identity.volume = info.dwVolumeSerialNumber;
  identity.file = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return identity;
}

// The file the report's name stands for now, looked at through a handle that
// reads attributes only and shares everything, so that no other holder of
// the file is refused anything meanwhile. A name that opens to nothing (gone,
// or removed while another program still holds it) stands for no file.
FileIdentity NamedNow() {
  const HANDLE named =
      os.createFile(state.reportWide, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  if (named == INVALID_HANDLE_VALUE) return FileIdentity{};
  const FileIdentity identity = IdentityOf(named);
  os.closeHandle(named);
  return identity;
}

// The narrow names are ASCII and fit their wide room.
void Widen(const char* name, wchar_t* wide) {
  do *wide++ = static_cast<unsigned char>(*name);
  while (*name++ != '\0');
}

// The report, when it exists, must be a regular file that takes writing and
// that no other program holds so that it can be neither replaced nor
// written. The check opens it without changing it and lets it go at once, so
// that the old report stays readable to others while the run goes on.
void CheckOldReport() {
  state.oldAttributes = os.getFileAttributes(state.reportWide);
  if (state.oldAttributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return;  // no old report
    if (HeldOpenElsewhere(error)) HeldOpenFault();
    Fault("accesso a", error);
  }
  if ((state.oldAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) NotRegularFault();
  if ((state.oldAttributes & FILE_ATTRIBUTE_READONLY) != 0) Fault("apertura di", ERROR_ACCESS_DENIED);
  // A holder of a moment (another run's commit, a scanner) is waited for a
  // little.
  HANDLE old = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 10; ++attempt) {
    old =
        os.createFile(state.reportWide, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    if (old != INVALID_HANDLE_VALUE) break;
    error = GetLastError();
    if (!HeldOpenElsewhere(error)) break;
    os.pause(40);
  }
  if (old == INVALID_HANDLE_VALUE) {
    if (HeldOpenElsewhere(error)) HeldOpenFault();
    Fault("apertura di", error);
  }
  const bool regular = GetFileType(old) == FILE_TYPE_DISK;
  state.opened = IdentityOf(old);
  os.closeHandle(old);
  if (!regular) NotRegularFault();
  state.facts.exists = true;
}

// A leftover of a dead run (report_way.h has the rule: a living run holds its
// new file from its creation and shares no writing, so that what opens with
// no sharing is dead, an empty one too) is marked for deletion through the
// handle that looked at it.
void ClearLeftover(const wchar_t* name) {
  const HANDLE file = os.createFile(name, GENERIC_READ | DELETE, 0, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  if (file == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info{};
  LeftoverFacts leftover;
  leftover.unheld = os.getFileInformation(file, &info) != 0 &&
                    (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
                    info.nNumberOfLinks == 1;
  leftover.length = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  char start[ReportStartLength];
  DWORD read = 0;
  if (leftover.unheld && os.readFile(file, start, sizeof start, &read, nullptr) == 0) read = 0;
  leftover.start = std::string_view(start, read);
  if (IsLeftoverOfADeadRun(leftover, true)) SetDeletePending(file, true);
  os.closeHandle(file);
}

// Clears what dead runs left beside the report.
void ClearLeftovers() {
  wchar_t pattern[TemporaryNameCapacity];
  std::swprintf(pattern, TemporaryNameCapacity, L".%ls.*", state.reportWide);
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    char name[TemporaryNameCapacity];  // the name as ASCII: any other character is no temporary name's
    std::size_t length = 0;
    for (const wchar_t* c = found.cFileName; *c != L'\0' && length + 1 < sizeof name; ++c) {
      name[length++] = *c < 128 ? static_cast<char>(*c) : '?';
    }
    if (IsTemporaryName(std::string_view(name, length))) ClearLeftover(found.cFileName);
  } while (FindNextFileW(search, &found) != 0);
  FindClose(search);
}

// A fresh temporary name for each try: unique among the runs of the moment
// (the clock, the process and the try), a name left behind passed over.
// Marked for deletion at once, so that even a hard kill leaves nothing of it.
void CreateTemporaryFile() {
  if (!state.cleanupRegistered) {
    RegisterCleanup(RemoveTemporaryFile);
    state.cleanupRegistered = true;
  }
  state.writingThread = GetCurrentThreadId();
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const unsigned long long seed = ((static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime) ^
                                  (static_cast<unsigned long long>(GetCurrentProcessId()) << 40);
  DWORD error = ERROR_FILE_EXISTS;
  for (unsigned attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
    MakeTemporaryName(state.temporaryName, seed + attempt * 40503ULL);
    Widen(state.temporaryName, state.temporaryWide);
    // No end is acted on between the creation and the record of the file: the
    // run acts on console events only at its known points.
    state.temporaryFile = os.createFile(state.temporaryWide, GENERIC_READ | GENERIC_WRITE | DELETE,
                                        FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    error = state.temporaryFile == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (state.temporaryFile != INVALID_HANDLE_VALUE) {
      state.temporaryExists = 1;
      SetDeletePending(state.temporaryFile, true);  // a system that cannot: the cleanups remove it
    }
  }
  if (state.temporaryFile == INVALID_HANDLE_VALUE) Fault("creazione della nuova", error);
}

void WriteAll(HANDLE file, const char* bytes, std::size_t count) {
  while (count > 0) {
    const DWORD chunk = count < (1u << 20) ? static_cast<DWORD>(count) : (1u << 20);
    DWORD written = 0;
    if (os.writeFile(file, bytes, chunk, &written, nullptr) == 0) Fault("scrittura della nuova", GetLastError());
    if (written == 0) Fault("scrittura della nuova", ERROR_WRITE_FAULT);
    bytes += written;
    count -= written;
  }
}

void DiscardTemporaryFile() {
  if (state.temporaryFile != INVALID_HANDLE_VALUE) {
    if (state.temporaryExists != 0) SetDeletePending(state.temporaryFile, true);
    os.closeHandle(state.temporaryFile);
    state.temporaryFile = INVALID_HANDLE_VALUE;
  }
  if (state.temporaryExists != 0) {
    state.temporaryExists = 0;
    os.deleteFile(state.temporaryWide);
  }
}

// The new file takes the old report's attributes (hidden, say), not its own.
void GiveTheOldAttributes() {
  if (state.oldAttributes == INVALID_FILE_ATTRIBUTES) return;
  FILE_BASIC_INFO basic{};
  if (os.getFileInformationEx(state.temporaryFile, FileBasicInfo, &basic, sizeof basic) == 0) return;
  basic.FileAttributes = state.oldAttributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  os.setFileInformation(state.temporaryFile, FileBasicInfo, &basic, sizeof basic);
}

// Renames the new file over the report through its handle: with POSIX
// semantics where the system has them, else the plain replacement. 0, or
// the system's error.
DWORD RenameOverTheReport() {
  const std::size_t nameBytes = std::wcslen(state.reportWide) * sizeof(wchar_t);
  alignas(FILE_RENAME_INFO) unsigned char buffer[sizeof(FILE_RENAME_INFO) + ReportNameCapacity * sizeof(wchar_t)] = {};
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer);
  rename->RootDirectory = nullptr;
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

// A refusal that may pass in a moment (a scanner holding the new file) or
// that writing in place gets round (the report held with delete sharing).
bool MayPass(DWORD error) { return error == ERROR_ACCESS_DENIED || HeldOpenElsewhere(error); }

// Reserves the room for length bytes: 0, or the system's error.
DWORD ReserveRoom(HANDLE file, LONGLONG length) {
  FILE_STANDARD_INFO standard{};
  if (os.getFileInformationEx(file, FileStandardInfo, &standard, sizeof standard) == 0) return GetLastError();
  if (standard.AllocationSize.QuadPart >= length) return ERROR_SUCCESS;
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = length;
  return os.setFileInformation(file, FileAllocationInfo, &allocation, sizeof allocation) != 0 ? ERROR_SUCCESS
                                                                                              : GetLastError();
}

DWORD WriteAt(HANDLE file, const char* bytes, std::size_t count, LONGLONG offset) {
  while (count > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD chunk = count < (1u << 20) ? static_cast<DWORD>(count) : (1u << 20);
    DWORD written = 0;
    if (os.writeFile(file, bytes, chunk, &written, &at) == 0) return GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes += written;
    offset += written;
    count -= written;
  }
  return ERROR_SUCCESS;
}

// Finishes the report in place: the new file's bytes read back and written
// over the report, through a handle that the holder's sharing allows, under
// a lock of the whole file, with the room taken (and the new tail written)
// before any byte of the old report changes.
void FinishInPlace() {
  LARGE_INTEGER size{};
  if (GetFileSizeEx(state.temporaryFile, &size) == 0) Fault("lettura della nuova", GetLastError());
  if (static_cast<unsigned long long>(size.QuadPart) > HeldCapacity) {
    RunTimeFault(FaultRangeCheck, "relazione piu' lunga dello spazio riservato");
  }
  const std::size_t length = static_cast<std::size_t>(size.QuadPart);
  std::size_t got = 0;
  while (got < length) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(got);
    DWORD read = 0;
    const DWORD chunk = length - got < (1u << 20) ? static_cast<DWORD>(length - got) : (1u << 20);
    if (os.readFile(state.temporaryFile, held + got, chunk, &read, &at) == 0)
      Fault("lettura della nuova", GetLastError());
    if (read == 0) break;
    got += read;
  }
  const HANDLE report = os.createFile(state.reportWide, GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_WRITE_THROUGH);
  if (report == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (!NamedNow().present) Fault("scrittura di", ReplacedMeanwhile);
    if (HeldOpenElsewhere(error) || error == ERROR_ACCESS_DENIED) HeldOpenFault();
    Fault("scrittura di", error);
  }
  // One writer at a time: a lock of the whole file, waited for a little.
  bool locked = false;
  for (int attempt = 0; attempt < 30 && !locked; ++attempt) {
    locked = os.lockFile(report) != 0;
    if (!locked && GetLastError() != ERROR_LOCK_VIOLATION) break;  // a file system without locks
    if (!locked) os.pause(50);
  }
  if (!locked && GetLastError() == ERROR_LOCK_VIOLATION) {
    os.closeHandle(report);
    Fault("scrittura di", LockedElsewhere);
  }
  // The last look before any byte changes: a report removed or saved over
  // meanwhile (an editor's save) is left as it stands.
  if (!StillTheOpenedReport(state.opened, IdentityOf(report), NamedNow())) {
    os.closeHandle(report);
    Fault("scrittura di", ReplacedMeanwhile);
  }
  LARGE_INTEGER old{};
  DWORD error = GetFileSizeEx(report, &old) != 0 ? ERROR_SUCCESS : GetLastError();
  const LONGLONG newLength = static_cast<LONGLONG>(got);
  if (error == ERROR_SUCCESS && newLength > old.QuadPart) {
    error = ReserveRoom(report, newLength);
    if (error == ERROR_SUCCESS) {
      error = WriteAt(report, held + old.QuadPart, static_cast<std::size_t>(newLength - old.QuadPart), old.QuadPart);
    }
    if (error != ERROR_SUCCESS) {
      FILE_END_OF_FILE_INFO end{};
      end.EndOfFile.QuadPart = old.QuadPart;
      os.setFileInformation(report, FileEndOfFileInfo, &end, sizeof end);
    }
  }
  if (error == ERROR_SUCCESS) {
    const std::size_t head = static_cast<std::size_t>(newLength < old.QuadPart ? newLength : old.QuadPart);
    error = WriteAt(report, held, head, 0);
  }
  if (error == ERROR_SUCCESS && newLength < old.QuadPart) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = newLength;
    if (os.setFileInformation(report, FileEndOfFileInfo, &end, sizeof end) == 0) error = GetLastError();
  }
  if (error == ERROR_SUCCESS && os.flushFileBuffers(report) == 0) error = GetLastError();
  os.closeHandle(report);
  if (error == ERROR_SUCCESS) state.way = ReportFileWay::None;
  if (error != ERROR_SUCCESS) Fault("scrittura di", error);
  DiscardTemporaryFile();
}

}  // namespace

void OpenReportFile(std::string_view name) {
  ReleaseReportFile();
  StartReportNames(name);
  Widen(ReportName(), state.reportWide);
  state.facts = ReportFacts{};
  state.opened = FileIdentity{};
  state.facts.unnamedFiles = false;  // every file has a name here
  CheckOldReport();
  ClearLeftovers();
  CreateTemporaryFile();
  state.way = ReportFileWay::Replaced;
  state.writeFile = state.temporaryFile;
  if (state.writeTarget != nullptr) {
    state.writeFile = CreateFileA(state.writeTarget, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (state.writeFile == INVALID_HANDLE_VALUE) Fault("apertura di", GetLastError());
  }
}

void WriteReportFile(const char* bytes, std::size_t count) {
  if (state.way != ReportFileWay::Replaced) return;
  WriteAll(state.writeFile, bytes, count);
}

void CommitReportFile() {
  if (state.way != ReportFileWay::Replaced) return;
  if (state.writeFile != state.temporaryFile) os.closeHandle(state.writeFile);
  state.writeFile = INVALID_HANDLE_VALUE;
  if (os.flushFileBuffers(state.temporaryFile) == 0) Fault("scrittura della nuova", GetLastError());
  GiveTheOldAttributes();

  // Tried again for a moment (well under a second) while the refusal may pass.
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 10; ++attempt) {
    error = SetDeletePending(state.temporaryFile, false) ? RenameOverTheReport() : GetLastError();
    if (error == ERROR_SUCCESS) {
      state.temporaryExists = 0;
      state.way = ReportFileWay::None;
    } else {
      SetDeletePending(state.temporaryFile, true);
    }
    if (error == ERROR_SUCCESS || !MayPass(error)) break;
    os.pause(40);
  }
  if (error == ERROR_SUCCESS) {
    const HANDLE closing = state.temporaryFile;
    state.temporaryFile = INVALID_HANDLE_VALUE;
    os.closeHandle(closing);
    return;
  }
  if (MayPass(error) && state.facts.exists) {
    state.facts.replacementRefused = true;
    if (DecideReportWay(state.facts) == ReportWay::WrittenInPlace) {
      state.way = ReportFileWay::WrittenInPlace;
      FinishInPlace();
      return;
    }
  }
  // A failed rename leaves the temporary file to the fault's cleanups.
  if (HeldOpenElsewhere(error)) HeldOpenFault();
  Fault("sostituzione di", error);
}

void ReleaseReportFile() {
  if (state.writeFile != INVALID_HANDLE_VALUE && state.writeFile != state.temporaryFile)
    os.closeHandle(state.writeFile);
  state.writeFile = INVALID_HANDLE_VALUE;
  DiscardTemporaryFile();
  state.way = ReportFileWay::None;
}

ReportFileWay ReportFileWayForTest() { return state.way; }

std::string_view ReportTemporaryName() {
  return state.temporaryExists != 0 ? std::string_view(state.temporaryName) : std::string_view();
}

void SetReportWriteTargetForTest(const char* path) { state.writeTarget = path; }

// The new file has its name from its creation here: there is no other kind.
void SetNamedTemporaryFileForTest(bool) {}
