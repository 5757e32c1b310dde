#pragma once
// The test seam of console/terminal_posix.cpp (never used by the run): the
// calls through which the POSIX terminal waits for its input, reads it and
// tells the time, replaceable as one table so that a test scripts what the
// system answers (a read that fails with a given errno, a wait cut by a
// signal, a monotonic clock that moves as the test says) on any machine.

#include <sys/types.h>
#include <time.h>

#include <cstddef>

#include "base/shutdown_posix.h"  // WaitOutcome

struct TerminalCalls {
  WaitOutcome (*wait)(int descriptor, bool forWriting, int timeoutMilliseconds);  // WaitForDescriptor
  ssize_t (*read)(int descriptor, void* bytes, std::size_t count);
  int (*clockGettime)(clockid_t clock, timespec* now);
};

// The calls in force from here on; nullptr puts the system's back.
void SetTerminalCallsForTest(const TerminalCalls* calls);
