#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/falloc.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/file_fault.h"
#include "base/shutdown.h"
#include "report/report_file.h"
#include "report/report_file_posix_testing.h"
#include "report/report_file_testing.h"
#include "report/report_way.h"

#if !defined(O_PATH)
#define O_PATH O_RDONLY  // a system without descriptors for a path alone: a folder opened for reading
#endif

// The report file on POSIX systems, in three steps: the facts are gathered
// (the report's name followed through its symbolic links to the file it
// stands for, that file and its folder, opened once), the way is decided by
// DecideReportWay, and it is carried out in that file's own folder, through
// the folder's descriptor, never by resolving the path again.
//
// The replaced way writes a new file in that folder: on Linux an unnamed one
// (O_TMPFILE), linked under a temporary name ".<name>.XXXXXX" only at the
// commit and at once renamed over the report (or linked straight under the
// report's name when there was no report); where the system makes no unnamed
// file, a temporary file of that name from the start. Either takes the
// writer's lock (flock) before it has a name, so that the start of a later
// run knows a dead run's leftover from a living run's file. The in-place way
// writes the report itself, through the descriptor opened at OpenReportFile
// (or, in a folder that lets no name go and where no unnamed file can be made,
// a report created under its name at the commit), under the same lock.

namespace {

int OpenAt(int folder, const char* name, int flags, mode_t mode) { return ::openat(folder, name, flags, mode); }
int Ioctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }
int Fallocate(int fd, int mode, off_t offset, off_t length) { return ::fallocate(fd, mode, offset, length); }
void Pause() {
  constexpr timespec Pause{0, 50 * 1000 * 1000};
  ::nanosleep(&Pause, nullptr);
}

}  // namespace

ReportCalls reportCalls = {
    .openat = OpenAt,
    .close = ::close,
    .fstat = ::fstat,
    .fstatat = ::fstatat,
    .fstatfs = ::fstatfs,
    .readlinkat = ::readlinkat,
    .ioctl = Ioctl,
    .flistxattr = ::flistxattr,
    .fgetxattr = ::fgetxattr,
    .fsetxattr = ::fsetxattr,
    .fchown = ::fchown,
    .fchmod = ::fchmod,
    .pread = ::pread,
    .pwrite = ::pwrite,
    .fsync = ::fsync,
    .fallocate = Fallocate,
    .ftruncate = ::ftruncate,
    .flock = ::flock,
    .linkat = ::linkat,
    .renameat = ::renameat,
    .unlinkat = ::unlinkat,
    .getrlimit = ::getrlimit,
    .geteuid = ::geteuid,
    .pause = Pause,
};

namespace {

ReportCalls& os = reportCalls;

constexpr std::size_t NameCapacity = 256;
constexpr std::size_t PathCapacity = 1024;
constexpr int MaxLinks = 40;  // as the system follows at most

// The report file's state (report_way.h has its states): what the file holds
// from OpenReportFile to ReleaseReportFile.
struct ReportFile {
  char targetName[NameCapacity];              // the report's file in its folder
  char temporaryName[TemporaryNameCapacity];  // ".<report>.XXXXXX"
  ReportFileWay way = ReportFileWay::None;
  ReportFacts facts;
  int folderFd = -1;                          // the folder of the report's file (O_PATH)
  int temporaryFd = -1;                       // the new file (replaced way)
  int writeFd = -1;                           // where a replaced report's bytes go: the new file, or the test target
  off_t writtenLength = 0;                    // the bytes of the new file so far
  int reportFd = -1;                          // the old report, open for writing (either way; none when there was none)
  struct stat opened {};                      // the old report as opened
  bool temporaryUnnamed = false;              // the new file has no name (yet)
  bool linksByEmptyPath = false;              // the unnamed file is named by its descriptor (else through /proc)
  volatile sig_atomic_t temporaryExists = 0;  // temporaryName names the new file in folderFd
  bool cleanupRegistered = false;
  const char* writeTarget = nullptr;
  bool namedTemporaryForTest = false;
  unsigned temporaryNameSerial = 0;
  int creationError = 0;  // why the folder refused the new file
  std::size_t heldLength = 0;
} state;

// The bytes of a report written in place, held until the commit: room for the
// longest report there is, so the report is never emptied before the commit.
// The room is touched only as far as it is used, and only on the in-place way.
constexpr std::size_t HeldCapacity = LongestReportBytes;
char held[HeldCapacity];

// Async-signal-safe: runs at every end of the run, a signal included.
void RemoveTemporaryFile() {
  if (state.temporaryExists != 0) {
    state.temporaryExists = 0;
    os.unlinkat(state.folderFd, state.temporaryName, 0);
  }
}

bool FolderRemoved() {
  struct stat folder {};
  return state.folderFd >= 0 && os.fstat(state.folderFd, &folder) == 0 && folder.st_nlink == 0;
}

// Every fault names the report (and where a link leads), never the new
// file's own temporary name.
[[noreturn]] void Fault(std::string_view action, unsigned long error) {
  ReportFault(action, {.code = error, .folderRemoved = FolderRemoved()});
}

void Copy(char* to, std::size_t capacity, std::string_view from) {
  if (from.size() >= capacity) RunTimeFault(FaultRangeCheck, "nome della relazione troppo lungo");
  std::memcpy(to, from.data(), from.size());
  to[from.size()] = '\0';
}

void CloseQuietly(int* fd) {
  if (*fd >= 0) os.close(*fd);
  *fd = -1;
}

void WriteAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = os.pwrite(fd, bytes, count, state.writtenLength);
    if (written < 0) {
      if (errno == EINTR) continue;
      Fault("scrittura della nuova", errno);
    }
    bytes += written;
    state.writtenLength += written;
    count -= static_cast<std::size_t>(written);
  }
}

// A file system that cannot sync says EINVAL: nothing more can be done there.
void SyncFile(int fd) {
  if (os.fsync(fd) != 0 && errno != EINVAL) Fault("scrittura della nuova", errno);
}

// The folder itself, opened for reading (its flags, its sync, its entries).
int OpenFolderForReading() {
  return os.openat(state.folderFd, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC, 0);
}

// Makes a renamed name durable too; a folder that cannot sync is no fault.
void SyncFolder() {
  const int folder = OpenFolderForReading();
  if (folder >= 0) {
    os.fsync(folder);
    os.close(folder);
  }
}

// --- The facts -------------------------------------------------------------

// A folder that lets no name go (append-only) or takes none at all
// (immutable): a temporary file there could never be removed, nor renamed
// over the report.
bool FolderLetsNoNameGo() {
#if defined(__linux__) && defined(FS_IOC_GETFLAGS)
  const int folder = OpenFolderForReading();
  if (folder < 0) return false;
  int flags = 0;  // the kernel reads and writes an int, whatever the request's type says
  const bool refuses =
      os.ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
  os.close(folder);
  return refuses;
#else
  return false;
#endif
}

// The report is a mount point of its own (a single file mounted into the
// folder, as container volumes are): no rename can replace it.
bool IsMountPoint(const struct stat& folder, const struct stat& report) {
  if (folder.st_dev != report.st_dev) return true;
#if defined(__linux__) && defined(STATX_ATTR_MOUNT_ROOT)
  // A file mounted from the folder's own file system has the folder's device.
  struct statx found {};
  if (::statx(state.reportFd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &found) == 0 &&
      (found.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (found.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
    return true;
  }
#endif
  return false;
}

// The extended attributes of the report: the user's own tags ("user.") and
// its access list are copied onto the new file. The attributes of the
// "security." and "trusted." namespaces are the system's own (a security
// module's label, an integrity hash): a new file in the folder gets them from
// the system's policy, so they are left as they are. Any other kind would be
// lost by a new file.
enum class AttributeKind { Copied, Ignored, Lost };
AttributeKind KindOfAttribute(std::string_view name) {
  if (name.rfind("security.", 0) == 0 || name.rfind("trusted.", 0) == 0) return AttributeKind::Ignored;
  if (name.rfind("user.", 0) == 0 || name == "system.posix_acl_access") return AttributeKind::Copied;
  return AttributeKind::Lost;
}

constexpr std::size_t AttributeNamesCapacity = 4096;
char attributeNames[AttributeNamesCapacity];
ssize_t attributeNamesLength = 0;

// Whether the report carries something no new file can be given: an
// attribute of a kind that is not copied, or more names than the room.
bool CarriesWhatANewFileCannot() {
#if defined(__linux__)
  attributeNamesLength = os.flistxattr(state.reportFd, attributeNames, sizeof attributeNames);
  if (attributeNamesLength < 0) {
    const bool tooMany = errno == ERANGE;
    attributeNamesLength = 0;
    return tooMany;
  }
  for (ssize_t at = 0; at < attributeNamesLength;) {
    const std::string_view name(attributeNames + at);
    if (KindOfAttribute(name) == AttributeKind::Lost) return true;
    at += static_cast<ssize_t>(name.size()) + 1;
  }
#endif
  return false;
}

// The file flags a user may set that a new file must carry: no dump and no
// access time; no copy-on-write and compression, which take effect only on a
// file without a byte yet (the new file is still empty).
#if defined(__linux__) && defined(FS_IOC_GETFLAGS)
constexpr int CopiedFlags = FS_NODUMP_FL | FS_NOATIME_FL | FS_NOCOW_FL | FS_COMPR_FL;
#endif

// Copies the old report's flags and attributes onto the new file, before its
// owner and mode are set (a file of mode 0400 refuses "user." attributes to
// its owner). false when the system refuses one.
bool CopyFlagsAndAttributes() {
#if defined(__linux__)
#if defined(FS_IOC_GETFLAGS)
  int oldFlags = 0;
  if (os.ioctl(state.reportFd, FS_IOC_GETFLAGS, &oldFlags) == 0 && (oldFlags & CopiedFlags) != 0) {
    int newFlags = 0;
    if (os.ioctl(state.temporaryFd, FS_IOC_GETFLAGS, &newFlags) != 0) return false;
    newFlags |= oldFlags & CopiedFlags;
    if (os.ioctl(state.temporaryFd, FS_IOC_SETFLAGS, &newFlags) != 0) return false;
  }
#endif
  static char value[65536];
  for (ssize_t at = 0; at < attributeNamesLength;) {
    const char* name = attributeNames + at;
    at += static_cast<ssize_t>(std::strlen(name)) + 1;
    if (KindOfAttribute(name) != AttributeKind::Copied) continue;
    const ssize_t length = os.fgetxattr(state.reportFd, name, value, sizeof value);
    if (length < 0 || os.fsetxattr(state.temporaryFd, name, value, static_cast<std::size_t>(length), 0) != 0)
      return false;
  }
#endif
  return true;
}

// After the owner and the mode: the access list came through as it was (a
// change of mode rewrites its mask from the group bits).
bool AccessListAsOnTheOldReport() {
#if defined(__linux__)
  static char before[4096];
  static char after[4096];
  const ssize_t had = os.fgetxattr(state.reportFd, "system.posix_acl_access", before, sizeof before);
  const ssize_t has = os.fgetxattr(state.temporaryFd, "system.posix_acl_access", after, sizeof after);
  if (had < 0 && has < 0) return true;
  return had == has && std::memcmp(before, after, static_cast<std::size_t>(had)) == 0;
#else
  return true;
#endif
}

// Moves folderFd into the folder part of a link's target (relative to the
// link's own folder) and leaves the last part in targetName; shownPath
// follows. False when that folder does not exist (a dangling link).
bool StepIntoLinkTarget(const char* target) {
  const char* slash = std::strrchr(target, '/');
  const std::string_view base = slash != nullptr ? std::string_view(slash + 1) : std::string_view(target);
  if (base.empty() || base == "." || base == "..") NotRegularFault();  // a link to a folder
  ShowLinkTarget(target);
  if (slash != nullptr) {
    char folder[PATH_MAX];
    const std::size_t length = slash == target ? 1 : static_cast<std::size_t>(slash - target);
    std::memcpy(folder, target, length);
    folder[length] = '\0';
    const int next = os.openat(state.folderFd, folder, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (next < 0) {
      if (errno == ENOENT) return false;
      Fault("accesso a", errno);
    }
    os.close(state.folderFd);
    state.folderFd = next;
  }
  if (base.size() >= sizeof state.targetName) Fault("accesso a", ENAMETOOLONG);
  Copy(state.targetName, sizeof state.targetName, base);
  return true;
}

// Follows the report's name through its symbolic links, at most MaxLinks of
// them, to what stands at their end: found and true when something does;
// false when nothing stands under the name (*dangling when a link leads
// there). A link that another user made is followed only to that user's own
// file.
bool FindReportFile(struct stat* found, bool* dangling) {
  *dangling = false;
  bool linked = false;
  bool foreignLink = false;
  bool foreignOwnersDiffer = false;
  uid_t foreignOwner = 0;
  for (int links = 0;; ++links) {
    if (os.fstatat(state.folderFd, state.targetName, found, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) Fault("accesso a", errno);
      *dangling = linked;
      return false;
    }
    if (!S_ISLNK(found->st_mode)) break;
    if (links == MaxLinks) Fault("accesso a", ELOOP);
    if (found->st_uid != os.geteuid()) {
      foreignOwnersDiffer = foreignOwnersDiffer || (foreignLink && foreignOwner != found->st_uid);
      foreignLink = true;
      foreignOwner = found->st_uid;
    }
    char target[PATH_MAX];
    const ssize_t length = os.readlinkat(state.folderFd, state.targetName, target, sizeof target - 1);
    if (length < 0) Fault("accesso a", errno);
    target[length] = '\0';
    linked = true;
    if (!StepIntoLinkTarget(target)) {
      *dangling = true;
      return false;
    }
  }
  // One planted in a folder leads nowhere else (root's files, say), as the
  // system answers such a link in a shared folder.
  if (foreignLink && (foreignOwnersDiffer || found->st_uid != foreignOwner)) Fault("apertura di", EACCES);
  return true;
}

// Opens the old report that stands at the end of the links, for writing.
// An existing report must take writing, whichever the way: one that does not
// was made so on purpose. The open never blocks, never truncates, and follows
// no link; the file opened must be the one found.
// False when the name was given to another regular file in between (another
// run's report put in place at that moment): it is looked at again.
bool OpenOldReport(const struct stat& found) {
  if (!S_ISREG(found.st_mode)) NotRegularFault();
  state.reportFd =
      os.openat(state.folderFd, state.targetName, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0);
  if (state.reportFd < 0) Fault("apertura di", errno);
  if (os.fstat(state.reportFd, &state.opened) != 0 || !S_ISREG(state.opened.st_mode)) NotRegularFault();
  if (state.opened.st_dev == found.st_dev && state.opened.st_ino == found.st_ino) return true;
  CloseQuietly(&state.reportFd);
  return false;
}

// The facts of the report's file and its folder.
void GatherFacts(bool exists, bool dangling) {
  state.facts = ReportFacts{};
  state.facts.exists = exists;
  state.facts.danglingLink = dangling;
  state.facts.folderLetsNamesGo = !FolderLetsNoNameGo();
#if defined(__linux__) && defined(O_TMPFILE)
  state.facts.unnamedFiles = !state.namedTemporaryForTest;
#else
  state.facts.unnamedFiles = false;
#endif
  if (!exists) return;
  struct stat folder {};
  if (os.fstat(state.folderFd, &folder) != 0) Fault("accesso a", errno);
  const uid_t user = os.geteuid();
  state.facts.severalLinks = state.opened.st_nlink > 1;
  state.facts.mountPoint = IsMountPoint(folder, state.opened);
  state.facts.foreignInStickyFolder =
      (folder.st_mode & S_ISVTX) != 0 && user != 0 && state.opened.st_uid != user && folder.st_uid != user;
  state.facts.keepsWhatANewFileCannot = CarriesWhatANewFileCannot();
}

// --- Leftovers of a dead run -------------------------------------------------

// A leftover of a dead run (report_way.h has the rule) is removed, under its
// writer's lock and while its name still stands for the file looked at.
void ClearLeftover(int folder, const char* name) {
  const int fd = os.openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return;
  struct stat found {};
  char start[ReportStartLength];
  LeftoverFacts leftover;
  leftover.unheld = os.fstat(fd, &found) == 0 && S_ISREG(found.st_mode) && found.st_uid == os.geteuid() &&
                    found.st_nlink == 1 && os.flock(fd, LOCK_EX | LOCK_NB) == 0;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  leftover.length = static_cast<unsigned long long>(found.st_size);
  leftover.ageSeconds = now.tv_sec - found.st_mtim.tv_sec;
  const ssize_t got = leftover.unheld ? os.pread(fd, start, sizeof start, 0) : 0;
  leftover.start = std::string_view(start, got > 0 ? static_cast<std::size_t>(got) : 0);
  struct stat named {};
  if (IsLeftoverOfADeadRun(leftover, false) && os.fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_dev == found.st_dev && named.st_ino == found.st_ino) {
    os.unlinkat(folder, name, 0);
  }
  os.close(fd);
}

// Clears what dead runs left in the folder the report is written in. A
// clearing that fails is no fault: the run goes on.
void ClearLeftovers() {
  const int folder = OpenFolderForReading();
  if (folder < 0) return;
  DIR* entries = ::fdopendir(folder);
  if (entries == nullptr) {
    os.close(folder);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    if (IsTemporaryName(entry->d_name)) ClearLeftover(::dirfd(entries), entry->d_name);
  }
  ::closedir(entries);
}

// --- The replaced way's new file -------------------------------------------

enum class Made { Yes, NotHere, Refused };

// Whether the folder refuses the new file (its rights, a read-only system).
bool Refusal(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// The new file without a name, locked before it has one. NotHere where the
// system makes no such file here, or could never name it.
Made CreateUnnamedFile() {
#if defined(__linux__) && defined(O_TMPFILE)
  state.temporaryFd = os.openat(state.folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (state.temporaryFd < 0) {
    const int error = errno;
    // An old kernel opens the folder (EISDIR); a file system without unnamed
    // files says EOPNOTSUPP or EINVAL.
    if (error == EISDIR || error == EOPNOTSUPP || error == EINVAL) return Made::NotHere;
    if (Refusal(error)) {
      state.creationError = error;
      return Made::Refused;
    }
    Fault("creazione della nuova", error);
  }
  os.flock(state.temporaryFd, LOCK_EX | LOCK_NB);
  // Named by its descriptor where the system lets this process (the name "."
  // exists: the link is tried, and refused, without making one), else by its
  // entry in /proc; with neither it could never be named.
  state.linksByEmptyPath = os.linkat(state.temporaryFd, "", state.folderFd, ".", AT_EMPTY_PATH) != 0 && errno == EEXIST;
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", state.temporaryFd);
  if (!state.linksByEmptyPath && ::access(path, F_OK) != 0) {
    CloseQuietly(&state.temporaryFd);
    return Made::NotHere;
  }
  state.temporaryUnnamed = true;
  return Made::Yes;
#else
  return Made::NotHere;
#endif
}

// A fresh temporary name, drawn from the clock, the process and a serial
// number.
void DrawTemporaryName() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  ::MakeTemporaryName(state.temporaryName, (static_cast<unsigned long long>(now.tv_nsec) * 2654435761ULL) ^
                                               static_cast<unsigned long long>(now.tv_sec) ^
                                               (static_cast<unsigned long long>(::getpid()) << 24) ^
                                               (++state.temporaryNameSerial * 40503ULL));
}

// The new file under a temporary name from its creation, then locked.
Made CreateNamedFile() {
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    DrawTemporaryName();
    // No signal from outside is acted on between the creation and the record
    // of the name: the run acts on signals only at its known points.
    state.temporaryFd =
        os.openat(state.folderFd, state.temporaryName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    error = state.temporaryFd < 0 ? errno : 0;
    if (state.temporaryFd >= 0) state.temporaryExists = 1;
  }
  if (state.temporaryFd < 0) {
    if (Refusal(error)) {
      state.creationError = error;
      return Made::Refused;
    }
    Fault("creazione della nuova", error);
  }
  os.flock(state.temporaryFd, LOCK_EX | LOCK_NB);
  return Made::Yes;
}

void DiscardTemporaryFile() {
  CloseQuietly(&state.temporaryFd);
  state.temporaryUnnamed = false;
  RemoveTemporaryFile();
}

// Gives the new file the old report's flags, attributes, owner, group and
// permission bits; false when it cannot carry them all (another user's
// report, a group the process is not in, a file system whose modes are fixed,
// an attribute the file system refuses).
bool KeepsWhatTheOldReportCarries() {
  if (!CopyFlagsAndAttributes()) return false;
  struct stat made {};
  if (os.fstat(state.temporaryFd, &made) != 0) return false;
  if ((made.st_uid != state.opened.st_uid || made.st_gid != state.opened.st_gid) &&
      os.fchown(state.temporaryFd, state.opened.st_uid, state.opened.st_gid) != 0) {
    return false;
  }
  // After the owner: a change of owner clears the set-user and set-group bits.
  const mode_t mode = state.opened.st_mode & 07777;
  if (os.fchmod(state.temporaryFd, mode) != 0 &&
      (os.fstat(state.temporaryFd, &made) != 0 || (made.st_mode & 07777) != mode)) {
    return false;
  }
  return os.fstat(state.temporaryFd, &made) == 0 && (made.st_mode & 07777) == mode && AccessListAsOnTheOldReport();
}

// The new file with what the old report carries, or with a new file's mode
// when there is none.
Made CreateTemporaryFile(ReportWay decided) {
  if (!state.cleanupRegistered) {
    RegisterCleanup(RemoveTemporaryFile);
    state.cleanupRegistered = true;
  }
  const Made made = decided == ReportWay::ReplacedUnnamed ? CreateUnnamedFile() : CreateNamedFile();
  if (made != Made::Yes) return made;
  if (!state.facts.exists) {
    // The mode of a newly created file, as if it had been created by its
    // name; a file system whose modes are fixed keeps its own.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)os.fchmod(state.temporaryFd, 0666 & ~mask);
    return Made::Yes;
  }
  if (!KeepsWhatTheOldReportCarries()) {
    DiscardTemporaryFile();
    return Made::Refused;
  }
  return Made::Yes;
}

// --- The commit --------------------------------------------------------------

// Whether the report's name in its folder still stands for the file opened at
// the start (not removed, not saved over by a rename).
bool StillTheOpenedReport() {
  struct stat now {};
  struct stat named {};
  return os.fstat(state.reportFd, &now) == 0 && now.st_nlink > 0 &&
         os.fstatat(state.folderFd, state.targetName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == state.opened.st_dev && named.st_ino == state.opened.st_ino;
}

// What stands under the name at the commit of a replacement, when it is no
// longer the file opened at the start: nothing (the report removed), or a
// report like the one opened (another run's, finished first; an editor's
// save), which the new report replaces as it would have replaced the old.
// Anything else (a folder, a link, a file with other links or of another
// owner) is left alone.
bool ReplaceableMeanwhile() {
  struct stat named {};
  // A file found without a link was replaced by a rename at that very moment
  // (another run's commit): the name is looked at again.
  for (int look = 0; look < 100; ++look) {
    if (os.fstatat(state.folderFd, state.targetName, &named, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (named.st_nlink != 0) break;
  }
  return S_ISREG(named.st_mode) && named.st_nlink == 1 && named.st_uid == state.opened.st_uid &&
         named.st_gid == state.opened.st_gid;
}

// Links the unnamed file under a name in the folder: 0, or the system's error.
int LinkUnnamedFile(const char* name) {
  if (state.linksByEmptyPath)
    return os.linkat(state.temporaryFd, "", state.folderFd, name, AT_EMPTY_PATH) == 0 ? 0 : errno;
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", state.temporaryFd);
  return os.linkat(AT_FDCWD, path, state.folderFd, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Gives the unnamed file a name. Where there was no report it takes the
// report's name at once (0 and *placed set); otherwise it takes a fresh
// temporary name, to be renamed over the report at once. 0, or the system's
// error.
int NameUnnamedFile(bool* placed) {
  *placed = false;
  if (!state.facts.exists) {
    const int error = LinkUnnamedFile(state.targetName);
    if (error == 0) {
      *placed = true;
      return 0;
    }
    if (error != EEXIST) return error;  // a name there meanwhile (a dangling link): it is replaced
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    DrawTemporaryName();
    const int error = LinkUnnamedFile(state.temporaryName);
    if (error == 0) {
      state.temporaryExists = 1;
      state.temporaryUnnamed = false;
      return 0;
    }
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

// Writes the bytes at an offset: 0, or the system's error.
int WriteAt(const char* bytes, std::size_t count, off_t offset) {
  while (count > 0) {
    const ssize_t written = os.pwrite(state.reportFd, bytes, count, offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes += written;
    offset += written;
    count -= static_cast<std::size_t>(written);
  }
  return 0;
}

// Writes the held bytes over the report and cuts it to their length: 0, or
// the system's error. Room first: before any byte of the old report changes,
// the room beyond its end is reserved where the file system can, and the new
// report's tail is written beyond the old end; a full disk, a quota or a size
// limit there puts the old length back and leaves the old report as it was.
// Overwriting the old bytes then needs no new room on a file system that
// overwrites in place (on a copy-on-write one it does).
int RewriteWithHeldBytes() {
  struct stat now {};
  if (os.fstat(state.reportFd, &now) != 0) return errno;
  const off_t oldLength = now.st_size;
  const off_t newLength = static_cast<off_t>(state.heldLength);
  if (newLength > oldLength) {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
    int reserved;
    do reserved = os.fallocate(state.reportFd, FALLOC_FL_KEEP_SIZE, oldLength, newLength - oldLength);
    while (reserved != 0 && errno == EINTR);
    if (reserved != 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG || errno == EIO)) return errno;
      // Any other answer (a file system that cannot reserve room): the tail tells.
#endif
    const int error = WriteAt(held + oldLength, static_cast<std::size_t>(newLength - oldLength), oldLength);
    if (error != 0) {
      const int restored = os.ftruncate(state.reportFd, oldLength);
      static_cast<void>(restored);  // nothing more can be done when even that fails
      return error;
    }
  }
  const std::size_t head = static_cast<std::size_t>(newLength < oldLength ? newLength : oldLength);
  if (const int error = WriteAt(held, head, 0); error != 0) return error;
  if (newLength < oldLength && os.ftruncate(state.reportFd, newLength) != 0) return errno;
  state.heldLength = 0;
  return 0;
}

// One writer at a time: the writer's lock on the report, waited for a little
// (another run's commit is short); still held, another run is writing it.
void LockForWriting() {
  constexpr int Attempts = 30;  // a second and a half
  for (int attempt = 0;; ++attempt) {
    if (os.flock(state.reportFd, LOCK_EX | LOCK_NB) == 0) return;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return;  // a file system without locks: nothing to wait for
    if (attempt == Attempts) {
      Fault("scrittura di", LockedElsewhere);
    }
    os.pause();
  }
}

// The whole change of the report lies between two known points of the run,
// so that no signal leaves it emptied or half written. Where there was no
// report (a folder that lets no name go), it is created here.
void CommitInPlace() {
  if (state.reportFd < 0) {
    state.reportFd = os.openat(state.folderFd, state.targetName,
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (state.reportFd < 0) Fault("creazione di", errno);
    if (os.fstat(state.reportFd, &state.opened) != 0) Fault("creazione di", errno);
  }
  LockForWriting();
  // The report opened at the start was removed meanwhile, or replaced by a
  // rename (as an editor saves a file), also where the old file keeps another
  // name: the held bytes would go into a file that nobody sees under the
  // name, and what now stands under it is someone else's. The last check
  // before the write.
  if (!StillTheOpenedReport()) {
    Fault("scrittura di", ReplacedMeanwhile);
  }
  int error = RewriteWithHeldBytes();
  if (error == 0 && os.fsync(state.reportFd) != 0 && errno != EINVAL) error = errno;
  if (error == 0) {
    const int closing = state.reportFd;
    state.reportFd = -1;
    if (os.close(closing) != 0) error = errno;
  }
  if (error == 0) state.way = ReportFileWay::None;
  if (error != 0) Fault("scrittura di", error);
}

// A replacement the system refuses only now: the new file's bytes are read
// back and written over the report in place, and the new file goes.
void FinishInPlace() {
  struct stat made {};
  if (os.fstat(state.temporaryFd, &made) != 0) Fault("lettura della nuova", errno);
  if (static_cast<unsigned long long>(made.st_size) > HeldCapacity) {
    RunTimeFault(FaultRangeCheck, "relazione piu' lunga dello spazio riservato");
  }
  std::size_t length = 0;
  const std::size_t size = static_cast<std::size_t>(made.st_size);
  while (length < size) {
    const ssize_t got = os.pread(state.temporaryFd, held + length, size - length, static_cast<off_t>(length));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fault("lettura della nuova", errno);
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  state.heldLength = length;
  state.way = ReportFileWay::WrittenInPlace;
  CommitInPlace();
  DiscardTemporaryFile();
}

// A refusal that writing in place gets round: the report is busy as a mount
// point, the folder lets no name go, the name is on another file system or on
// one that takes no change.
bool InPlaceGetsRound(int error) { return error == EBUSY || error == EPERM || error == EXDEV || error == EROFS; }

// The mechanics answered "refused" at the commit: decided again, the way is
// in place where the old report is there to write into.
bool DecidedInPlaceAfterRefusal() {
  state.facts.replacementRefused = true;
  return DecideReportWay(state.facts) == ReportWay::WrittenInPlace && state.reportFd >= 0;
}

void CommitReplaced() {
  if (state.writeFd != state.temporaryFd) {
    const int closing = state.writeFd;
    state.writeFd = -1;
    if (os.close(closing) != 0) Fault("scrittura della nuova", errno);
  }
  state.writeFd = -1;
  SyncFile(state.temporaryFd);
  // A folder made append-only since the open: a name given there would stay.
  if (state.facts.exists && FolderLetsNoNameGo()) {
    state.facts.folderLetsNamesGo = false;
    if (DecideReportWay(state.facts) == ReportWay::WrittenInPlace) {
      FinishInPlace();
      return;
    }
  }
  // The report's name given meanwhile to something the new report must not
  // replace: it stays.
  const bool replacedMeanwhile = state.facts.exists && !StillTheOpenedReport() && !ReplaceableMeanwhile();
  bool placed = false;
  int error = 0;
  if (!replacedMeanwhile) {
    error = state.temporaryUnnamed ? NameUnnamedFile(&placed) : 0;
    if (error == 0 && !placed) {
      error = os.renameat(state.folderFd, state.temporaryName, state.folderFd, state.targetName) == 0 ? 0 : errno;
    }
    if (error == 0) {
      state.temporaryExists = 0;
      state.way = ReportFileWay::None;
    }
  }
  if (replacedMeanwhile) Fault("sostituzione di", ReplacedMeanwhile);
  if (error != 0) {
    if (InPlaceGetsRound(error) && DecidedInPlaceAfterRefusal()) {
      FinishInPlace();
      return;
    }
    // A failed rename leaves the temporary file to the fault's cleanups.
    Fault("sostituzione di", error);
  }
  // The bytes are on disk (the sync above): closing tells nothing more.
  CloseQuietly(&state.temporaryFd);
  state.temporaryUnnamed = false;
  CloseQuietly(&state.reportFd);
  SyncFolder();
}

// Carries out the way decided, and decides again when the mechanics refuse.
void TakeTheWay() {
  state.creationError = 0;
  for (;;) {
    const ReportWay decided = DecideReportWay(state.facts);
    switch (decided) {
      case ReportWay::Impossible:
        if (state.facts.danglingLink) Fault("sostituzione di", EPERM);
        Fault("creazione della nuova", state.creationError != 0 ? state.creationError : EPERM);
      case ReportWay::WrittenInPlace:
        // No report, in a folder that lets no name go: it is created at the
        // commit, and a folder that takes no new file faults now.
        if (!state.facts.exists && ::faccessat(state.folderFd, ".", W_OK | X_OK, AT_EACCESS) != 0)
          Fault("creazione di", errno);
        state.way = ReportFileWay::WrittenInPlace;
        return;
      case ReportWay::ReplacedUnnamed:
      case ReportWay::ReplacedNamed:
        switch (CreateTemporaryFile(decided)) {
          case Made::Yes:
            state.way = ReportFileWay::Replaced;
            return;
          case Made::NotHere:
            state.facts.unnamedFiles = false;
            break;
          case Made::Refused:
            state.facts.replacementRefused = true;
            break;
        }
        break;
    }
  }
}

}  // namespace

void OpenReportFile(std::string_view name) {
  ReleaseReportFile();
  if (name.size() + 8 >= NameCapacity) RunTimeFault(FaultRangeCheck, "nome della relazione troppo lungo");
  StartReportNames(name);
  Copy(state.targetName, sizeof state.targetName, name);

  state.folderFd = os.openat(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (state.folderFd < 0) Fault("accesso a", errno);
  struct stat found {};
  bool dangling = false;
  bool exists = false;
  for (int look = 0;; ++look) {
    exists = FindReportFile(&found, &dangling);
    if (!exists || OpenOldReport(found)) break;
    if (look == 100) NotRegularFault();
    // Looked at again from the report's own name.
    CloseQuietly(&state.folderFd);
    state.folderFd = os.openat(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (state.folderFd < 0) Fault("accesso a", errno);
    Copy(state.targetName, sizeof state.targetName, name);
    ForgetLinkTargets();
  }
  if (dangling) {
    // A dangling link is replaced by a regular file under the report's own
    // name; nothing is created where it points.
    os.close(state.folderFd);
    state.folderFd = os.openat(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (state.folderFd < 0) Fault("accesso a", errno);
    Copy(state.targetName, sizeof state.targetName, name);
    ForgetLinkTargets();
  }
  GatherFacts(exists, dangling);
  ClearLeftovers();
  state.heldLength = 0;
  TakeTheWay();
  if (state.way != ReportFileWay::Replaced) return;
  state.writeFd = state.temporaryFd;
  if (state.writeTarget != nullptr) {
    state.writeFd = os.openat(AT_FDCWD, state.writeTarget, O_WRONLY | O_CLOEXEC, 0);
    if (state.writeFd < 0) Fault("apertura di", errno);
  }
}

void WriteReportFile(const char* bytes, std::size_t count) {
  if (state.way == ReportFileWay::Replaced) {
    WriteAll(state.writeFd, bytes, count);
    return;
  }
  if (state.way != ReportFileWay::WrittenInPlace) return;
  // The room holds the longest report the layout makes: more is a fault of
  // the program, and the old report stays as it was.
  if (count > HeldCapacity - state.heldLength)
    RunTimeFault(FaultRangeCheck, "relazione piu' lunga dello spazio riservato");
  if (count == 0) return;
  std::memcpy(held + state.heldLength, bytes, count);
  state.heldLength += count;
}

void CommitReportFile() {
  if (state.way == ReportFileWay::Replaced) CommitReplaced();
  if (state.way == ReportFileWay::WrittenInPlace) CommitInPlace();
}

void ReleaseReportFile() {
  if (state.writeFd >= 0 && state.writeFd != state.temporaryFd) os.close(state.writeFd);
  state.writeFd = -1;
  DiscardTemporaryFile();
  CloseQuietly(&state.reportFd);
  CloseQuietly(&state.folderFd);
  state.heldLength = 0;
  state.writtenLength = 0;
  state.way = ReportFileWay::None;
}

ReportFileWay ReportFileWayForTest() { return state.way; }

std::string_view ReportTemporaryName() {
  return state.temporaryExists != 0 ? std::string_view(state.temporaryName) : std::string_view();
}

void SetReportWriteTargetForTest(const char* path) { state.writeTarget = path; }

void SetNamedTemporaryFileForTest(bool named) { state.namedTemporaryForTest = named; }
