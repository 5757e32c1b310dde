#pragma once
// The input check and the meaning of the report option.

enum class ReportKind { INP, RES, ALL };

// The four conditions of a good data file, without any console output.
bool InputDataPass();

// Writes the verdict; on bad data writes the error texts, waits for a key and
// ends the run with exit status 0 (it then does not return).
void CheckInputData();

// The common end of refused data, after the colour and the lines that say
// why: the request to correct the file, a blank line, the closing prompt in
// light green, a key press, exit status 0. Does not return.
[[noreturn]] void EndAfterRefusedData();

// ReportOption is one of INP, inp, RES, res, ALL, all (exact, whole text).
bool IsRecognisedOption();
ReportKind EffectiveOption();

// The warning for an unrecognised option, with the data file name in yellow.
void WarnInvalidReportOption();
