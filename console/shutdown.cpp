#include "console/shutdown.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int MaxCleanups = 8;
CleanupAction cleanups[MaxCleanups];
volatile sig_atomic_t cleanupCount = 0;
bool exitHookInstalled = false;
EndTrap endTrap = nullptr;

// The first run-time fault of the run: a fault raised again while its
// cleanups run (by a cleanup) only lets the remaining cleanups run, and the
// first report is the one written.
bool faultUnderway = false;
int firstFaultCode = 0;
std::string_view firstFaultDetail;

constexpr int FatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Holds the fatal signals back, so that a cleanup is never cut short by one.
void BlockFatalSignals(sigset_t* previous) {
  sigset_t fatal;
  sigemptyset(&fatal);
  for (int s : FatalSignals) sigaddset(&fatal, s);
  sigprocmask(SIG_BLOCK, &fatal, previous);
}

// Each action runs once: it is taken off the list before it runs.
void RunCleanupsBlocked() {
  while (cleanupCount > 0) {
    cleanupCount = cleanupCount - 1;
    cleanups[cleanupCount]();
  }
}

void WriteAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t written = ::write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // standard error is gone: nothing more can be said
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

void WriteText(int fd, std::string_view text) { WriteAll(fd, text.data(), text.size()); }

// "Errore di run-time <n> (<name>): <detail>" and a line end on standard error.
void WriteFaultReport(int code, std::string_view detail) {
  char number[16];
  int length = 0;
  const bool negative = code < 0;
  unsigned int v = negative ? 0u - static_cast<unsigned int>(code) : static_cast<unsigned int>(code);
  do {
    number[length++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  if (negative) number[length++] = '-';
  char digits[16];
  for (int i = 0; i < length; ++i) digits[i] = number[length - 1 - i];

  WriteText(STDERR_FILENO, "Errore di run-time ");
  WriteAll(STDERR_FILENO, digits, static_cast<std::size_t>(length));
  WriteText(STDERR_FILENO, " (");
  WriteText(STDERR_FILENO, FaultName(code));
  WriteText(STDERR_FILENO, ")");
  if (!detail.empty()) {
    WriteText(STDERR_FILENO, ": ");
    WriteText(STDERR_FILENO, detail);
  }
  WriteText(STDERR_FILENO, "\r\n");
}

[[noreturn]] void FinishFault() {
  RunCleanupsBlocked();
  WriteFaultReport(firstFaultCode, firstFaultDetail);
  std::_Exit(FaultExitStatus);
}

extern "C" void RunCleanupsAtExit() { RunCleanups(); }

extern "C" void OnFatalSignal(int signalNumber) {
  RunCleanupsBlocked();  // the handler's mask holds the other fatal signals back
  // End by the same signal, so the parent sees how the run ended.
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  sigaction(signalNumber, &deflt, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signalNumber);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signalNumber);
  _exit(128 + signalNumber);
}

}  // namespace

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

void RunCleanups() {
  sigset_t previous;
  BlockFatalSignals(&previous);
  RunCleanupsBlocked();
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void EndRun(int exitStatus) {
  if (endTrap != nullptr) endTrap(exitStatus, 0);
  BlockFatalSignals(nullptr);
  if (faultUnderway) FinishFault();  // called by a cleanup of a fault: the fault ends the run
  RunCleanupsBlocked();
  std::_Exit(exitStatus);
}

void RunTimeFault(int code, std::string_view detail) {
  if (endTrap != nullptr) endTrap(FaultExitStatus, code);
  BlockFatalSignals(nullptr);
  if (!faultUnderway) {
    faultUnderway = true;
    firstFaultCode = code;
    firstFaultDetail = detail;
  }
  FinishFault();
}

void InstallSignalHandlers() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  struct sigaction fatal {};
  fatal.sa_handler = OnFatalSignal;
  sigemptyset(&fatal.sa_mask);
  for (int s : FatalSignals) sigaddset(&fatal.sa_mask, s);
  for (int s : FatalSignals) {
    // A signal ignored at start (nohup, a background job) stays ignored.
    struct sigaction found {};
    if (sigaction(s, nullptr, &found) == 0 && found.sa_handler == SIG_IGN) continue;
    sigaction(s, &fatal, nullptr);
  }
}

void SetEndTrap(EndTrap trap) { endTrap = trap; }
