#include "report/report.h"
// Stub: to be written.
bool ReportFileOpen = false;
void CreateReport() {}
void WriteReportHeader() {}
void WriteInputSection() {}
void WriteReactionBlock() {}
void WriteBarTable() {}
void WriteReportFooter() {}
void CloseReport() {}
