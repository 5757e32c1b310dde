#pragma once
// The report file's states, shared by both platform files (each keeps its
// state in one struct whose fields these states explain):
//
//   Closed --OpenReportFile--> Writing --CommitReportFile--> Committed
//     ^                          |                              |
//     +------ReleaseReportFile---+------------------------------+
//
// - Closed (nothing open; also after a release): no descriptor or handle, no
//   new file, no temporary name, nothing held back. The old report (if any)
//   is as it was.
// - Writing (the new report being written): the way is decided. The old
//   report is byte for byte as it was, whatever ends the run now: on the
//   replaced way the bytes go to a new file beside the report's file (without
//   a name where the system allows it; else under a hidden temporary name,
//   locked and registered for removal at every end); on the in-place way they
//   are held back in memory, and the old report is open for writing.
// - Committed (the new report in place): every byte is on disk under the
//   report's name; no temporary name is left. What stays open goes at the
//   release.
// A fault or a signal in Writing runs the cleanups, which remove the new
// file; the process then ends, and nothing but the old report is left.
//
// How the new report takes the old one's place, decided from the facts alone:
// the platform file gathers them (the old report at the end of its links, its
// folder, what the system makes there), this decides, and the platform file
// carries the decision out. When the mechanics answer "refused" (a change of
// owner a normal user may not make, an attribute the file system will not
// take, a rename the system refuses at the commit), the facts say so and the
// way is decided again.

#include <cstddef>
#include <string_view>

#include "base/file_fault.h"
#include "base/program.h"

// What is known of the report's file and its folder. The report's file is
// the one the name stands for after its symbolic links; its folder is that
// file's own folder.
struct ReportFacts {
  bool exists = false;                   // a regular file stands there (an old report)
  bool danglingLink = false;             // the name is a symbolic link that leads to nothing
  bool severalLinks = false;             // the file has other hard links, which a new file would leave
  bool mountPoint = false;               // the file is mounted on its own: no rename can replace it
  bool foreignInStickyFolder = false;    // another user's file in a sticky folder not one's own
  bool keepsWhatANewFileCannot = false;  // something set on it that no new file can be given
  bool folderLetsNamesGo = true;         // false: append-only or immutable
  bool unnamedFiles = true;              // the folder makes files without a name (as far as is known)
  bool replacementRefused = false;       // the mechanics of a replacement were refused
};

enum class ReportWay {
  ReplacedUnnamed,  // a new file without a name, named (and renamed over the report) at the commit
  ReplacedNamed,    // a new file under a hidden temporary name, renamed over the report at the commit
  WrittenInPlace,   // the bytes held back and written over the report at the commit (or, with no
                    // report, into a file created under its name at the commit)
  Impossible,       // no way keeps the promise: a fault before any result
};

ReportWay DecideReportWay(const ReportFacts& facts);

// Which file a name stands for: the volume (device) and the file's number on
// it, or nothing when the name stands for no file.
struct FileIdentity {
  bool present = false;
  unsigned long long volume = 0;
  unsigned long long file = 0;
};

// Whether the report may be written in place at the commit: the name still
// stands for the file opened at the start (not removed, not saved over by a
// rename), and the file about to be written is that one.
bool StillTheOpenedReport(const FileIdentity& opened, const FileIdentity& written, const FileIdentity& named);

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

// --- Faults -------------------------------------------------------------------

// Codes of the failures no system names, beyond every system's own.
inline constexpr unsigned long ReplacedMeanwhile = 0xFFFF0001;  // the name no longer stands for the file opened
inline constexpr unsigned long LockedElsewhere = 0xFFFF0002;    // another process holds the writer's lock

// Error 101, "<action> <report> (in <where a link leads>): <reason>".
[[noreturn]] void ReportFault(std::string_view action, const SystemFailure& failure);
// Error 101 for a name that stands for something other than a regular file.
[[noreturn]] void NotRegularFault();
// Error 101 for a report another program holds so that it can be neither
// replaced nor written (Windows: a spreadsheet keeps the file it shows).
[[noreturn]] void HeldOpenFault();
