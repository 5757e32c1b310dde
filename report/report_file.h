#pragma once
// The report's file on disk: where the report's bytes go and how the new
// report takes the old one's place. One implementation per platform
// (report_file_posix.cpp); the report's layout (report.cpp) opens the file,
// hands the bytes over in order, commits and releases, and knows nothing more.
//
// OpenReportFile decides how the new report replaces the old one:
// - Replaced (the usual way): the bytes go to a temporary file beside the
//   report, with the old report's permission bits, owner and group (or, when
//   there is no old report, those of a file newly made under the report's
//   name). CommitReportFile makes it durable and renames it over the report.
// - Written in place, where a new file cannot be made or would undo what was
//   set on the report: the report is a symbolic link to a regular file (its
//   target is written, the link stays), it has several hard links, a new file
//   could not keep its owner and group (another user's report in a shared
//   folder), or the folder takes no new file. The bytes are held back in
//   memory, and CommitReportFile empties the report and writes them; only a
//   report too large to be held (several times the node capacity's) is
//   emptied earlier, when the held bytes fill their room, and written on from
//   there.
// A report name that is a dangling symbolic link is replaced by a regular
// file; nothing is created where the link points.
//
// Until the commit the old report stays byte for byte, and a fault or a fatal
// signal leaves no temporary file. The commit holds the fatal signals while
// the report changes: a signal takes effect before it (the old report stands)
// or after it (the new one does). An existing report that cannot be written,
// or a name that stands for no regular file, faults at OpenReportFile.
//
// Every failure of the file system is a run-time fault (error 101) whose text
// names the file that failed (the report, or the temporary file) and gives
// the system's reason; no function here returns an error.

#include <cstddef>
#include <string_view>

// Decides the way of the replacement and makes ready for it (the temporary
// file created and registered for removal, or the report opened for writing).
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
// The name of the open report's temporary file (empty when none exists).
std::string_view ReportTemporaryName();
// The bytes of a replaced report are written to the file at path (say
// /dev/full) instead of the temporary file; everything else happens as in a
// run, and a failed write names the temporary file. nullptr undoes it.
void SetReportWriteTargetForTest(const char* path);
