#pragma once
// The report's file on disk: where the report's bytes go and how the new
// report takes the old one's place. One implementation per platform
// (report_file_posix.cpp); the report's layout (report.cpp) opens the file,
// hands the bytes over in order, commits and releases, and knows nothing more.
//
// OpenReportFile decides how the new report replaces the old one:
// - Replaced (the usual way): the bytes go to a new file beside the report,
//   with the old report's permission bits, owner and group (or, when there is
//   no old report, those of a file newly made under the report's name).
//   Where the system allows it the new file has no name while it is written,
//   so that nothing is left of it whatever ends the process, even a kill that
//   no cleanup sees; elsewhere it is a hidden temporary file beside the report,
//   removed at every end the process sees. CommitReportFile makes it durable,
//   gives it its name and renames it over the report.
// - Written in place, where a new file cannot be made or would undo what was
//   set on the report: the report is a symbolic link to a regular file (its
//   target is written, the link stays), it has several hard links, it is a
//   mount point of its own (a single file mounted into the folder), it carries
//   extended attributes (an access list, say), a new file could not keep its
//   owner and group (another user's report in a shared folder), or the folder
//   takes no new file or lets no name go (append-only or immutable). The bytes
//   are held back in memory, room for the longest report there is, and
//   CommitReportFile writes them over the report and cuts it to their length.
//   The report is never emptied before the commit.
// A report name that is a dangling symbolic link is replaced by a regular
// file; nothing is created where the link points. A link that another user
// made is followed only to that user's own file; any other is refused at
// OpenReportFile. A report written in place whose file was removed or
// renamed over meanwhile is a fault at the commit, not a report written into
// a file nobody sees. A replacement that the
// system refuses only at the commit (a report mounted or a folder made
// append-only meanwhile) is finished in place, through the report opened at
// OpenReportFile.
//
// Until the commit the old report stays byte for byte, and a fault or a fatal
// signal leaves no temporary file. The commit holds no known point of the
// run, where a signal is acted on: a signal takes effect before it (the old
// report stands) or after it (the new one does). An existing report that cannot be written,
// or a name that stands for no regular file, faults at OpenReportFile.
//
// Every failure of the file system is a run-time fault (error 101) whose text
// names the file that failed (the report, the temporary file by its name, or
// "<report> (file temporaneo)" while it has none) and gives the system's
// reason; no function here returns an error.

#include <cstddef>
#include <string_view>

// The longest report the layout makes (report.cpp computes it from its
// writers and asserts that it is this): the in-place way holds that many
// bytes. More bytes than this are a fault of the program (error 201).
inline constexpr std::size_t LongestReportBytes = 15679250;

// Decides the way of the replacement and makes ready for it (the new file
// created, or the report opened for writing).
// Whatever an earlier report left open is released first.
void OpenReportFile(std::string_view name);
// The next bytes of the report.
void WriteReportFile(const char* bytes, std::size_t count);
// Puts the report in place: every byte on disk, the old report replaced.
void CommitReportFile();
// Releases what is left. Before a commit this abandons the new report: the
// temporary file goes, the old report stays as it was. Nothing happens when
// no report file is open.
void ReleaseReportFile();

// Test seams (never used by the run).
enum class ReportFileWay { None, Replaced, WrittenInPlace };
// The way OpenReportFile chose for the open report (None when none is open).
ReportFileWay ReportFileWayForTest();
// The name of the open report's temporary file (empty when none exists, as
// while the new file has no name).
std::string_view ReportTemporaryName();
// The bytes of a replaced report are written to the file at path (say
// /dev/full) instead of the temporary file; everything else happens as in a
// run, and a failed write names the temporary file. nullptr undoes it.
void SetReportWriteTargetForTest(const char* path);
// true: the new file of the replaced way is a named temporary file from its
// creation, as on a system that makes no file without a name; false (the
// start) undoes it.
void SetNamedTemporaryFileForTest(bool named);
