#pragma once
// How a run ends: normally, with a run-time fault, or by a signal. Every end
// runs the registered cleanups (terminal restored, temporary report removed)
// before the process goes; an end by a signal is acted on at a known point of
// the run, in normal context.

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

// A cleanup action, run at every end of the run: in order at the ends the
// run acts on (EndRun, RunTimeFault, a signal acted on at a known point), and
// by the fault handler after a fault of the processor (SIGSEGV, an abort). So
// that the fault handler may run it too, an action is async-signal-safe and
// reads only what was set before it could run. Actions run once, the last
// registered first; a return from main runs them too (at exit). At most 8
// actions; an action registered already (and not yet run) is not added again.
using CleanupAction = void (*)();
void RegisterCleanup(CleanupAction action);
void RunCleanups();

// Signals are acted on at known points, never inside a handler. The signals
// that end a run from outside (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, ...)
// and the job-control ones (SIGTSTP, SIGCONT) are blocked for the whole run;
// their handler only records them, and they are let in only inside the run's
// waits (a console read or write, the wait for a key). ServeSignals, called
// after such a wait and between the stages of the run, acts on what was
// recorded. What runs between two known points is never cut by them: the
// commit of the report, say.
//
// An end from outside: the cleanups run and the process ends by the same
// signal, so that the parent sees how the run ended; once the run is marked
// complete (the report stands in its place), with status 0, as the run lost
// nothing. A stop (SIGTSTP): the terminal is handed back (StopActions), the
// run stops as by the default action, and the terminal is taken again when
// it is continued; a continue after a stop from outside (SIGSTOP) takes the
// terminal again too. Returns true when the run was stopped or continued
// since the last known point: whatever the terminal showed may have to be
// drawn again.
bool ServeSignals();

// What the console does around a stop: hands the terminal back as it was
// found / takes it again in the mode in force (nothing when the run is not in
// the foreground). Either may be null.
struct StopActions {
  void (*handBack)();
  void (*takeAgain)();
};
void SetStopActions(StopActions actions);

// The suspend key typed at the prompt: the run stops as by SIGTSTP (see
// ServeSignals), when SIGTSTP was at its default when the run started. True
// when it stopped (the prompt line is to be drawn again); false when a stop is
// not the run's to take (ignored at start, as under a shell without job
// control, and always on Windows).
bool SuspendRun();

// The interrupt key typed at the prompt: the run ends as by SIGINT from the
// terminal. Returns only when SIGINT was ignored or blocked when the run
// started.
void InterruptRun();

// The quit key typed at the prompt: the run ends as by SIGQUIT from the
// terminal, when SIGQUIT was at its default when the run started (and not
// blocked). Returns otherwise, and always on Windows, which has no quit key.
void QuitRun();

// Whether the terminal's hang-up signal (SIGHUP) has been recorded as the
// first end: a closing key wait takes it as the end of the terminal, an
// orderly end, not as an end by the signal. Lets pending signals in first.
bool HangUpRecorded();

// The run's work is done: the report stands complete in its place. From here
// a signal from outside acted on ends the run in order, with status 0.
void MarkRunComplete();

// From here to the process's end no known point acts on a signal: the key has
// been pressed and the run closes its report and its console by itself.
void CloseRun();

// Ends the run in order with the given exit status (0 at every orderly end).
[[noreturn]] void EndRun(int exitStatus);

// Ends the run with a run-time fault: the cleanups run (the terminal is
// restored), a report naming the fault and its number, with the detail, goes to
// standard error, and the process ends with status 217. Nothing more is written
// on the console. A fault raised by a cleanup of a fault (or an EndRun there)
// lets the remaining cleanups run, and the first fault is the one reported.
[[noreturn]] void RunTimeFault(int code, std::string_view detail);

// The first act of a run: standard input, output and error are made sure to
// be open, so that no file the run opens later takes the number of one closed
// at start (prog >&-) and receives what is meant for that stream (a fault
// report written into the report, say). Standard input or error closed at
// start is opened on the null device (what goes there is lost). Standard
// output closed at start is taken by the null device opened for reading only:
// the number stays taken and the run's first console write fails as on a
// closed output, a run-time fault (error 101, "uscita non aperta"). A stream
// that can be neither found open nor opened is a run-time fault (error 103)
// before anything else happens.
void OpenStandardStreams();

// Blocks the signals that end a run from outside and the job-control ones
// for the whole run, with the recording handler on each (see ServeSignals),
// and puts the fault handler on the faults of the processor and on abort
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS): it runs the
// cleanups and ends the process by the same signal; one of them sent by
// another process (kill, sigqueue) once the run is complete ends it with
// status 0 instead, as every other signal from outside does then. A signal whose disposition
// at start is not the default stays as found (ignored, as under nohup; a
// sanitizer's handler). SIGPIPE and SIGXFSZ are ignored, so that a closed
// output or a size limit is a failed write (a run-time fault).
void InstallSignalHandlers();

// Test and fuzzing seam: when set, RunTimeFault and EndRun call the trap with
// the exit status (217 or the orderly status) and the fault code (0 for EndRun)
// instead of ending the process. The trap must not return (it throws or jumps).
using EndTrap = void (*)(int exitStatus, int faultCode);
void SetEndTrap(EndTrap trap);
