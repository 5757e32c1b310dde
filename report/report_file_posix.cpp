#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/shutdown.h"
#include "report/report_file.h"

// The report file on POSIX systems: a temporary file ".<name>.XXXXXX" beside
// the report, renamed over it; or the report itself, open for writing, for
// the in-place way.

namespace {

constexpr std::size_t NameCapacity = 128;

char reportName[NameCapacity];
char temporaryTemplate[NameCapacity];
char temporaryName[NameCapacity];

ReportFileWay way = ReportFileWay::None;
int temporaryFd = -1;  // the temporary file (replaced way)
int writeFd = -1;      // where a replaced report's bytes go: the temporary file, or the test target
int reportFd = -1;     // the report itself, open for writing (in-place way)
volatile sig_atomic_t temporaryExists = 0;
bool cleanupRegistered = false;
const char* writeTarget = nullptr;

// The bytes of a report written in place, held until the commit. The 9999
// nodes of the capacity make a report of about 1.1 MB; the room is touched
// only as far as it is used, and only on the in-place way.
constexpr std::size_t HeldCapacity = 4 << 20;
char held[HeldCapacity];
std::size_t heldLength = 0;
bool reportEmptied = false;  // the held bytes ran out of room: the report is being written on directly

// Async-signal-safe: runs at every end of the run, a signal included.
void RemoveTemporaryFile() {
  if (temporaryExists != 0) {
    temporaryExists = 0;
    ::unlink(temporaryName);
  }
}

[[noreturn]] void Fault(const char* what, const char* file, int error) {
  char detail[NameCapacity + 160];
  const int length = std::snprintf(detail, sizeof detail, "%s %s: %s", what, file, std::strerror(error));
  RunTimeFault(FaultWriteError, std::string_view(detail, static_cast<std::size_t>(length)));
}

[[noreturn]] void NotRegularFault() {
  char detail[NameCapacity + 80];
  const int length = std::snprintf(detail, sizeof detail, "%s esiste e non e' un file regolare", reportName);
  RunTimeFault(FaultWriteError, std::string_view(detail, static_cast<std::size_t>(length)));
}

// The report's name and the template of its temporary file ".<name>.XXXXXX".
void SetNames(std::string_view name) {
  constexpr std::string_view Prefix = ".";
  constexpr std::string_view Suffix = ".XXXXXX";
  if (Prefix.size() + name.size() + Suffix.size() >= NameCapacity) {
    RunTimeFault(FaultRangeCheck, "nome della relazione troppo lungo");
  }
  std::memcpy(reportName, name.data(), name.size());
  reportName[name.size()] = '\0';
  char* end = temporaryTemplate;
  for (std::string_view piece : {Prefix, name, Suffix}) {
    std::memcpy(end, piece.data(), piece.size());
    end += piece.size();
  }
  *end = '\0';
}

void WriteAll(int fd, const char* bytes, std::size_t count, const char* file) {
  while (count > 0) {
    const ssize_t written = ::write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      Fault("scrittura di", file, errno);
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

// A file system that cannot sync says EINVAL: nothing more can be done there.
void SyncFile(int fd, const char* file) {
  if (::fsync(fd) != 0 && errno != EINVAL) Fault("scrittura di", file, errno);
}

void CloseFile(int* fd, const char* file) {
  const int closing = *fd;
  *fd = -1;
  if (::close(closing) != 0) Fault("scrittura di", file, errno);
}

// Makes a renamed name durable too; a folder that cannot sync is no fault.
void SyncFolder() {
  const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

void DiscardTemporaryFile() {
  if (temporaryFd >= 0) ::close(temporaryFd);
  temporaryFd = -1;
  HoldFatalSignals();
  RemoveTemporaryFile();
  ReleaseFatalSignals();
}

// Gives the temporary file the old report's owner, group and permission bits;
// false when it cannot carry them all (another user's report, a group the
// process is not in, a file system whose modes are fixed).
bool KeepsWhatTheOldReportCarries(const struct stat* old) {
  struct stat made {};
  if (::fstat(temporaryFd, &made) != 0) return false;
  if ((made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
      ::fchown(temporaryFd, old->st_uid, old->st_gid) != 0) {
    return false;
  }
  // After the owner: a change of owner clears the set-user and set-group bits.
  const mode_t mode = old->st_mode & 07777;
  if (::fchmod(temporaryFd, mode) == 0) return true;
  return ::fstat(temporaryFd, &made) == 0 && (made.st_mode & 07777) == mode;
}

// Creates the temporary file with what the old report carries, or with a new
// file's mode when there is none. False when the folder takes no new file
// although the old report exists, or when the new file could not carry what
// the old one does: the report is then written in place.
bool CreateTemporaryFile(const struct stat* old) {
  if (!cleanupRegistered) {
    RegisterCleanup(RemoveTemporaryFile);
    cleanupRegistered = true;
  }
  std::memcpy(temporaryName, temporaryTemplate, sizeof temporaryName);
  // A signal between the creation and the record of the name would leave the file behind.
  HoldFatalSignals();
  temporaryFd = ::mkstemp(temporaryName);
  const int error = errno;
  if (temporaryFd >= 0) temporaryExists = 1;
  ReleaseFatalSignals();
  if (temporaryFd < 0) {
    if (old != nullptr && (error == EACCES || error == EPERM || error == EROFS)) return false;
    Fault("creazione di", temporaryTemplate, error);
  }

  if (old == nullptr) {
    // The mode of a newly created file, as if it had been created by its
    // name; a file system whose modes are fixed keeps its own.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(temporaryFd, 0666 & ~mask);
    return true;
  }
  if (!KeepsWhatTheOldReportCarries(old)) {
    DiscardTemporaryFile();
    return false;
  }
  return true;
}

// Empties the report written in place and puts its offset back to the start.
void EmptyReport() {
  if (::ftruncate(reportFd, 0) != 0) Fault("scrittura di", reportName, errno);
  if (::lseek(reportFd, 0, SEEK_SET) < 0) Fault("scrittura di", reportName, errno);
}

void CommitReplaced() {
  if (writeFd != temporaryFd) CloseFile(&writeFd, temporaryName);
  writeFd = -1;
  SyncFile(temporaryFd, temporaryName);
  CloseFile(&temporaryFd, temporaryName);
  HoldFatalSignals();
  const bool renamed = ::rename(temporaryName, reportName) == 0;
  const int error = errno;
  if (renamed) {
    temporaryExists = 0;
    way = ReportFileWay::None;
  }
  ReleaseFatalSignals();
  // A failed rename leaves the temporary file to the fault's cleanups.
  if (!renamed) Fault("sostituzione di", reportName, error);
  SyncFolder();
}

// Writes the held bytes over the report and cuts it to their length: 0, or
// the system's error. Room for the whole new report is taken first, so that a
// full disk or a size limit leaves the old report as it was (its length put
// back).
int RewriteWithHeldBytes() {
  struct stat now {};
  if (::fstat(reportFd, &now) != 0) return errno;
  const off_t newLength = static_cast<off_t>(heldLength);
  if (newLength > now.st_size) {
    int error;
    do error = ::posix_fallocate(reportFd, 0, newLength);
    while (error == EINTR);
    if (error == ENOSPC || error == EFBIG || error == EDQUOT || error == EIO) {
      const int restored = ::ftruncate(reportFd, now.st_size);
      static_cast<void>(restored);  // nothing more can be done when even that fails
      return error;
    }
    // Any other answer (a file system that cannot reserve room): the writes tell.
  }
  const char* bytes = held;
  std::size_t count = heldLength;
  off_t offset = 0;
  while (count > 0) {
    const ssize_t written = ::pwrite(reportFd, bytes, count, offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes += written;
    offset += written;
    count -= static_cast<std::size_t>(written);
  }
  if (::ftruncate(reportFd, newLength) != 0) return errno;
  heldLength = 0;
  return 0;
}

// The whole change of the report stands under one hold of the fatal signals,
// so that no signal leaves it emptied or half written.
void CommitInPlace() {
  HoldFatalSignals();
  int error = reportEmptied ? 0 : RewriteWithHeldBytes();
  if (error == 0 && ::fsync(reportFd) != 0 && errno != EINVAL) error = errno;
  if (error == 0) {
    const int closing = reportFd;
    reportFd = -1;
    if (::close(closing) != 0) error = errno;
  }
  if (error == 0) way = ReportFileWay::None;
  ReleaseFatalSignals();
  if (error != 0) Fault("scrittura di", reportName, error);
}

}  // namespace

void OpenReportFile(std::string_view name) {
  ReleaseReportFile();
  SetNames(name);

  struct stat found {};
  bool exists = true;
  bool linked = false;
  if (::lstat(reportName, &found) != 0) {
    if (errno != ENOENT) Fault("accesso a", reportName, errno);
    exists = false;
  } else if (S_ISLNK(found.st_mode)) {
    if (::stat(reportName, &found) == 0) {
      linked = true;
    } else {
      if (errno != ENOENT) Fault("accesso a", reportName, errno);
      exists = false;  // a dangling link: replaced, nothing is created where it points
    }
  }
  if (exists) {
    if (!S_ISREG(found.st_mode)) NotRegularFault();
    // An existing report must take writing, whichever the way: one that does
    // not was made so on purpose. The open never blocks and never truncates.
    reportFd = ::open(reportName, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (reportFd < 0) Fault("apertura di", reportName, errno);
    if (::fstat(reportFd, &found) != 0 || !S_ISREG(found.st_mode)) NotRegularFault();
  }

  const bool inPlace = linked || (exists && found.st_nlink > 1) || !CreateTemporaryFile(exists ? &found : nullptr);
  if (inPlace) {
    way = ReportFileWay::WrittenInPlace;
    heldLength = 0;
    reportEmptied = false;
    return;
  }
  if (reportFd >= 0) {
    ::close(reportFd);
    reportFd = -1;
  }
  way = ReportFileWay::Replaced;
  writeFd = temporaryFd;
  if (writeTarget != nullptr) {
    writeFd = ::open(writeTarget, O_WRONLY | O_CLOEXEC);
    if (writeFd < 0) Fault("apertura di", writeTarget, errno);
  }
}

void WriteReportFile(const char* bytes, std::size_t count) {
  if (way == ReportFileWay::Replaced) {
    WriteAll(writeFd, bytes, count, temporaryName);
    return;
  }
  if (way != ReportFileWay::WrittenInPlace) return;
  if (!reportEmptied) {
    if (count <= HeldCapacity - heldLength) {
      std::memcpy(held + heldLength, bytes, count);
      heldLength += count;
      return;
    }
    // A report larger than the room: it is emptied now and written on.
    EmptyReport();
    reportEmptied = true;
    WriteAll(reportFd, held, heldLength, reportName);
    heldLength = 0;
  }
  WriteAll(reportFd, bytes, count, reportName);
}

void CommitReportFile() {
  if (way == ReportFileWay::Replaced) CommitReplaced();
  if (way == ReportFileWay::WrittenInPlace) CommitInPlace();
}

void ReleaseReportFile() {
  if (writeFd >= 0 && writeFd != temporaryFd) ::close(writeFd);
  writeFd = -1;
  DiscardTemporaryFile();
  if (reportFd >= 0) ::close(reportFd);
  reportFd = -1;
  heldLength = 0;
  reportEmptied = false;
  way = ReportFileWay::None;
}

ReportFileWay ReportFileWayForTest() { return way; }

std::string_view ReportTemporaryName() {
  return temporaryExists != 0 ? std::string_view(temporaryName) : std::string_view();
}

void SetReportWriteTargetForTest(const char* path) { writeTarget = path; }
