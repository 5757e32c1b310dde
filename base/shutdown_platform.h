#pragma once
// The platform side of the shutdown mechanism: holding the fatal signals (or
// their platform's equivalent) back, the error stream, the process end and
// the signal handlers. One implementation per platform (shutdown_posix.cpp).
// Every function here is async-signal-safe.

#include <cstddef>

// Holds every fatal signal that comes from outside back / lets them through
// again (a fault of the processor cannot be held back). Not nested: the
// portable side counts the holds.
void PlatformHoldFatalSignals();
void PlatformReleaseFatalSignals();

// Writes the bytes to standard error; a failure is ignored (nobody is left to
// tell).
void PlatformWriteStandardError(const char* bytes, std::size_t count);

// Ends the process at once with the status: no atexit handlers, no flushing.
[[noreturn]] void PlatformExit(int status);

// Installs the handlers of the fatal signals. A handler runs the cleanups with
// RunCleanupsHeld (the signals are held by then) and ends the process by the
// same signal.
void PlatformInstallSignalHandlers();

// Runs the registered cleanups that have not run yet; the caller holds the
// fatal signals (a signal handler, or the portable side).
void RunCleanupsHeld();
