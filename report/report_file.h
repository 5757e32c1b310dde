#pragma once
// The report's file on disk: where the report's bytes go and how the new
// report takes the old one's place. One implementation per platform
// (report_file_posix.cpp, report_file_win32.cpp), on the rules and states of
// report_way.h; the report's layout (report.cpp) opens the file, hands the
// bytes over in order, commits and releases, and knows nothing more.
//
// Until the commit the old report stays byte for byte, and a fault or a fatal
// signal leaves no temporary file. Every failure of the file system is a
// run-time fault (error 101) that names the report (and where its links lead),
// with the reason in Italian (base/file_fault.h); no function here returns an
// error.

#include <cstddef>
#include <string_view>

// Decides the way of the replacement and makes ready for it (the new file
// made, or the old report opened for writing); a report that can be neither
// replaced nor written faults here, before any result. Whatever an earlier
// report left open is released first.
void OpenReportFile(std::string_view name);
// The next bytes of the report.
void WriteReportFile(const char* bytes, std::size_t count);
// Puts the report in place: every byte on disk, the old report replaced or
// written over.
void CommitReportFile();
// Releases what is left. Before a commit this abandons the new report: the
// temporary file goes, the old report stays as it was. Nothing happens when
// no report file is open.
void ReleaseReportFile();
