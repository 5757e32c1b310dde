#pragma once
// The test seams and reference functions of report/report.h (never used by the
// run): every production header keeps its own in a _testing.h beside it.

#include <cstddef>

// The report bytes go to memory instead of a file (tests, benchmarks, the
// fuzz harness), as they would go to the file (when the buffer is full, and
// all of them at the end of the footer). CreateReport starts it
// empty and touches no file. More bytes than the capacity are a write fault.
// nullptr goes back to files.
void SetReportMemorySinkForTest(char* bytes, std::size_t capacity);
std::size_t ReportMemoryLength();

// The longest report the layout (report.cpp) makes: every field at its
// longest, both tables full; the room a memory sink needs for any report. The
// layout's test writes that report through the writers themselves and checks
// that it is exactly this long, so the texts stand only in the writers.
inline constexpr std::size_t LongestReportBytes = 15679250;
