#pragma once
// The report's file on disk: where the report's bytes go and how the new
// report takes the old one's place. One implementation per platform
// (report_file_posix.cpp); the report's layout (report.cpp) opens the file,
// hands the bytes over in order, commits and releases, and knows nothing more.
//
// OpenReportFile gathers the facts (the report's name followed through its
// symbolic links to the file it stands for, that file and its folder), has
// DecideReportWay (report_way.h) choose the way, and makes ready for it; when
// the mechanics are refused (an owner, an attribute, a rename the system will
// not take) the way is decided again.
// - Replaced (the usual way, a link's target included, in its own folder):
//   the bytes go to a new file beside the report's file, which gets the old
//   report's flags, attributes, access list, owner, group and permission bits
//   (or, when there is no old report, those of a file newly made under the
//   report's name). Where the system allows it the new file has no name while
//   it is written, so that nothing is left of it whatever ends the process;
//   elsewhere it is a hidden temporary file, removed at every end the process
//   sees (on Windows marked for deletion from its creation, so even a hard kill
//   leaves nothing). CommitReportFile makes it durable, checks that the name
//   still stands for the file opened at the start, gives it its name and
//   renames it over the report. A leftover that a killed run left under a
//   temporary name is cleared at the next run's start.
// - Written in place, where a new file would undo what was set on the report
//   or cannot take its place (several hard links, a mount point of its own,
//   what no new file can be given, another user's report in a sticky folder, a
//   folder that takes no new file or lets no name go): the bytes are held back
//   in memory, room for the longest report there is, and CommitReportFile,
//   under the writer's lock and after checking that the name still stands for
//   the file opened at the start, secures the room, writes them over the
//   report and cuts it to their length. The report is never emptied before
//   the commit. A replacement that the system refuses only at the commit is
//   finished in place the same way.
// A report name that is a dangling symbolic link is replaced by a regular
// file; nothing is created where the link points. A link that another user
// made is followed only to that user's own file; any other is refused at
// OpenReportFile.
//
// Until the commit the old report stays byte for byte, and a fault or a fatal
// signal leaves no temporary file. The commit holds no known point of the
// run, where a signal is acted on: a signal takes effect before it (the old
// report stands) or after it (the new one does). An existing report that cannot be written,
// or a name that stands for no regular file, faults at OpenReportFile.
//
// Every failure of the file system is a run-time fault (error 101) whose text
// names the report (and where a link leads), never a temporary name, with the
// reason in Italian where it is one a user meets (base/file_fault.h); no
// function here returns an error.

#include <cstddef>
#include <string_view>

// The longest report the layout (report.cpp) makes: every field at its
// longest, both tables full. The in-place way holds that many bytes; more
// would be a fault of the program (error 201). The layout's test writes that
// report through the writers themselves and checks that it is exactly this
// long, so the texts stand only in the writers.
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
