#pragma once
// A run's end caught in a test: while a ScopedEndTrap lives, RunTimeFault and
// EndRun throw RunEnded instead of ending the process; the trap is taken away
// when it goes, also when an assertion fails on the way.

#include "base/shutdown.h"

struct RunEnded {
  int status;  // 217 for a fault, the orderly status for EndRun
  int fault;   // the error number; 0 for EndRun
};

class ScopedEndTrap {
 public:
  ScopedEndTrap() { SetEndTrap(Throw); }
  ~ScopedEndTrap() { SetEndTrap(nullptr); }
  ScopedEndTrap(const ScopedEndTrap&) = delete;
  ScopedEndTrap& operator=(const ScopedEndTrap&) = delete;

 private:
  [[noreturn]] static void Throw(int status, int fault) { throw RunEnded{status, fault}; }
};
