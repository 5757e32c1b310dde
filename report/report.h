#pragma once
// The report file "Relazione.csv". It is written to a temporary file beside
// it and renamed over it at CloseReport, so a run that ends early leaves the
// previous report as it was.

#include <string_view>

inline constexpr std::string_view ReportFileName = "Relazione.csv";

extern bool ReportFileOpen;

void CreateReport();
void WriteReportHeader();
void WriteInputSection();
void WriteReactionBlock();
void WriteBarTable();
void WriteReportFooter();
void CloseReport();
