#pragma once
// The report file "Relazione.csv". It is written to a temporary file beside
// it and renamed over it at CloseReport, so a run that ends early leaves the
// previous report as it was.
//
// Layout: every line ends with CR LF except the last (the date and time
// stamp); no byte-order mark. The run calls the writers in this order, the
// bracketed ones as the effective report option says:
//   CreateReport, WriteReportHeader, [WriteInputSection],
//   [WriteReactionBlock, WriteBarTable], WriteReportFooter, CloseReport.
// A report that cannot be created or written is a run-time fault (error 101)
// naming the input/output error; it leaves neither a new report nor a
// temporary file behind.

#include <cstddef>
#include <string_view>

inline constexpr std::string_view ReportFileName = "Relazione.csv";

extern bool ReportFileOpen;

// Creates the temporary file ".Relazione.csv.XXXXXX" in the working directory
// (mode 0666 less the umask) and registers its removal as a cleanup; when
// "Relazione.csv" exists it must be a regular file that can be opened for
// writing (it is opened without truncation and closed again). Sets
// ReportFileOpen.
void CreateReport();
// Project title.
void WriteReportHeader();
// Node count, support nodes and the node table as read.
void WriteInputSection();
// The results heading and the three reactions, rounded to thousandths.
void WriteReactionBlock();
// Every bar's end nodes and force, rounded to thousandths.
void WriteBarTable();
// Closing lines, credits, disclaimer and the date and time stamp (no line end).
void WriteReportFooter();
// Writes what is held, flushes the file to disk and renames it over
// "Relazione.csv"; clears ReportFileOpen. Nothing happens when no report is open.
void CloseReport();

// Test seams (never used by the run).
// The report bytes go to memory instead of a file: CreateReport starts it
// empty and touches no file, CloseReport ends it. More bytes than the capacity
// are a write fault. nullptr goes back to files.
void SetReportMemorySinkForTest(char* bytes, std::size_t capacity);
std::size_t ReportMemoryLength();
// The report bytes are written to the file at path (say /dev/full) instead of
// the temporary file; everything else happens as in a run. nullptr undoes it.
void SetReportWriteTargetForTest(const char* path);
// The name of the temporary file of the open report (empty when none exists).
std::string_view ReportTemporaryName();
