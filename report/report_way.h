#pragma once
// The report file's rules, the same on every platform: its states, the way
// the new report takes the old one's place, the one routine that writes over
// the report, the names, the leftovers of dead runs and the fault texts. The
// platform files (report_file_posix.cpp, report_file_win32.cpp) gather the
// facts, carry out what is decided here and reach the system through a table
// of calls; each keeps its state in one struct whose fields these states
// explain:
//
//   Closed --OpenReportFile--> Writing --CommitReportFile--> Committed
//     ^                          |                              |
//     +------ReleaseReportFile---+------------------------------+
//
// - Closed (nothing open; also after a release): no descriptor or handle, no
//   new file, no temporary name, nothing held back. The old report (if any)
//   is as it was.
// - Writing (the new report being written): the way is decided once, from the
//   facts. The old report is byte for byte as it was, whatever ends the run
//   now. Replaced: the bytes go to a new file in the folder of the report's
//   file (without a name where the system allows it, else under a hidden
//   temporary name, locked and registered for removal at every end), which
//   carries what the old report carries. In place: the bytes are held in
//   memory, where they take no room on the report's file system, and the old
//   report is open for writing.
// - Committed (the new report in place): every byte is on disk under the
//   report's name and the name was seen to stand for the file written; no
//   temporary name is left. Replaced: the new file was renamed over the
//   report (a refused rename is finished in place from the new file, where
//   the facts allow it). In place: WriteOverTheReport wrote the bytes over it.
//   What stays open goes at the release.
// A fault or a signal in Writing runs the cleanups, which remove the new
// file; the process then ends, and nothing but the old report is left. The
// commit holds no known point of the run, where a signal is acted on.

#include <cstddef>
#include <string_view>

#include "base/file_fault.h"
#include "base/program.h"

// --- The way --------------------------------------------------------------

// What is known of the report's file and its folder at the open. The report's
// file is the one the name stands for after its symbolic links; its folder is
// that file's own folder.
struct ReportFacts {
  bool exists = false;                   // a regular file stands there (an old report)
  bool danglingLink = false;             // the name is a symbolic link that leads to nothing
  bool severalLinks = false;             // the file has other hard links, which a new file would leave
  bool linksGuarded = false;             // nobody but the user (and root) could have made them: the system
                                         // links only one's own files, or nobody else may write the folder
  bool foreignInStickyFolder = false;    // another user's file in a sticky folder not the user's own
  bool keepsWhatANewFileCannot = false;  // something set on it that no new file can be given
  bool folderLetsNamesGo = true;         // false: append-only or immutable
  bool unnamedFiles = true;              // the folder makes files without a name
  bool newFileRefused = false;           // the new file could not be made, or given what the old report carries
  bool overwriteTakesRoom = false;       // the file system writes an overwritten block anew (copy on write)
  bool clones = false;                   // and clones a file's blocks over another's (the room taken first)
};

enum class ReportWay {
  Replaced,    // a new file renamed over the report at the commit (or named as the report, where there is none)
  InPlace,     // the bytes held back and written over the report at the commit (or, with no report, into a
               // file created under its name at the commit)
  Impossible,  // no way keeps the promise: a fault before any result
};

struct ReportDecision {
  ReportWay way = ReportWay::Impossible;
  bool inPlaceAtCommit = false;  // a replacement the system refuses at the commit is finished in place
  bool byClone = false;          // in place, by a clone of a staged file (the room taken by its writing)
};

// Decides from the facts alone. Called before the new file is made, it tells
// whether one is needed (the way is Replaced).
ReportDecision DecideReportWay(const ReportFacts& facts);

// The fault of an Impossible way, with its reason; newFileError is why the new
// file was refused.
[[noreturn]] void ImpossibleWayFault(const ReportFacts& facts, unsigned long newFileError);

// --- Writing over the report -------------------------------------------------

// The bytes of a report written in place, held in memory until the commit and
// grown as they come. False when memory runs out (nothing is held then).
bool HoldBytes(const char* bytes, std::size_t count);
std::string_view HeldBytes();
void ForgetHeldBytes();

// What writing over the report asks of the platform. Each call returns 0 or
// the system's error code (or a code below).
struct OverwriteCalls {
  unsigned long (*lock)();      // the writer's lock: 0, LockedElsewhere, or 0 where files take no locks
  void (*pause)();              // a moment between two tries of the lock
  unsigned long (*identity)();  // 0 while the name stands for the file opened at the start
  unsigned long (*length)(unsigned long long* length);
  // Room for the whole new length before any byte changes (holes and a file
  // size limit included): 0, RoomNotReserved where the file system reserves
  // none (the tail written first then takes it), or the refusal.
  unsigned long (*reserve)(unsigned long long length);
  unsigned long (*write)(const char* bytes, std::size_t count, unsigned long long offset);
  unsigned long (*cut)(unsigned long long length);
  unsigned long (*sync)();
  // The new bytes from a file instead of HeldBytes (a replacement refused at
  // the commit): its bytes at an offset.
  unsigned long (*read)(char* bytes, std::size_t count, unsigned long long offset) = nullptr;
  // Instead of the writes, where an overwrite takes new room: a staged file
  // of the new bytes, made durable beforehand, cloned over the report (then
  // at least as long as the old one, so that the cut ends it).
  unsigned long (*clone)(unsigned long long oldLength) = nullptr;
};

// Writes the new report (length bytes) over the old one: under the writer's
// lock (tried for a moment while another process holds it); the name checked
// to stand for the file opened at the start before the first byte changes and
// again after the last sync; the room first. A failure before the first byte
// leaves the old report whole, its length too. 0, or the first failure.
unsigned long WriteOverTheReport(const OverwriteCalls& calls, unsigned long long length);

// --- The names in the faults and of the temporary files --------------------

inline constexpr std::size_t ReportNameCapacity = 128;  // the ending zero included
inline constexpr std::size_t TemporaryNameCapacity = ReportNameCapacity + 8;

// The report's name as given ("Relazione.csv"), which every fault names and
// every temporary file is named after; where a link has led is forgotten. A
// name longer than the room is a fault of the program.
void StartReportNames(std::string_view name);
const char* ReportName();
// Where the report's links lead, for the faults only ("" while the name is no
// link): each target is followed from the folder of the one before. What is
// shown is cut at its front to its room, never refused for its length.
void ShowLinkTarget(std::string_view target);
void ForgetLinkTargets();
std::string_view ShownPath();

// A temporary file's name, ".<report>.XXXXXX", the X letters and digits drawn
// from seed; and whether a name is of that exact pattern.
void MakeTemporaryName(char* name, unsigned long long seed);
bool IsTemporaryName(std::string_view name);

// --- Leftovers of a dead run ----------------------------------------------

// What the platform found under a temporary name.
struct LeftoverFacts {
  bool unheld = false;  // a regular file of the user who runs the program, one name only, that nobody holds
  unsigned long long length = 0;
  long long ageSeconds = 0;  // since it was last written
  std::string_view start;    // its first bytes, as many as ReportStartLength
};
inline constexpr std::size_t ReportStartLength = ProgramName.size() + 2;  // the report's first line
// Whether it is what a dead run left: unheld, and beginning as a report does,
// or empty. An empty one may be a living run's file between its creation and
// its lock where the system makes a named file first (emptyIsDead false): it
// is a dead run's only once a few seconds old.
bool IsLeftoverOfADeadRun(const LeftoverFacts& found, bool emptyIsDead);

// --- Which file a name stands for -------------------------------------------

// The volume (device) and the file's number on it, or nothing when the name
// stands for no file.
struct FileIdentity {
  bool present = false;
  unsigned long long volume = 0;
  unsigned long long file = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Whether the report may be written over: the name still stands for the file
// opened at the start (not removed, not saved over by a rename), and the file
// about to be written is that one. 0, or ReplacedMeanwhile.
unsigned long StillTheOpenedReport(const FileIdentity& opened, const FileIdentity& written, const FileIdentity& named);

// --- Faults -------------------------------------------------------------------

// Codes of the failures no system names, beyond every system's own.
inline constexpr unsigned long ReplacedMeanwhile = 0xFFFF0001;  // the name no longer stands for the file opened
inline constexpr unsigned long LockedElsewhere = 0xFFFF0002;    // another process holds the writer's lock
inline constexpr unsigned long RoomNotReserved = 0xFFFF0003;    // the file system reserves no room ahead
inline constexpr unsigned long LinksUnguarded = 0xFFFF0004;     // other links in a folder others may write
inline constexpr unsigned long NoRoomInPlace = 0xFFFF0005;      // an overwrite that takes room nothing reserves

// Error 101, "<action> <report> (in <where a link leads>): <reason>".
[[noreturn]] void ReportFault(std::string_view action, const SystemFailure& failure);
// Error 101 for a name that stands for something other than a regular file.
[[noreturn]] void NotRegularFault();
// Error 101 for a report another program holds so that it can be neither
// replaced nor written (Windows: a spreadsheet keeps the file it shows).
[[noreturn]] void HeldOpenFault();
