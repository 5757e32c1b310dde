#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/shutdown.h"
#include "report/report_file.h"

// The report file on POSIX systems. The replaced way writes a new file beside
// the report: on Linux an unnamed one (O_TMPFILE), linked under a temporary
// name ".<name>.XXXXXX" only at the commit and at once renamed over the report
// (or linked straight under the report's name when there was no report); where
// the system makes no unnamed file, a temporary file of that name from the
// start. The in-place way writes the report itself, through the descriptor
// opened at OpenReportFile (or, in a folder that lets no name go and where no
// unnamed file can be made, a report created under its name at the commit).

namespace {

constexpr std::size_t NameCapacity = 128;
constexpr std::string_view TemporaryLabelSuffix = " (file temporaneo)";

char reportName[NameCapacity];
char temporaryTemplate[NameCapacity];
char temporaryName[NameCapacity];
// How faults name the temporary file while it has no name of its own.
char temporaryLabel[NameCapacity + TemporaryLabelSuffix.size()];

ReportFileWay way = ReportFileWay::None;
int temporaryFd = -1;                       // the new file (replaced way)
int writeFd = -1;                           // where a replaced report's bytes go: the new file, or the test target
int reportFd = -1;                          // the old report, open for writing (either way; none when there was none)
bool temporaryUnnamed = false;              // the new file has no name (yet)
volatile sig_atomic_t temporaryExists = 0;  // temporaryName names the new file
bool cleanupRegistered = false;
const char* writeTarget = nullptr;
bool namedTemporaryForTest = false;
unsigned temporaryNameSerial = 0;

// The bytes of a report written in place, held until the commit: room for the
// longest report there is, so the report is never emptied before the commit.
// The room is touched only as far as it is used, and only on the in-place way.
constexpr std::size_t HeldCapacity = LongestReportBytes;
char held[HeldCapacity];
std::size_t heldLength = 0;

// Async-signal-safe: runs at every end of the run, a signal included.
void RemoveTemporaryFile() {
  if (temporaryExists != 0) {
    temporaryExists = 0;
    ::unlink(temporaryName);
  }
}

[[noreturn]] void Fault(const char* what, const char* file, int error) {
  char detail[sizeof temporaryLabel + 160];
  const int length = std::snprintf(detail, sizeof detail, "%s %s: %s", what, file, std::strerror(error));
  RunTimeFault(FaultWriteError, std::string_view(detail, static_cast<std::size_t>(length)));
}

[[noreturn]] void NotRegularFault() {
  char detail[NameCapacity + 80];
  const int length = std::snprintf(detail, sizeof detail, "%s esiste e non e' un file regolare", reportName);
  RunTimeFault(FaultWriteError, std::string_view(detail, static_cast<std::size_t>(length)));
}

// The temporary file as a fault names it: by its name once it has one.
const char* TemporaryFileLabel() { return temporaryExists != 0 ? temporaryName : temporaryLabel; }

void Join(char* end, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) {
    std::memcpy(end, piece.data(), piece.size());
    end += piece.size();
  }
  *end = '\0';
}

// The report's name, the template of its temporary file ".<name>.XXXXXX" and
// the label of the temporary file without a name.
void SetNames(std::string_view name) {
  constexpr std::string_view Prefix = ".";
  constexpr std::string_view Suffix = ".XXXXXX";
  if (Prefix.size() + name.size() + Suffix.size() >= NameCapacity) {
    RunTimeFault(FaultRangeCheck, "nome della relazione troppo lungo");
  }
  Join(reportName, {name});
  Join(temporaryTemplate, {Prefix, name, Suffix});
  Join(temporaryLabel, {name, TemporaryLabelSuffix});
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

void CloseQuietly(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

// Makes a renamed name durable too; a folder that cannot sync is no fault.
void SyncFolder() {
  const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

// A folder that lets no name go (append-only) or takes none at all
// (immutable): a temporary file there could never be removed, nor renamed
// over the report.
bool FolderLetsNoNameGo() {
#if defined(__linux__) && defined(FS_IOC_GETFLAGS)
  const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (folder < 0) return false;
  int flags = 0;  // the kernel reads and writes an int, whatever the request's type says
  const bool refuses = ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
  ::close(folder);
  return refuses;
#else
  return false;
#endif
}

// The report is a mount point of its own (a single file mounted into the
// folder, as container volumes are): no rename can replace it.
bool IsMountPoint(const struct stat* report) {
  struct stat folder {};
  if (::stat(".", &folder) == 0 && folder.st_dev != report->st_dev) return true;
#if defined(__linux__) && defined(STATX_ATTR_MOUNT_ROOT)
  // A file mounted from the folder's own file system has the folder's device.
  struct statx found {};
  if (::statx(reportFd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &found) == 0 &&
      (found.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (found.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
    return true;
  }
#endif
  return false;
}

// An extended attribute that the user set on the report (an access list, a
// user's own tag): a new file would not carry it, and copying every kind there
// is would be a task of its own. Writing the report in place keeps them all,
// and this is the simplest way to keep them. The attributes of the "security."
// namespace are the system's own (a security module's label, an integrity
// hash): a new file in the folder gets them from the system's policy, and
// where a security module labels every file they are on every report, so they
// alone do not send the report the in-place way.
bool CarriesExtendedAttributes() {
#if defined(__linux__)
  char names[4096];
  const ssize_t length = ::flistxattr(reportFd, names, sizeof names);
  if (length < 0) return errno == ERANGE;  // more names than the room: surely some of the user's
  constexpr std::string_view SystemNamespace = "security.";
  for (ssize_t at = 0; at < length;) {
    const std::string_view name(names + at);
    if (name.substr(0, SystemNamespace.size()) != SystemNamespace) return true;
    at += static_cast<ssize_t>(name.size()) + 1;
  }
  return false;
#else
  return false;
#endif
}

// The name under which the unnamed file can be linked (Linux: its entry in
// /proc, linked with AT_SYMLINK_FOLLOW).
void UnnamedFilePath(char* path, std::size_t size) { std::snprintf(path, size, "/proc/self/fd/%d", temporaryFd); }

// Opens the new file without a name: true when made; false, with errno, when
// it could not be made; and false with errno 0 when the system makes no file
// without a name here (a named temporary file is made instead).
bool CreateUnnamedFile() {
  errno = 0;
#if defined(__linux__) && defined(O_TMPFILE)
  if (namedTemporaryForTest) return false;
  temporaryFd = ::open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (temporaryFd < 0) {
    // An old kernel opens the folder (EISDIR); a file system without unnamed
    // files says EOPNOTSUPP or EINVAL.
    if (errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL) errno = 0;
    return false;
  }
  char path[40];
  UnnamedFilePath(path, sizeof path);
  if (::access(path, F_OK) != 0) {  // no /proc: the file could never be named
    CloseQuietly(&temporaryFd);
    errno = 0;
    return false;
  }
  temporaryUnnamed = true;
  return true;
#else
  return false;
#endif
}

// Creates the named temporary file: its descriptor, or -1 with errno.
void CreateNamedFile() {
  std::memcpy(temporaryName, temporaryTemplate, sizeof temporaryName);
  // No signal from outside is acted on between the creation and the record of
  // the name: the run acts on signals only at its known points.
  temporaryFd = ::mkstemp(temporaryName);
  if (temporaryFd >= 0) temporaryExists = 1;
}

void DiscardTemporaryFile() {
  CloseQuietly(&temporaryFd);
  temporaryUnnamed = false;
  RemoveTemporaryFile();
}

// Gives the new file the old report's owner, group and permission bits;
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

// Creates the new file with what the old report carries, or with a new file's
// mode when there is none. False when the folder takes no new file although
// the old report exists, when the new file could not carry what the old one
// does, or when only a named file could be made and unnamedOnly says that no
// name may be left there: the report is then written in place.
bool CreateTemporaryFile(const struct stat* old, bool unnamedOnly) {
  if (!cleanupRegistered) {
    RegisterCleanup(RemoveTemporaryFile);
    cleanupRegistered = true;
  }
  if (!CreateUnnamedFile()) {
    if (errno == 0) {
      if (unnamedOnly) return false;
      CreateNamedFile();
    }
    if (temporaryFd < 0) {
      const int error = errno;
      if (old != nullptr && (error == EACCES || error == EPERM || error == EROFS)) return false;
      Fault("creazione di", temporaryLabel, error);
    }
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

// A temporary name ".<name>.XXXXXX" for the unnamed file, the X letters and
// digits drawn from the clock, the process and a serial number.
void MakeTemporaryName() {
  constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr unsigned long long LetterCount = sizeof Letters - 1;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  unsigned long long value = (static_cast<unsigned long long>(now.tv_nsec) * 2654435761ULL) ^
                             static_cast<unsigned long long>(now.tv_sec) ^
                             (static_cast<unsigned long long>(::getpid()) << 24) ^ (++temporaryNameSerial * 40503ULL);
  std::memcpy(temporaryName, temporaryTemplate, sizeof temporaryName);
  for (char* x = temporaryName + std::strlen(temporaryName) - 6; *x != '\0'; ++x) {
    *x = Letters[value % LetterCount];
    value /= LetterCount;
  }
}

// Gives the unnamed file a name. Where
// there was no report it takes the report's name at once (0 and *placed set);
// otherwise it takes a fresh temporary name, to be renamed over the report.
// 0, or the system's error.
int NameUnnamedFile(bool* placed) {
  char path[40];
  UnnamedFilePath(path, sizeof path);
  *placed = false;
  if (reportFd < 0) {
    if (::linkat(AT_FDCWD, path, AT_FDCWD, reportName, AT_SYMLINK_FOLLOW) == 0) {
      *placed = true;
      return 0;
    }
    if (errno != EEXIST) return errno;  // a name there meanwhile (a dangling link): it is replaced
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    MakeTemporaryName();
    if (::linkat(AT_FDCWD, path, AT_FDCWD, temporaryName, AT_SYMLINK_FOLLOW) == 0) {
      temporaryExists = 1;
      temporaryUnnamed = false;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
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

// The whole change of the report lies between two known points of the run,
// so that no signal leaves it emptied or half written. Where there was no
// report (a folder that lets no name go), it is created here.
void CommitInPlace() {
  int error = 0;
  const char* what = "scrittura di";
  // The report opened at the start was removed meanwhile, or replaced by a
  // rename (as an editor saves a file): the held bytes would go into a file
  // that nobody sees, and what now stands under the name is someone else's.
  struct stat opened {};
  if (reportFd >= 0 && ::fstat(reportFd, &opened) == 0 && opened.st_nlink == 0) {
    char detail[NameCapacity + 80];
    const int length =
        std::snprintf(detail, sizeof detail, "scrittura di %s: il file e' stato tolto o sostituito", reportName);
    RunTimeFault(FaultWriteError, std::string_view(detail, static_cast<std::size_t>(length)));
  }
  if (reportFd < 0) {
    reportFd = ::open(reportName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (reportFd < 0) {
      error = errno;
      what = "creazione di";
    }
  }
  if (error == 0) error = RewriteWithHeldBytes();
  if (error == 0 && ::fsync(reportFd) != 0 && errno != EINVAL) error = errno;
  if (error == 0) {
    const int closing = reportFd;
    reportFd = -1;
    if (::close(closing) != 0) error = errno;
  }
  if (error == 0) way = ReportFileWay::None;
  if (error != 0) Fault(what, reportName, error);
}

// A replacement the system refuses only now: the new file's bytes are read
// back and written over the report in place, and the new file goes.
void FinishInPlace() {
  struct stat made {};
  if (::fstat(temporaryFd, &made) != 0) Fault("lettura di", TemporaryFileLabel(), errno);
  if (static_cast<unsigned long long>(made.st_size) > HeldCapacity) {
    RunTimeFault(FaultRangeCheck, "relazione piu' lunga dello spazio riservato");
  }
  std::size_t length = 0;
  const std::size_t size = static_cast<std::size_t>(made.st_size);
  while (length < size) {
    const ssize_t got = ::pread(temporaryFd, held + length, size - length, static_cast<off_t>(length));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fault("lettura di", TemporaryFileLabel(), errno);
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  heldLength = length;
  way = ReportFileWay::WrittenInPlace;
  CommitInPlace();
  DiscardTemporaryFile();
}

// A refusal that writing in place gets round: the report is busy as a mount
// point, the folder lets no name go, the name is on another file system or on
// one that takes no change.
bool InPlaceGetsRound(int error) { return error == EBUSY || error == EPERM || error == EXDEV || error == EROFS; }

void CommitReplaced() {
  if (writeFd != temporaryFd) CloseFile(&writeFd, TemporaryFileLabel());
  writeFd = -1;
  SyncFile(temporaryFd, TemporaryFileLabel());
  // A folder made append-only since the open: a name given there would stay.
  if (reportFd >= 0 && FolderLetsNoNameGo()) {
    FinishInPlace();
    return;
  }
  bool placed = false;
  int error = temporaryUnnamed ? NameUnnamedFile(&placed) : 0;
  if (error == 0 && !placed) error = ::rename(temporaryName, reportName) == 0 ? 0 : errno;
  if (error == 0) {
    temporaryExists = 0;
    way = ReportFileWay::None;
  }
  if (error != 0) {
    if (reportFd >= 0 && InPlaceGetsRound(error)) {
      FinishInPlace();
      return;
    }
    // A failed rename leaves the temporary file to the fault's cleanups.
    Fault("sostituzione di", reportName, error);
  }
  // The bytes are on disk (the sync above): closing tells nothing more.
  CloseQuietly(&temporaryFd);
  temporaryUnnamed = false;
  CloseQuietly(&reportFd);
  SyncFolder();
}

}  // namespace

void OpenReportFile(std::string_view name) {
  ReleaseReportFile();
  SetNames(name);

  struct stat found {};
  struct stat link {};
  bool exists = true;
  bool linked = false;
  bool dangling = false;
  if (::lstat(reportName, &found) != 0) {
    if (errno != ENOENT) Fault("accesso a", reportName, errno);
    exists = false;
  } else if (S_ISLNK(found.st_mode)) {
    link = found;
    if (::stat(reportName, &found) == 0) {
      linked = true;
    } else {
      if (errno != ENOENT) Fault("accesso a", reportName, errno);
      exists = false;  // a dangling link: replaced, nothing is created where it points
      dangling = true;
    }
  }
  if (exists) {
    if (!S_ISREG(found.st_mode)) NotRegularFault();
    // An existing report must take writing, whichever the way: one that does
    // not was made so on purpose. The open never blocks and never truncates,
    // and follows no link that was not there at the look above. The
    // descriptor stays open on the replaced way too, for a rename that is
    // refused at the commit.
    reportFd = ::open(reportName, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (linked ? 0 : O_NOFOLLOW));
    if (reportFd < 0) Fault("apertura di", reportName, errno);
    if (::fstat(reportFd, &found) != 0 || !S_ISREG(found.st_mode)) NotRegularFault();
    // A link that another user made is followed only to that user's own
    // file: one planted in a folder leads nowhere else (root's files, say),
    // and the system answers such a link as it does in a shared folder.
    if (linked && link.st_uid != ::geteuid() && found.st_uid != link.st_uid) Fault("apertura di", reportName, EACCES);
  }

  const bool keepsNoName = FolderLetsNoNameGo();
  // A dangling link in a folder that lets no name go can never be replaced.
  if (dangling && keepsNoName) Fault("sostituzione di", reportName, EPERM);
  const bool inPlace =
      linked ||
      (exists && (found.st_nlink > 1 || IsMountPoint(&found) || CarriesExtendedAttributes() || keepsNoName)) ||
      !CreateTemporaryFile(exists ? &found : nullptr, keepsNoName);
  heldLength = 0;
  if (inPlace) {
    // No report, in a folder that lets no name go: it is created at the
    // commit, and a folder that takes no new file faults now.
    if (!exists && ::faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) != 0) Fault("creazione di", reportName, errno);
    way = ReportFileWay::WrittenInPlace;
    return;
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
    WriteAll(writeFd, bytes, count, TemporaryFileLabel());
    return;
  }
  if (way != ReportFileWay::WrittenInPlace) return;
  // The room holds the longest report the layout makes: more is a fault of
  // the program, and the old report stays as it was.
  if (count > HeldCapacity - heldLength) RunTimeFault(FaultRangeCheck, "relazione piu' lunga dello spazio riservato");
  if (count == 0) return;
  std::memcpy(held + heldLength, bytes, count);
  heldLength += count;
}

void CommitReportFile() {
  if (way == ReportFileWay::Replaced) CommitReplaced();
  if (way == ReportFileWay::WrittenInPlace) CommitInPlace();
}

void ReleaseReportFile() {
  if (writeFd >= 0 && writeFd != temporaryFd) ::close(writeFd);
  writeFd = -1;
  DiscardTemporaryFile();
  CloseQuietly(&reportFd);
  heldLength = 0;
  way = ReportFileWay::None;
}

ReportFileWay ReportFileWayForTest() { return way; }

std::string_view ReportTemporaryName() {
  return temporaryExists != 0 ? std::string_view(temporaryName) : std::string_view();
}

void SetReportWriteTargetForTest(const char* path) { writeTarget = path; }

void SetNamedTemporaryFileForTest(bool named) { namedTemporaryForTest = named; }
