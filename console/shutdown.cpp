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
EndTrap endTrap = nullptr;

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

extern "C" void OnFatalSignal(int signalNumber) {
  RunCleanups();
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
    case FaultReadError: return "Read error";
    case FaultWriteError: return "Write error";
    case FaultFileNotOpen: return "File not open";
    case FaultInvalidInput: return "Invalid input";
    case FaultDivisionByZero: return "Division by zero";
    case FaultRangeCheck: return "Range check error";
    case FaultFloatOverflow: return "Floating point overflow";
    case FaultInvalidFloat: return "Invalid floating point operation";
    case FaultIntegerOverflow: return "Arithmetic overflow";
    default: return "Run-time error";
  }
}

void RegisterCleanup(CleanupAction action) {
  if (cleanupCount < MaxCleanups) {
    cleanups[cleanupCount] = action;
    cleanupCount = cleanupCount + 1;
  }
}

void RunCleanups() {
  // Each action runs once, even when a signal arrives while they run.
  while (cleanupCount > 0) {
    cleanupCount = cleanupCount - 1;
    cleanups[cleanupCount]();
  }
}

void EndRun(int exitStatus) {
  if (endTrap != nullptr) endTrap(exitStatus, 0);
  RunCleanups();
  std::_Exit(exitStatus);
}

void RunTimeFault(int code, std::string_view detail) {
  if (endTrap != nullptr) endTrap(FaultExitStatus, code);
  RunCleanups();
  char number[16];
  int length = 0;
  for (int v = code; length == 0 || v > 0; v /= 10) number[length++] = static_cast<char>('0' + v % 10);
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
  std::_Exit(FaultExitStatus);
}

void InstallSignalHandlers() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  struct sigaction fatal {};
  fatal.sa_handler = OnFatalSignal;
  sigemptyset(&fatal.sa_mask);
  const int fatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  for (int s : fatalSignals) sigaddset(&fatal.sa_mask, s);
  for (int s : fatalSignals) sigaction(s, &fatal, nullptr);
}

void SetEndTrap(EndTrap trap) { endTrap = trap; }
