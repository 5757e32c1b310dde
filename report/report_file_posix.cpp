#include <dirent.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/shutdown.h"
#include "report/report_file.h"
#include "report/report_file_posix_testing.h"
#include "report/report_file_testing.h"
#include "report/report_way.h"

// The report file on Linux (report_way.h has its states and rules). The facts
// are gathered through descriptors of the report's file and its folder, opened
// once; the way is carried out in that folder, through its descriptor, never
// by resolving the path again. The replaced way's new file has no name
// (O_TMPFILE) until the commit links it under a temporary name and renames it
// over the report at once (or links it under the report's name, where there
// is none); where the system makes no such file, it is named from its start.
// Either takes the writer's lock (flock) before it has a name, so that a later
// run knows a dead run's leftover from a living run's file.

namespace {

int OpenAt(int folder, const char* name, int flags, mode_t mode) { return ::openat(folder, name, flags, mode); }
int Ioctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }
int Fallocate(int fd, int mode, off_t offset, off_t length) { return ::fallocate(fd, mode, offset, length); }
void Pause() {
  constexpr timespec Moment{0, 50L * 1000 * 1000};
  ::nanosleep(&Moment, nullptr);
}

ReportCalls& os = reportCalls;

// The report file's state.
struct ReportFile {
  bool writing = false;            // Writing: open, not yet committed
  ReportFacts facts;               // Writing: as gathered at the open
  ReportDecision decision;         // Writing: taken once, at the open
  int folder = -1;                 // Writing: the folder of the report's file (O_PATH)
  int report = -1;                 // Writing: the old report, open for writing (none where there was none)
  struct stat opened {};           // the old report as opened
  int newFile = -1;                // Writing: the replaced way's new file (or a staged file to clone)
  off_t written = 0;               // the new file's bytes so far
  bool unnamed = false;            // newFile has no name (yet)
  bool linksByEmptyPath = false;   // the unnamed file is named by its descriptor (else through /proc)
  char procPath[40];               // the unnamed file's entry in /proc
  unsigned long newFileError = 0;  // why the folder refused the new file
  char target[NAME_MAX + 1];       // the name of the report's file in its folder
  char temporary[TemporaryNameCapacity];
  volatile std::sig_atomic_t named = 0;  // temporary names newFile in folder: the cleanups remove it
  unsigned serial = 0;                   // of the temporary names drawn
  char attributes[4096];                 // the old report's extended attributes' names
  ssize_t attributesLength = 0;
} state;

// Async-signal-safe: runs at every end of the run, a signal included.
void RemoveTemporaryFile() {
  if (state.named != 0) os.unlinkat(state.folder, state.temporary, 0);
  state.named = 0;
}

// Every fault names the report (and where a link leads), never the new file's
// own temporary name.
[[noreturn]] void Fault(std::string_view action, unsigned long error) {
  struct stat folder {};
  const bool removed = state.folder >= 0 && os.fstat(state.folder, &folder) == 0 && folder.st_nlink == 0;
  ReportFault(action, {.code = error, .folderRemoved = removed});
}

void Close(int* fd) {
  if (*fd >= 0) os.close(*fd);
  *fd = -1;
}

// The folder itself, opened for reading (its flags, its sync, its entries).
int OpenFolderForReading() { return os.openat(state.folder, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC, 0); }
int OpenUnnamedFile() { return os.openat(state.folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); }

FileIdentity IdentityOf(const struct stat& file) { return {true, file.st_dev, file.st_ino}; }

// --- The facts ---------------------------------------------------------------

// A folder that lets no name go (append-only) or takes none at all
// (immutable): a temporary name there could never be removed, nor renamed over
// the report.
bool FolderLetsNoNameGo() {
  int folder = OpenFolderForReading();
  int flags = 0;  // the kernel reads and writes an int, whatever the request's type says
  const bool refuses =
      folder >= 0 && os.ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
  Close(&folder);
  return refuses;
}

// The extended attributes of the report: the user's own tags ("user.") and its
// access list are copied onto the new file; those of the "security." and
// "trusted." namespaces are the system's own (a new file gets them from the
// system's policy) and are left as they are. Any other kind would be lost.
bool Copied(std::string_view name) { return name.starts_with("user.") || name == "system.posix_acl_access"; }
bool Lost(std::string_view name) {
  return !Copied(name) && !name.starts_with("security.") && !name.starts_with("trusted.");
}

// Whether the report carries an attribute no new file is given, or more names
// than the room.
bool CarriesWhatANewFileCannot() {
  state.attributesLength = os.flistxattr(state.report, state.attributes, sizeof state.attributes);
  if (state.attributesLength < 0) return state.attributesLength = 0, errno == ERANGE;
  for (ssize_t at = 0; at < state.attributesLength;
       at += static_cast<ssize_t>(std::strlen(state.attributes + at)) + 1) {
    if (Lost(state.attributes + at)) return true;
  }
  return false;
}

// Whether the system links only files one may write (fs.protected_hardlinks):
// then nobody made a link to a file the user may write but they could not.
bool HardLinksProtected() {
  int fd = os.openat(AT_FDCWD, "/proc/sys/fs/protected_hardlinks", O_RDONLY | O_CLOEXEC, 0);
  char value = '0';
  const bool protectedLinks = fd >= 0 && os.pread(fd, &value, 1, 0) == 1 && value == '1';
  Close(&fd);
  return protectedLinks;
}

// Whether the folder clones a file's blocks into another (tried on two new
// files without a name).
bool Clones() {
  int from = OpenUnnamedFile(), into = OpenUnnamedFile();
  const bool clones = from >= 0 && into >= 0 && os.ioctl(into, FICLONE, reinterpret_cast<void*>(long{from})) == 0;
  Close(&from);
  Close(&into);
  return clones;
}

void GatherFacts(bool exists, bool dangling) {
  ReportFacts& facts =
      state.facts = {.exists = exists, .danglingLink = dangling, .folderLetsNamesGo = !FolderLetsNoNameGo()};
  if (!exists) return;
  struct stat folder {};
  struct statfs system {};
  if (os.fstat(state.folder, &folder) != 0 || os.fstatfs(state.report, &system) != 0) Fault("accesso a", errno);
  const uid_t user = os.geteuid();
  facts.severalLinks = state.opened.st_nlink > 1;
  // A folder of the user's that nobody else may write (an access list's
  // entries write only as far as its mask, which the group bits show).
  facts.linksGuarded = (folder.st_uid == user && (folder.st_mode & 022) == 0) || HardLinksProtected();
  facts.foreignInStickyFolder =
      (folder.st_mode & S_ISVTX) != 0 && user != 0 && state.opened.st_uid != user && folder.st_uid != user;
  facts.keepsWhatANewFileCannot = CarriesWhatANewFileCannot();
  // Btrfs, ZFS and bcachefs write every overwritten block anew.
  const auto type = static_cast<unsigned long>(system.f_type) & 0xFFFFFFFFUL;
  facts.overwriteTakesRoom = type == 0x9123683EUL || type == 0x2FC12FC1UL || type == 0xCA451A4EUL;
  facts.clones = facts.overwriteTakesRoom && Clones();
}

// Looks the report's name up from the working folder.
void StartAtTheReportsName(std::string_view name) {
  Close(&state.folder);
  state.folder = os.openat(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (state.folder < 0) Fault("accesso a", errno);
  std::memcpy(state.target, name.data(), name.size() + 1);  // the name given is ended by a zero, of ReportName
  ForgetLinkTargets();
}

// Follows the report's name through its symbolic links, at most MaxLinks of
// them, to what stands at their end, moving the folder into each target's own
// (relative to the link's folder): found and true when something stands
// there; false when nothing does (*dangling when a link leads there). A link
// that another user made is followed only to that user's own file.
bool FindReportFile(struct stat* found, bool* dangling) {
  constexpr int MaxLinks = 40;  // as the system follows at most
  constexpr uid_t NoOwner = static_cast<uid_t>(-1);
  uid_t foreignOwner = NoOwner;  // of the links another user made
  bool foreignOwnersDiffer = false;
  for (int links = 0;; ++links) {
    if (os.fstatat(state.folder, state.target, found, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) Fault("accesso a", errno);
      return *dangling = links > 0, false;
    }
    if (!S_ISLNK(found->st_mode)) break;
    if (links == MaxLinks) Fault("accesso a", ELOOP);
    if (found->st_uid != os.geteuid()) {
      foreignOwnersDiffer = foreignOwnersDiffer || (foreignOwner != NoOwner && foreignOwner != found->st_uid);
      foreignOwner = found->st_uid;
    }
    char target[PATH_MAX];
    const ssize_t length = os.readlinkat(state.folder, state.target, target, sizeof target - 1);
    if (length < 0) Fault("accesso a", errno);
    target[length] = '\0';
    char* slash = std::strrchr(target, '/');
    const std::string_view base = slash != nullptr ? slash + 1 : target;
    if (base.empty() || base == "." || base == "..") NotRegularFault();  // a link to a folder
    ShowLinkTarget(target);
    if (base.size() >= sizeof state.target) Fault("accesso a", ENAMETOOLONG);
    std::memcpy(state.target, base.data(), base.size() + 1);
    if (slash != nullptr) {
      slash[slash == target ? 1 : 0] = '\0';  // the folder part ("/" for a file at the root)
      const int next = os.openat(state.folder, target, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
      if (next < 0 && errno != ENOENT) Fault("accesso a", errno);
      if (next < 0) return *dangling = true, false;
      Close(&state.folder);
      state.folder = next;
    }
  }
  // One planted in a folder leads nowhere else (root's files, say), as the
  // system answers such a link in a shared folder.
  if (foreignOwner != NoOwner && (foreignOwnersDiffer || found->st_uid != foreignOwner)) Fault("apertura di", EACCES);
  return true;
}

// Opens the old report found at the end of the links, for writing: an
// existing report must take writing, whichever the way (one that does not was
// made so on purpose). The open never blocks, never truncates, and follows no
// link. False when the name was given to another file in between (another
// run's report put in place at that moment): it is looked at again.
bool OpenOldReport(const struct stat& found) {
  if (!S_ISREG(found.st_mode)) NotRegularFault();
  state.report = os.openat(state.folder, state.target, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0);
  if (state.report < 0) Fault("apertura di", errno);
  if (os.fstat(state.report, &state.opened) != 0 || !S_ISREG(state.opened.st_mode)) NotRegularFault();
  if (IdentityOf(state.opened) == IdentityOf(found)) return true;
  Close(&state.report);
  return false;
}

// --- Leftovers of a dead run -------------------------------------------------

// A leftover of a dead run (report_way.h has the rule) is removed, under its
// writer's lock and while its name still stands for the file looked at.
void ClearLeftover(int folder, const char* name) {
  int fd = os.openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  struct stat found {};
  struct stat named {};
  char start[ReportStartLength];
  LeftoverFacts leftover;
  leftover.unheld = fd >= 0 && os.fstat(fd, &found) == 0 && S_ISREG(found.st_mode) && found.st_uid == os.geteuid() &&
                    found.st_nlink == 1 && os.flock(fd, LOCK_EX | LOCK_NB) == 0;
  leftover.length = static_cast<unsigned long long>(found.st_size);
  leftover.ageSeconds = std::time(nullptr) - found.st_mtim.tv_sec;
  const ssize_t got = leftover.unheld ? os.pread(fd, start, sizeof start, 0) : 0;
  leftover.start = std::string_view(start, got > 0 ? static_cast<std::size_t>(got) : 0);
  if (IsLeftoverOfADeadRun(leftover, false) && os.fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      IdentityOf(named) == IdentityOf(found)) {
    os.unlinkat(folder, name, 0);
  }
  Close(&fd);
}

// Clears what dead runs left in the folder the new file is made in. A clearing
// that fails is no fault: the run goes on.
void ClearLeftovers() {
  int folder = OpenFolderForReading();
  DIR* entries = folder >= 0 ? ::fdopendir(folder) : nullptr;
  if (entries == nullptr) return Close(&folder);
  while (const dirent* entry = ::readdir(entries)) {
    if (IsTemporaryName(entry->d_name)) ClearLeftover(folder, entry->d_name);
  }
  ::closedir(entries);
}

// --- The new file --------------------------------------------------------------

// A fresh temporary name: the clock, the process and a serial number.
void DrawTemporaryName() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const auto seed = static_cast<unsigned long long>(now.tv_nsec) ^ (static_cast<unsigned long long>(::getpid()) << 30);
  MakeTemporaryName(state.temporary, seed + ++state.serial * 2654435761ULL);
}

void DiscardNewFile() {
  Close(&state.newFile);
  RemoveTemporaryFile();
  state.unnamed = false;
}

// The new file without a name, locked before it has one: 0, EOPNOTSUPP where
// the system makes no such file here (an old kernel opens the folder, a file
// system without them says EINVAL) or could never name it, or the refusal.
int MakeUnnamedFile() {
  state.newFile = OpenUnnamedFile();
  if (state.newFile < 0) return errno == EISDIR || errno == EINVAL ? EOPNOTSUPP : errno;
  os.flock(state.newFile, LOCK_EX | LOCK_NB);
  // Named by its descriptor where the system lets this process (the name "."
  // exists: the link is tried, and refused, without making one), else by its
  // entry in /proc.
  state.linksByEmptyPath = os.linkat(state.newFile, "", state.folder, ".", AT_EMPTY_PATH) != 0 && errno == EEXIST;
  std::snprintf(state.procPath, sizeof state.procPath, "/proc/self/fd/%d", state.newFile);
  struct stat proc {};
  if (!state.linksByEmptyPath && os.fstatat(AT_FDCWD, state.procPath, &proc, 0) != 0)
    return Close(&state.newFile), EOPNOTSUPP;
  state.unnamed = true;
  return 0;
}

// The new file under a fresh temporary name from its creation, then locked:
// 0, or the refusal. No signal from outside is acted on between the creation
// and the record of the name: the run acts on signals only at its known points.
int MakeNamedFile() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    DrawTemporaryName();
    state.newFile = os.openat(state.folder, state.temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    state.named = state.newFile >= 0 ? 1 : 0;
    if (state.newFile >= 0) return os.flock(state.newFile, LOCK_EX | LOCK_NB), 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// The file flags a user may set that a new file must carry (no dump, no access
// time; no copy-on-write and compression, which take effect only on a file
// without a byte yet).
bool CopyFlags() {
  constexpr int CopiedFlags = FS_NODUMP_FL | FS_NOATIME_FL | FS_NOCOW_FL | FS_COMPR_FL;
  int oldFlags = 0, newFlags = 0;
  if (os.ioctl(state.report, FS_IOC_GETFLAGS, &oldFlags) != 0 || (oldFlags & CopiedFlags) == 0) return true;
  if (os.ioctl(state.newFile, FS_IOC_GETFLAGS, &newFlags) != 0) return false;
  newFlags |= oldFlags & CopiedFlags;
  return os.ioctl(state.newFile, FS_IOC_SETFLAGS, &newFlags) == 0;
}

// Gives the new file the old report's flags and attributes (before its owner
// and mode: a file of mode 0400 refuses "user." attributes to its owner), its
// owner, group and permission bits, and checks that the access list came
// through (a change of mode rewrites its mask). False when the system refuses
// one (another user's report, a group the process is not in, a file system
// whose modes are fixed, an attribute it refuses).
bool GiveWhatTheOldReportCarries() {
  static char value[65536], after[4096];
  if (!CopyFlags()) return false;
  for (ssize_t at = 0; at < state.attributesLength;
       at += static_cast<ssize_t>(std::strlen(state.attributes + at)) + 1) {
    const char* name = state.attributes + at;
    if (!Copied(name)) continue;
    const ssize_t length = os.fgetxattr(state.report, name, value, sizeof value);
    if (length < 0 || os.fsetxattr(state.newFile, name, value, length, 0) != 0) return false;
  }
  const struct stat& old = state.opened;
  struct stat made {};
  if (os.fstat(state.newFile, &made) != 0) return false;
  const bool owned = made.st_uid == old.st_uid && made.st_gid == old.st_gid;
  if (!owned && os.fchown(state.newFile, old.st_uid, old.st_gid) != 0) return false;
  os.fchmod(state.newFile, old.st_mode & 07777);  // after the owner, whose change clears the set-id bits
  const ssize_t had = os.fgetxattr(state.report, "system.posix_acl_access", value, sizeof value);
  const ssize_t has = os.fgetxattr(state.newFile, "system.posix_acl_access", after, sizeof after);
  return os.fstat(state.newFile, &made) == 0 && (made.st_mode & 07777) == (old.st_mode & 07777) && had == has &&
         (had < 0 || std::memcmp(value, after, static_cast<std::size_t>(had)) == 0);
}

// The new file, with what the old report carries, or with a new file's mode
// where there is none. A refusal is a fact for the decision.
void MakeNewFile() {
  RegisterCleanup(RemoveTemporaryFile);
  int error = MakeUnnamedFile();
  state.facts.unnamedFiles = error != EOPNOTSUPP;
  if (error == EOPNOTSUPP && !state.facts.folderLetsNamesGo) return;
  if (error == EOPNOTSUPP) error = MakeNamedFile();
  if (error != 0 && error != EACCES && error != EPERM && error != EROFS) Fault("creazione della nuova", error);
  if (error == 0 && !state.facts.exists) {
    const mode_t mask = ::umask(0);  // the mode of a file created by its name
    ::umask(mask);
    os.fchmod(state.newFile, 0666 & ~mask);
  }
  if (error == 0 && (!state.facts.exists || GiveWhatTheOldReportCarries())) return;
  DiscardNewFile();
  state.facts.newFileRefused = true;
  state.newFileError = error;
}

// --- Writing over the report (the calls of WriteOverTheReport) ---------------

unsigned long LockReport() {
  if (os.flock(state.report, LOCK_EX | LOCK_NB) == 0) return 0;
  return errno == EWOULDBLOCK || errno == EINTR ? LockedElsewhere : 0;  // else a file system without locks
}

// The report opened at the start removed meanwhile, or replaced by a rename
// (as an editor saves a file), also where the old file keeps another name.
unsigned long Identity() {
  struct stat now {};
  struct stat named {};
  if (os.fstat(state.report, &now) != 0) return errno;
  if (os.fstatat(state.folder, state.target, &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? ReplacedMeanwhile : errno;
  }
  return StillTheOpenedReport(IdentityOf(state.opened), now.st_nlink > 0 ? IdentityOf(now) : FileIdentity{},
                              IdentityOf(named));
}

unsigned long LengthOfReport(unsigned long long* length) {
  struct stat now {};
  if (os.fstat(state.report, &now) != 0) return errno;
  *length = static_cast<unsigned long long>(now.st_size);
  return 0;
}

// The file-size limit, then the room over the whole length, holes included;
// blocks the report shares with another file (a copy made by reflink) are
// unshared first where the file system knows how. Any other answer than a
// refusal: a file system that reserves no room.
unsigned long ReserveRoom(unsigned long long length) {
  struct rlimit limit {};
  if (os.getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && length > limit.rlim_cur) {
    return EFBIG;
  }
  for (const int mode : {FALLOC_FL_KEEP_SIZE | FALLOC_FL_UNSHARE_RANGE, FALLOC_FL_KEEP_SIZE}) {
    int reserved = 0;
    do reserved = os.fallocate(state.report, mode, 0, static_cast<off_t>(length));
    while (reserved != 0 && errno == EINTR);
    if (reserved == 0) return 0;
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG || errno == EIO) return errno;
  }
  return RoomNotReserved;
}

// Writes (or reads) the bytes at an offset, a part at a time: 0, or the
// system's error.
unsigned long Transfer(int fd, bool writing, char* bytes, std::size_t count, unsigned long long offset) {
  for (std::size_t done = 0; done < count;) {
    const off_t at = static_cast<off_t>(offset + done);
    const ssize_t moved =
        writing ? os.pwrite(fd, bytes + done, count - done, at) : os.pread(fd, bytes + done, count - done, at);
    if (moved < 0 && errno != EINTR) return errno;
    if (moved == 0) return EIO;  // a read: shorter than it was written
    done += moved > 0 ? static_cast<std::size_t>(moved) : 0;
  }
  return 0;
}

unsigned long WriteOverReport(const char* bytes, std::size_t count, unsigned long long offset) {
  return Transfer(state.report, true, const_cast<char*>(bytes), count, offset);
}
unsigned long ReadNewFile(char* bytes, std::size_t count, unsigned long long offset) {
  return Transfer(state.newFile, false, bytes, count, offset);
}
unsigned long CutReport(unsigned long long length) {
  return os.ftruncate(state.report, static_cast<off_t>(length)) == 0 ? 0 : errno;
}
// A file system that cannot sync says EINVAL: nothing more can be done there.
unsigned long Sync(int fd) { return os.fsync(fd) == 0 || errno == EINVAL ? 0 : errno; }
unsigned long SyncReport() { return Sync(state.report); }

// The staged file, as long as the old report at least (so that the cut after
// the clone ends it), cloned over the report.
unsigned long CloneOverReport(unsigned long long oldLength) {
  const off_t length = static_cast<off_t>(oldLength);
  if (state.written < length && os.ftruncate(state.newFile, length) != 0) return errno;
  return os.ioctl(state.report, FICLONE, reinterpret_cast<void*>(long{state.newFile})) == 0 ? 0 : errno;
}

// Writes the new report over the old one: from the new file where there is
// one (a replacement refused at the commit, a file staged to clone), else
// from the held bytes.
void WriteOver() {
  const bool staged = state.newFile >= 0;
  OverwriteCalls calls{LockReport,  os.pause,        Identity,  LengthOfReport,
                       ReserveRoom, WriteOverReport, CutReport, SyncReport};
  if (staged) calls.read = ReadNewFile;
  if (state.decision.byClone) calls.clone = CloneOverReport;
  unsigned long error = WriteOverTheReport(calls, staged ? state.written : HeldBytes().size());
  if (error == 0 && os.close(state.report) != 0) error = errno;
  state.report = -1;
  if (error != 0) Fault("scrittura di", error);
  DiscardNewFile();
}

// --- The commit ----------------------------------------------------------------

// What stands under the name at the commit of a replacement, when it is no
// longer the file opened at the start: nothing (the report removed), or a
// report like the one opened (another run's, finished first; an editor's save),
// which the new report replaces as it would have replaced the old. Anything
// else (a folder, a link, a file with other links or of another owner) is left
// alone. A file found without a link was replaced by a rename at that very
// moment (another run's commit): the name is looked at again.
bool ReplaceableMeanwhile() {
  struct stat named {};
  for (int look = 0; look < 100; ++look) {
    if (os.fstatat(state.folder, state.target, &named, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (named.st_nlink != 0) break;
  }
  return S_ISREG(named.st_mode) && named.st_nlink == 1 && named.st_uid == state.opened.st_uid &&
         named.st_gid == state.opened.st_gid;
}

// Links the unnamed file under a name in the folder: 0, or the system's error.
unsigned long LinkNewFile(const char* name) {
  const int linked = state.linksByEmptyPath
                         ? os.linkat(state.newFile, "", state.folder, name, AT_EMPTY_PATH)
                         : os.linkat(AT_FDCWD, state.procPath, state.folder, name, AT_SYMLINK_FOLLOW);
  return linked == 0 ? 0 : errno;
}

// Gives the new file the report's name: where there was no report, at once by
// a link (a name there meanwhile, a dangling link, is replaced); otherwise
// under a fresh temporary name, renamed over the report at once. 0, or the
// system's error.
unsigned long NameNewFile() {
  if (state.unnamed) {
    unsigned long error = state.facts.exists ? EEXIST : LinkNewFile(state.target);
    if (error == 0) return 0;
    for (int attempt = 0; error == EEXIST && attempt < 100; ++attempt) {
      DrawTemporaryName();
      error = LinkNewFile(state.temporary);
    }
    if (error != 0) return error;
    state.named = 1;
    state.unnamed = false;
  }
  return os.renameat(state.folder, state.temporary, state.folder, state.target) == 0 ? 0 : errno;
}

void CommitReplaced() {
  if (const unsigned long error = Sync(state.newFile); error != 0) Fault("scrittura della nuova", error);
  const unsigned long still = state.facts.exists ? Identity() : 0;
  if (still != 0 && (still != ReplacedMeanwhile || !ReplaceableMeanwhile())) Fault("sostituzione di", still);
  // A folder made append-only since the open would keep a temporary name:
  // refused as a rename would be.
  const unsigned long error = state.facts.exists && FolderLetsNoNameGo() ? EPERM : NameNewFile();
  if (error == 0) {
    state.named = 0;
    Close(&state.newFile);
    Close(&state.report);
    int folder = OpenFolderForReading();  // the new name made durable; a folder that cannot sync is no fault
    if (folder >= 0) os.fsync(folder);
    Close(&folder);
    return;
  }
  // A refusal that writing in place gets round (the report busy as a mount
  // point, the folder lets no name go, another file system, one that takes no
  // change), where the facts allow it; else the fault's cleanups take the new
  // file.
  if ((error != EBUSY && error != EPERM && error != EXDEV && error != EROFS) || !state.decision.inPlaceAtCommit) {
    Fault("sostituzione di", error);
  }
  WriteOver();
}

}  // namespace

// In the order of the table's declaration (report_file_posix_testing.h).
ReportCalls reportCalls = {OpenAt,   ::close,      ::fstat,     ::fstatat,   ::fstatfs,   ::readlinkat,
                           Ioctl,    ::flistxattr, ::fgetxattr, ::fsetxattr, ::fchown,    ::fchmod,
                           ::pread,  ::pwrite,     ::fsync,     Fallocate,   ::ftruncate, ::flock,
                           ::linkat, ::renameat,   ::unlinkat,  ::getrlimit, ::geteuid,   Pause};

void OpenReportFile(std::string_view name) {
  ReleaseReportFile();
  StartReportNames(name);
  StartAtTheReportsName(ReportName());
  struct stat found {};
  bool dangling = false, exists = false;
  for (int look = 0; (exists = FindReportFile(&found, &dangling)) && !OpenOldReport(found); ++look) {
    if (look == 100) NotRegularFault();
    StartAtTheReportsName(ReportName());
  }
  // A dangling link is replaced by a regular file under the report's own name;
  // nothing is created where it points.
  if (dangling) StartAtTheReportsName(ReportName());
  GatherFacts(exists, dangling);
  ClearLeftovers();
  // The new file is a fact too: made where the facts so far lead to a
  // replacement.
  if (DecideReportWay(state.facts).way == ReportWay::Replaced) MakeNewFile();
  state.decision = DecideReportWay(state.facts);
  if (state.decision.way == ReportWay::Impossible) {
    ImpossibleWayFault(state.facts, state.newFileError != 0 ? state.newFileError : EPERM);
  }
  // In place where an overwrite takes new room: the bytes go to a file without
  // a name, cloned over the report at the commit.
  if (state.decision.way == ReportWay::InPlace && state.decision.byClone) {
    if (const int error = MakeUnnamedFile(); error != 0 || !CopyFlags())
      Fault("creazione della nuova", error != 0 ? error : EPERM);
  }
  state.writing = true;
}

void WriteReportFile(const char* bytes, std::size_t count) {
  if (!state.writing) return;
  if (state.newFile < 0 && !HoldBytes(bytes, count)) Fault("scrittura di", ENOMEM);
  if (state.newFile < 0) return;
  const unsigned long error = Transfer(state.newFile, true, const_cast<char*>(bytes), count, state.written);
  if (error != 0) Fault("scrittura della nuova", error);
  state.written += static_cast<off_t>(count);
}

void CommitReportFile() {
  if (!state.writing) return;
  if (state.decision.way == ReportWay::Replaced) CommitReplaced();
  // Where there was no report (a folder that lets no name go, no unnamed
  // file), it is created here.
  if (state.decision.way == ReportWay::InPlace) {
    if (state.report < 0) {
      state.report = os.openat(state.folder, state.target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (state.report < 0 || os.fstat(state.report, &state.opened) != 0) Fault("creazione di", errno);
    }
    // The staged file to clone: its writing took the room.
    const unsigned long error = state.decision.byClone ? Sync(state.newFile) : 0;
    if (error != 0) Fault("scrittura di", error);
    WriteOver();
  }
  state.writing = false;
}

void ReleaseReportFile() {
  DiscardNewFile();
  Close(&state.report);
  Close(&state.folder);
  ForgetHeldBytes();
  state.writing = false;
  state.written = 0;
  state.newFileError = 0;
}

ReportFileWay ReportFileWayForTest() {
  if (!state.writing) return ReportFileWay::None;
  return state.decision.way == ReportWay::Replaced ? ReportFileWay::Replaced : ReportFileWay::WrittenInPlace;
}

std::string_view ReportTemporaryName() { return state.named != 0 ? std::string_view(state.temporary) : ""; }
