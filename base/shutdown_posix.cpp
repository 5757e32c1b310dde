#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "base/shutdown_platform.h"

// POSIX signals: the fatal ones are caught, run the cleanups and end the
// process by the same signal; SIGPIPE is ignored, so that a closed output is
// an EPIPE write error (a run-time fault).

namespace {

constexpr int FatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void FatalSet(sigset_t* set) {
  sigemptyset(set);
  for (int s : FatalSignals) sigaddset(set, s);
}

extern "C" void OnFatalSignal(int signalNumber) {
  RunCleanupsHeld();  // the handler's mask holds the other fatal signals back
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

void PlatformHoldFatalSignals() {
  sigset_t fatal;
  FatalSet(&fatal);
  sigprocmask(SIG_BLOCK, &fatal, nullptr);
}

void PlatformReleaseFatalSignals() {
  sigset_t fatal;
  FatalSet(&fatal);
  sigprocmask(SIG_UNBLOCK, &fatal, nullptr);
}

void PlatformWriteStandardError(const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(STDERR_FILENO, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // standard error is gone: nothing more can be said
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

void PlatformExit(int status) { _exit(status); }

void PlatformInstallSignalHandlers() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);  // a file-size limit: the write fails with EFBIG (a run-time fault)

  struct sigaction fatal {};
  fatal.sa_handler = OnFatalSignal;
  FatalSet(&fatal.sa_mask);
  for (int s : FatalSignals) {
    // A signal ignored at start (nohup, a background job) stays ignored.
    struct sigaction found {};
    if (sigaction(s, nullptr, &found) == 0 && found.sa_handler == SIG_IGN) continue;
    sigaction(s, &fatal, nullptr);
  }
}
