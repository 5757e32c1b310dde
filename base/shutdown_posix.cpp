#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "base/shutdown_platform.h"

// POSIX signals. Every signal whose default action ends the process is
// caught: the handler runs the cleanups and ends the process by the same
// signal, so that the parent sees how the run ended. SIGPIPE is ignored, so
// that a closed output is an EPIPE write error (a run-time fault).
//
// Two kinds are told apart. The signals that come from outside (a key, kill,
// a timer, a limit) are held back over the stretches that must not be cut.
// The faults the processor raises on the instruction that caused them
// (SIGSEGV and its kin) cannot be held back: they are caught, so that the
// terminal is restored after a crash too, but a second fault while the
// cleanups run ends the process at once by the default action.
//
// A signal whose disposition at start is not the default is left as found:
// one ignored at start (nohup, a background job) stays ignored, and a handler
// in place before main (a sanitizer's, which reports the fault itself) stays
// in charge.

namespace {

constexpr int OutsideSignals[] = {
    SIGINT,    SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGIO
    SIGIO,
#endif
#if defined(SIGPOLL) && (!defined(SIGIO) || SIGPOLL != SIGIO)
    SIGPOLL,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// The real-time signals end the process by default too; their range is known
// only at run time.
void AddRealTimeSignals(sigset_t* set) {
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(set, s);
#else
  (void)set;
#endif
}

// The signals held back by PlatformHoldFatalSignals.
void OutsideSet(sigset_t* set) {
  sigemptyset(set);
  for (int s : OutsideSignals) sigaddset(set, s);
  AddRealTimeSignals(set);
}

// Everything that is held back while a handler runs: the signals from
// outside, a stop and a continue, and for a fault the faults too, so that a
// fault inside the cleanups of a fault ends the process at once.
void HandlerMask(sigset_t* set, bool withFaults) {
  OutsideSet(set);
  sigaddset(set, SIGTSTP);  // no stop in the middle of the cleanups
  sigaddset(set, SIGCONT);
  if (withFaults) {
    for (int s : FaultSignals) sigaddset(set, s);
  }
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

// Catches the signal unless its disposition at start is not the default.
void CatchUnlessTaken(int signalNumber, const struct sigaction& handler) {
  struct sigaction found {};
  if (sigaction(signalNumber, nullptr, &found) != 0) return;  // not a signal here
  if (found.sa_handler != SIG_DFL) return;                    // ignored, or someone else's handler
  sigaction(signalNumber, &handler, nullptr);
}

}  // namespace

void PlatformHoldFatalSignals() {
  sigset_t fatal;
  OutsideSet(&fatal);
  sigprocmask(SIG_BLOCK, &fatal, nullptr);
}

void PlatformReleaseFatalSignals() {
  sigset_t fatal;
  OutsideSet(&fatal);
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

  struct sigaction outside {};
  outside.sa_handler = OnFatalSignal;
  HandlerMask(&outside.sa_mask, false);
  for (int s : OutsideSignals) CatchUnlessTaken(s, outside);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) CatchUnlessTaken(s, outside);
#endif

  struct sigaction fault {};
  fault.sa_handler = OnFatalSignal;
  fault.sa_flags = SA_RESETHAND;  // a fault that comes back ends the process by the default action
  HandlerMask(&fault.sa_mask, true);
  for (int s : FaultSignals) CatchUnlessTaken(s, fault);
}
