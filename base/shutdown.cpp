#include "base/shutdown.h"

#include <cstdlib>

#include "base/decimal.h"
#include "base/shutdown_platform.h"

namespace {

constexpr int MaxCleanups = 8;
CleanupAction cleanups[MaxCleanups];
// Read by the fault handler while the run registers: an action is in place
// before it is counted.
volatile int cleanupCount = 0;
bool exitHookInstalled = false;
EndTrap endTrap = nullptr;
StopActions stopActions{nullptr, nullptr};

// The first run-time fault of the run: a fault raised again while its
// cleanups run (by a cleanup) only lets the remaining cleanups run, and the
// first report is the one written.
bool faultUnderway = false;
int firstFaultCode = 0;
std::string_view firstFaultDetail;

void WriteText(std::string_view text) { PlatformWriteStandardError(text.data(), text.size()); }

// "Errore di run-time <n> (<name>): <detail>" and a line end on standard error.
void WriteFaultReport(int code, std::string_view detail) {
  char digits[MaxDecimalLength];
  const int length = WriteDecimal(code, digits);

  WriteText("Errore di run-time ");
  PlatformWriteStandardError(digits, static_cast<std::size_t>(length));
  WriteText(" (");
  WriteText(FaultName(code));
  WriteText(")");
  if (!detail.empty()) {
    WriteText(": ");
    WriteText(detail);
  }
  WriteText("\r\n");
}

[[noreturn]] void FinishFault() {
  RunRemainingCleanups();
  WriteFaultReport(firstFaultCode, firstFaultDetail);
  PlatformExit(FaultExitStatus);
}

extern "C" void RunCleanupsAtExit() { RunCleanups(); }

}  // namespace

// Each action runs once: it is taken off the list before it runs.
void RunRemainingCleanups() {
  while (cleanupCount > 0) {
    cleanupCount = cleanupCount - 1;
    cleanups[cleanupCount]();
  }
}

std::string_view FaultName(int code) {
  switch (code) {
    case FaultReadError:
      return "Read error";
    case FaultWriteError:
      return "Write error";
    case FaultFileNotOpen:
      return "File not open";
    case FaultInvalidInput:
      return "Invalid input";
    case FaultDivisionByZero:
      return "Division by zero";
    case FaultRangeCheck:
      return "Range check error";
    case FaultFloatOverflow:
      return "Floating point overflow";
    case FaultInvalidFloat:
      return "Invalid floating point operation";
    case FaultIntegerOverflow:
      return "Arithmetic overflow";
    default:
      return "Run-time error";
  }
}

void RegisterCleanup(CleanupAction action) {
  for (int i = 0; i < cleanupCount; ++i) {
    if (cleanups[i] == action) return;  // registered already
  }
  if (cleanupCount >= MaxCleanups) RunTimeFault(FaultRangeCheck, "troppe azioni di chiusura registrate");
  if (!exitHookInstalled) {
    // A return from main ends the run too: the cleanups then run at exit.
    std::atexit(RunCleanupsAtExit);
    exitHookInstalled = true;
  }
  cleanups[cleanupCount] = action;  // in place before it is counted, for a signal in between
  cleanupCount = cleanupCount + 1;
}

void RunCleanups() { RunRemainingCleanups(); }

namespace {

// An end from outside, acted on at a known point: the same way out as every
// other end.
[[noreturn]] void EndBySignal(int signalNumber) {
  PlatformHoldEverySignal();
  if (faultUnderway) FinishFault();  // called by a cleanup of a fault: the fault ends the run
  RunRemainingCleanups();
  PlatformEndBySignal(signalNumber);
}

}  // namespace

bool ServeSignals() {
  bool screenLost = false;
  bool takeAgain = false;
  for (;;) {
    PlatformLetPendingSignalsIn();
    const int end = PlatformRecordedEnd();
    if (end != 0) EndBySignal(end);
    if (PlatformTakeRecordedStop()) {
      if (stopActions.handBack != nullptr) stopActions.handBack();
      PlatformStopRun();
      // Continued (or never stopped, in an orphaned process group): what came
      // meanwhile is looked at again before the terminal is taken.
      screenLost = true;
      takeAgain = true;
      continue;
    }
    if (PlatformTakeRecordedContinue()) {
      screenLost = true;
      takeAgain = true;
    }
    if (takeAgain && stopActions.takeAgain != nullptr) stopActions.takeAgain();
    return screenLost;
  }
}

void SetStopActions(StopActions actions) { stopActions = actions; }

bool SuspendRun() {
  if (!PlatformRecordStop()) return false;
  ServeSignals();
  return true;
}

void InterruptRun() {
  PlatformRaiseInterrupt();
  ServeSignals();
}

void QuitRun() {
  if (PlatformRecordQuit()) ServeSignals();
}

bool HangUpRecorded() {
  PlatformLetPendingSignalsIn();
  const int hangUp = PlatformHangUpSignal();
  return hangUp != 0 && PlatformRecordedEnd() == hangUp;
}

void CloseRun() { PlatformCloseRun(); }

void EndRun(int exitStatus) {
  if (endTrap != nullptr) endTrap(exitStatus, 0);
  PlatformHoldEverySignal();         // for good: the process ends here
  if (faultUnderway) FinishFault();  // called by a cleanup of a fault: the fault ends the run
  RunRemainingCleanups();
  PlatformExit(exitStatus);
}

void RunTimeFault(int code, std::string_view detail) {
  if (endTrap != nullptr) endTrap(FaultExitStatus, code);
  PlatformHoldEverySignal();
  if (!faultUnderway) {
    faultUnderway = true;
    firstFaultCode = code;
    firstFaultDetail = detail;
  }
  FinishFault();
}

void OpenStandardStreams() {
  if (!PlatformOpenStandardStreams())
    RunTimeFault(FaultFileNotOpen, "flusso standard chiuso e dispositivo nullo non disponibile");
}

void InstallSignalHandlers() { PlatformInstallSignalHandlers(); }

void MarkRunComplete() { PlatformMarkRunComplete(); }

void SetEndTrap(EndTrap trap) { endTrap = trap; }
