#pragma once
// The input check and the meaning of the report option.

enum class ReportKind { INP, RES, ALL };

// The four conditions of a good data file, without any console output.
bool InputDataPass();

// Writes the verdict and returns whether the data pass: on good data the
// confirmation and the announcement of a recognised option; on bad data the
// error texts up to the request to correct the file and its blank line. The
// run sequence then shows the closing prompt, waits for a key and ends the
// run with exit status 0.
bool CheckInputData();

// The common close of the texts of refused data, after the colour and the
// lines that say why: the request to correct the file and a blank line.
void AskToCorrectTheData();

// ReportOption is one of INP, inp, RES, res, ALL, all (exact, whole text).
bool IsRecognisedOption();
ReportKind EffectiveOption();

// The warning for an unrecognised option, with the data file name in yellow.
void WarnInvalidReportOption();
