#include <windows.h>

#include <cstdio>
#include <cstring>

#include "base/shutdown.h"
#include "base/win32.h"
#include "report/report_file.h"

// The report file on Windows: a temporary file ".<name>.<process>-<n>" beside
// the report, made durable (FlushFileBuffers) and moved over the report
// (MoveFileExW, replacing it, with write-through). The report is always
// replaced: Windows keeps what the user set on a file in the folder's rights,
// which the new file takes too.
//
// A report that another program holds open (a spreadsheet keeps the file it
// shows locked) cannot be replaced: that is found when the report is opened,
// before any result is shown, and is a fault whose text says so.

namespace {

constexpr std::size_t NameCapacity = 128;

char reportName[NameCapacity];
wchar_t reportWide[NameCapacity];
char temporaryName[NameCapacity + 32];
wchar_t temporaryWide[NameCapacity + 32];

ReportFileWay way = ReportFileWay::None;
HANDLE temporaryFile = INVALID_HANDLE_VALUE;
HANDLE writeFile = INVALID_HANDLE_VALUE;  // where the bytes go: the temporary file, or the test target
volatile LONG temporaryExists = 0;
DWORD writingThread = 0;  // the thread that made the temporary file and writes it
bool cleanupRegistered = false;
const char* writeTarget = nullptr;

// Runs at every end of the run, also on the thread of the console control
// handler while the main thread may still write: the file is marked for
// deletion through its handle (it goes when the process ends), or deleted by
// its name once the handle is closed. On the thread that writes it (a fault
// of the run) the handle is closed at once too, so that the name has gone
// before the fault's report waits for a key.
void RemoveTemporaryFile() {
  if (temporaryExists == 0) return;
  temporaryExists = 0;
  if (temporaryFile != INVALID_HANDLE_VALUE) {
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    if (SetFileInformationByHandle(temporaryFile, FileDispositionInfo, &dispose, sizeof dispose) != 0) {
      if (GetCurrentThreadId() == writingThread) {
        if (writeFile == temporaryFile) writeFile = INVALID_HANDLE_VALUE;
        CloseHandle(temporaryFile);
        temporaryFile = INVALID_HANDLE_VALUE;
      }
      return;
    }
  }
  DeleteFileW(temporaryWide);
}

[[noreturn]] void Fault(const char* what, const char* file, DWORD error) {
  char reason[256];
  char detail[NameCapacity + 320];
  const int length =
      std::snprintf(detail, sizeof detail, "%s %s: %s", what, file, Win32ErrorText(error, reason, sizeof reason));
  RunTimeFault(FaultWriteError, std::string_view(detail, static_cast<std::size_t>(length)));
}

[[noreturn]] void NotRegularFault() {
  char detail[NameCapacity + 80];
  const int length = std::snprintf(detail, sizeof detail, "%s esiste e non e' un file regolare", reportName);
  RunTimeFault(FaultWriteError, std::string_view(detail, static_cast<std::size_t>(length)));
}

[[noreturn]] void HeldOpenFault() {
  char detail[NameCapacity + 160];
  const int length =
      std::snprintf(detail, sizeof detail,
                    "%s e' aperto in un altro programma (un foglio di calcolo?): chiuderlo e riprovare", reportName);
  RunTimeFault(FaultWriteError, std::string_view(detail, static_cast<std::size_t>(length)));
}

bool HeldOpenElsewhere(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// Whether another program holds the report so that it cannot be replaced.
bool ReportHeldOpen() {
  const HANDLE old = CreateFileW(reportWide, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (old != INVALID_HANDLE_VALUE) {
    CloseHandle(old);
    return false;
  }
  return HeldOpenElsewhere(GetLastError());
}

void SetNames(std::string_view name) {
  if (name.size() + 1 >= NameCapacity || !Win32WideName(name.data(), name.size(), reportWide, NameCapacity)) {
    RunTimeFault(FaultRangeCheck, "nome della relazione troppo lungo");
  }
  std::memcpy(reportName, name.data(), name.size());
  reportName[name.size()] = '\0';
}

// The report, when it exists, must be a regular file that takes writing and
// that no other program holds: the replacement needs all that. The check
// opens it without changing it and lets it go at once, so that the old report
// stays readable to others while the run goes on.
void CheckOldReport() {
  const DWORD attributes = GetFileAttributesW(reportWide);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return;  // no old report
    if (HeldOpenElsewhere(error)) HeldOpenFault();
    Fault("accesso a", reportName, error);
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) NotRegularFault();
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) Fault("apertura di", reportName, ERROR_ACCESS_DENIED);
  const HANDLE old =
      CreateFileW(reportWide, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (old == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (HeldOpenElsewhere(error)) HeldOpenFault();
    Fault("apertura di", reportName, error);
  }
  const bool regular = GetFileType(old) == FILE_TYPE_DISK;
  CloseHandle(old);
  if (!regular) NotRegularFault();
}

// ".<name>.<process number>-<attempt>": unique among the runs of the moment,
// and a name left behind by an earlier run is passed over.
void CreateTemporaryFile() {
  if (!cleanupRegistered) {
    RegisterCleanup(RemoveTemporaryFile);
    cleanupRegistered = true;
  }
  const unsigned long process = GetCurrentProcessId();
  writingThread = GetCurrentThreadId();
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 1000 && error == ERROR_FILE_EXISTS; ++attempt) {
    std::snprintf(temporaryName, sizeof temporaryName, ".%s.%lx-%d", reportName, process, attempt);
    if (!Win32WideName(temporaryName, std::strlen(temporaryName), temporaryWide,
                       sizeof temporaryWide / sizeof(wchar_t))) {
      RunTimeFault(FaultRangeCheck, "nome della relazione troppo lungo");
    }
    // No end is acted on between the creation and the record of the file: the
    // run acts on console events only at its known points.
    temporaryFile = CreateFileW(temporaryWide, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    error = temporaryFile == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (temporaryFile != INVALID_HANDLE_VALUE) temporaryExists = 1;
  }
  if (temporaryFile == INVALID_HANDLE_VALUE) Fault("creazione di", temporaryName, error);
}

void WriteAll(HANDLE file, const char* bytes, std::size_t count, const char* name) {
  while (count > 0) {
    const DWORD chunk = count < (1u << 20) ? static_cast<DWORD>(count) : (1u << 20);
    DWORD written = 0;
    if (WriteFile(file, bytes, chunk, &written, nullptr) == 0) Fault("scrittura di", name, GetLastError());
    if (written == 0) Fault("scrittura di", name, ERROR_WRITE_FAULT);
    bytes += written;
    count -= written;
  }
}

void DiscardTemporaryFile() {
  if (temporaryFile != INVALID_HANDLE_VALUE) {
    CloseHandle(temporaryFile);
    temporaryFile = INVALID_HANDLE_VALUE;
  }
  if (temporaryExists != 0) {
    temporaryExists = 0;
    DeleteFileW(temporaryWide);
  }
}

}  // namespace

void OpenReportFile(std::string_view name) {
  ReleaseReportFile();
  SetNames(name);
  CheckOldReport();
  CreateTemporaryFile();
  way = ReportFileWay::Replaced;
  writeFile = temporaryFile;
  if (writeTarget != nullptr) {
    writeFile = CreateFileA(writeTarget, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (writeFile == INVALID_HANDLE_VALUE) Fault("apertura di", writeTarget, GetLastError());
  }
}

void WriteReportFile(const char* bytes, std::size_t count) {
  if (way != ReportFileWay::Replaced) return;
  WriteAll(writeFile, bytes, count, temporaryName);
}

void CommitReportFile() {
  if (way != ReportFileWay::Replaced) return;
  if (writeFile != temporaryFile) CloseHandle(writeFile);
  writeFile = INVALID_HANDLE_VALUE;
  if (FlushFileBuffers(temporaryFile) == 0) Fault("scrittura di", temporaryName, GetLastError());

  const HANDLE closing = temporaryFile;
  temporaryFile = INVALID_HANDLE_VALUE;
  const bool closed = CloseHandle(closing) != 0;
  DWORD error = closed ? ERROR_SUCCESS : GetLastError();
  const bool moved =
      closed && MoveFileExW(temporaryWide, reportWide, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (closed && !moved) error = GetLastError();
  if (moved) {
    temporaryExists = 0;
    way = ReportFileWay::None;
  }
  // A failed move leaves the temporary file to the fault's cleanups.
  if (!closed) Fault("scrittura di", temporaryName, error);
  if (!moved) {
    if (HeldOpenElsewhere(error) || ReportHeldOpen()) HeldOpenFault();
    Fault("sostituzione di", reportName, error);
  }
}

void ReleaseReportFile() {
  if (writeFile != INVALID_HANDLE_VALUE && writeFile != temporaryFile) CloseHandle(writeFile);
  writeFile = INVALID_HANDLE_VALUE;
  DiscardTemporaryFile();
  way = ReportFileWay::None;
}

ReportFileWay ReportFileWayForTest() { return way; }

std::string_view ReportTemporaryName() {
  return temporaryExists != 0 ? std::string_view(temporaryName) : std::string_view();
}

void SetReportWriteTargetForTest(const char* path) { writeTarget = path; }

// The new file has its name from its creation here: there is no other kind.
void SetNamedTemporaryFileForTest(bool) {}
