#include "model/check.h"
// Stub: to be written.
bool InputDataPass() { return false; }
void CheckInputData() {}
bool IsRecognisedOption() { return true; }
ReportKind EffectiveOption() { return ReportKind::ALL; }
void WarnInvalidReportOption() {}
