#pragma once
// How a run ends: normally, with a run-time fault, or by a signal. Every end
// runs the registered cleanups (terminal restored, temporary report removed)
// before the process goes.

#include <string_view>

// Error numbers named in a run-time fault report.
enum FaultCode : int {
  FaultReadError = 100,        // "Read error"
  FaultWriteError = 101,       // "Write error"
  FaultFileNotOpen = 103,      // "File not open"
  FaultInvalidInput = 106,     // "Invalid input"
  FaultDivisionByZero = 200,   // "Division by zero"
  FaultRangeCheck = 201,       // "Range check error"
  FaultFloatOverflow = 205,    // "Floating point overflow"
  FaultInvalidFloat = 207,     // "Invalid floating point operation"
  FaultIntegerOverflow = 215,  // "Arithmetic overflow"
};

inline constexpr int FaultExitStatus = 217;

// The English name of an error number ("Invalid input" for 106).
std::string_view FaultName(int code);

// A cleanup action. It must be async-signal-safe: it also runs from a signal
// handler. Actions run once, the last registered first, with the fatal signals
// held back; a return from main runs them too (at exit). At most 8 actions;
// an action registered already (and not yet run) is not added again.
using CleanupAction = void (*)();
void RegisterCleanup(CleanupAction action);
void RunCleanups();

// Holds the fatal signals back over a stretch that must not be cut (a file
// created and not yet registered for removal, say); holds nest, and a signal
// that arrived meanwhile takes effect at the last release.
void HoldFatalSignals();
void ReleaseFatalSignals();

// Ends the run in order with the given exit status (0 at every orderly end).
[[noreturn]] void EndRun(int exitStatus);

// Ends the run with a run-time fault: the cleanups run (the terminal is
// restored), a report naming the fault and its number, with the detail, goes to
// standard error, and the process ends with status 217. Nothing more is written
// on the console. A fault raised by a cleanup of a fault (or an EndRun there)
// lets the remaining cleanups run, and the first fault is the one reported.
[[noreturn]] void RunTimeFault(int code, std::string_view detail);

// Every signal whose default action ends the process (SIGINT, SIGTERM, SIGHUP,
// SIGUSR1, SIGALRM, SIGSEGV, ...) runs the cleanups and then ends the process
// by the same signal; one whose disposition at start is not the default stays
// as found (ignored, as under nohup; a sanitizer's handler). SIGPIPE is
// ignored so that a closed output is an EPIPE write error (a run-time fault).
void InstallSignalHandlers();

// Test and fuzzing seam: when set, RunTimeFault and EndRun call the trap with
// the exit status (217 or the orderly status) and the fault code (0 for EndRun)
// instead of ending the process. The trap must not return (it throws or jumps).
using EndTrap = void (*)(int exitStatus, int faultCode);
void SetEndTrap(EndTrap trap);
