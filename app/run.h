#pragma once

// The whole run, from the start of the process to its end; returns the exit
// status. Command-line arguments are ignored.
int RunProgram();

// How the part of the run that the data file drives ended.
enum class DataFileOutcome {
  NodeCountRefused,  // the count's refusal is written; the closing texts follow
  DataRefused,       // the check's texts are written; the closing key follows
  ReportInPlace,     // the report stands complete in its place; the closing texts follow
};

// The run's own path from the opened data file to the report's footer, as
// RunProgram takes it (and the fuzz harness, with the console recorded and
// the report in memory): the reading, the checks and their texts, the report
// with the computation and the residual's lines on the console, the footer.
// A fault in between ends the run (error 106 for a number that cannot be read,
// the solver's arithmetic faults, the report file's).
DataFileOutcome ProcessDataFile();
