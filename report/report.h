#pragma once
// The report file "Relazione.csv": its layout, and one buffer in front of the
// file (report_file.h has the file on disk). The report goes in place as soon
// as its last line is written, at the end of WriteReportFooter; a run that
// ends before that leaves the previous report as it was.
//
// Layout: every line ends with CR LF except the last (the date and time
// stamp); no byte-order mark. The run calls the writers in this order, the
// bracketed ones as the effective report option says:
//   CreateReport, WriteReportHeader, [WriteInputSection],
//   [WriteReactionBlock, WriteBarTable], WriteReportFooter, CloseReport.
// A report that cannot be created or written is a run-time fault (error 101)
// naming the file and the input/output error; a fault before the footer is
// complete leaves neither a new report nor a temporary file behind.

#include <cstddef>
#include <string_view>

inline constexpr std::string_view ReportFileName = "Relazione.csv";

extern bool ReportFileOpen;

// Makes the report file ready (OpenReportFile: the way the old report is
// replaced is decided here, and a report that can be neither replaced nor
// written faults here). Sets ReportFileOpen.
void CreateReport();
// Project title.
void WriteReportHeader();
// Node count, support nodes and the node table as read.
void WriteInputSection();
// The results heading and the three reactions, rounded to thousandths.
void WriteReactionBlock();
// Every bar's end nodes and force, rounded to thousandths.
void WriteBarTable();
// Closing lines, credits, disclaimer and the date and time stamp (no line
// end); then every byte goes to disk and the new report takes the old one's
// place (CommitReportFile).
void WriteReportFooter();
// Releases what is left of the report file and clears ReportFileOpen. Before
// the footer is complete this abandons the new report (the old one stays).
// Nothing happens when no report is open.
void CloseReport();
