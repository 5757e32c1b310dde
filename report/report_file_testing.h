#pragma once
// The test seams and reference functions of report/report_file.h (never used by the
// run): every production header keeps its own in a _testing.h beside it.

#include <string_view>

enum class ReportFileWay { None, Replaced, WrittenInPlace };
// The way OpenReportFile chose for the open report (None when none is open).
ReportFileWay ReportFileWayForTest();
// The name of the open report's temporary file (empty when none exists, as
// while the new file has no name).
std::string_view ReportTemporaryName();
// Replaces one entry of a table of system calls (reportCalls, in
// report_file_posix_testing.h or report_file_win32_testing.h) while it lives,
// and puts the system's own back when it goes, an assertion failing on the
// way included.
template <typename Call>
class ScopedCall {
 public:
  ScopedCall(Call& entry, Call replacement) : entry_(entry), saved_(entry) { entry_ = replacement; }
  ~ScopedCall() { entry_ = saved_; }
  ScopedCall(const ScopedCall&) = delete;
  ScopedCall& operator=(const ScopedCall&) = delete;

 private:
  Call& entry_;
  Call saved_;
};
