#pragma once
// The platform side of the shutdown mechanism: the signals (or their
// platform's equivalent), the error stream and the process end. One
// implementation per platform (shutdown_posix.cpp).

#include <cstddef>

// Writes the bytes to standard error, whole: a short write goes on where it
// stopped, and a standard error that takes nothing for now (non-blocking, a
// full pipe) is waited for, as a blocking one would be. A failure is ignored
// (nobody is left to tell).
void PlatformWriteStandardError(const char* bytes, std::size_t count);

// Ends the process at once with the status: no atexit handlers, no flushing.
[[noreturn]] void PlatformExit(int status);

// Opens the null device on each of standard input, output and error that is
// closed (standard output for reading only, see OpenStandardStreams); false
// when one could not be opened.
bool PlatformOpenStandardStreams();

// Blocks the signals of the run and installs the recording handler and the
// fault handler (see InstallSignalHandlers).
void PlatformInstallSignalHandlers();

// Lets the signals pending on the run in, so that their handler records them.
void PlatformLetPendingSignalsIn();
// The first end recorded (a signal number), 0 when none.
int PlatformRecordedEnd();
// Whether a stop / a continue was recorded since the last call; each clears
// its record.
bool PlatformTakeRecordedStop();
bool PlatformTakeRecordedContinue();
// Records a stop as if SIGTSTP had come; false when SIGTSTP was not at its
// default at start (the run does not stop itself then).
bool PlatformRecordStop();
// Stops the process as SIGTSTP's default action does; returns when it is
// continued (at once in an orphaned process group, which is not stopped).
void PlatformStopRun();
// Sends SIGINT to the process (it is recorded at the next known point).
void PlatformRaiseInterrupt();
// Records a quit as if SIGQUIT had come; false when SIGQUIT was not at its
// default at start or was blocked (a quit from the terminal would end
// nothing then), and where there is no SIGQUIT.
bool PlatformRecordQuit();
// The number of the hang-up signal; 0 where there is none.
int PlatformHangUpSignal();

// From here the run's waits keep the signals out (CloseRun).
void PlatformCloseRun();
// The end is under way: every signal the process can hold back is held back
// for good, so that none cuts a cleanup short.
void PlatformHoldEverySignal();

// The run is complete: an end by a signal from outside becomes status 0.
void PlatformMarkRunComplete();
// Ends the process by the signal: status 0 instead when the run is complete.
[[noreturn]] void PlatformEndBySignal(int signalNumber);

// Runs the registered cleanups that have not run yet (the fault handler, and
// the portable side).
void RunRemainingCleanups();
