#pragma once
// The run's one kind of wait on POSIX systems, for the other POSIX files of
// the program (never used by portable code): a descriptor is polled with the
// signals that the run blocks let in for the length of the wait only, so that
// a signal from outside is recorded there and acted on by ServeSignals
// (base/shutdown.h). Implemented in shutdown_posix.cpp, the one file that
// changes the signal mask.

enum class WaitOutcome {
  Ready,     // the descriptor is ready (or hung up, or in error: the next read or write tells)
  TimedOut,  // the time ran out first
  Signalled  // a signal was recorded: call ServeSignals, then wait again if the run goes on
};

// Waits until the descriptor can be read (forWriting false) or written, for
// at most timeoutMilliseconds (negative: no limit). After CloseRun signals
// stay out of the wait, which then only ends Ready or TimedOut.
WaitOutcome WaitForDescriptor(int descriptor, bool forWriting, int timeoutMilliseconds);

// Whether a change of the terminal's mode made from a background process
// group stops the run (SIGTTOU at its default and not blocked) until it is in
// the foreground again, rather than being let through by the system.
bool BackgroundTerminalChangeStops();
