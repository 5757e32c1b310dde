#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "base/shutdown_platform.h"

// POSIX signals. Every signal whose default action ends the process is
// caught: the handler runs the cleanups and ends the process by the same
// signal, so that the parent sees how the run ended; once the run's work is
// done, a signal from outside ends it with status 0 instead. SIGPIPE is
// ignored, so that a closed output is an EPIPE write error (a run-time
// fault).
//
// Two kinds are told apart. The signals that come from outside (a key, kill,
// a timer, a limit) are caught with the other fatal signals held back while
// the cleanups run. The faults the processor raises on the instruction that
// caused them (SIGSEGV and its kin) are caught so that the terminal is
// restored after a crash too, but a second fault while the cleanups run ends
// the process at once by the default action.
//
// Over the stretches that must not be cut (a file created and not yet
// registered for removal, a report being rewritten) every fatal signal is
// held back, the fault class too: the same numbers can be sent from outside
// (kill -ABRT, kill -SEGV), and one of those must wait like any other. A real
// fault of the processor inside a held stretch cannot wait: the kernel ends
// the process at once by the default action, without the cleanups. That is
// accepted, as the held stretches are a few system calls long.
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

// The signals that come from outside only.
void OutsideSet(sigset_t* set) {
  sigemptyset(set);
  for (int s : OutsideSignals) sigaddset(set, s);
  AddRealTimeSignals(set);
}

// The signals held back by PlatformHoldFatalSignals: all of them.
void HeldSet(sigset_t* set) {
  OutsideSet(set);
  for (int s : FaultSignals) sigaddset(set, s);
}

// Everything that is held back while a handler runs: every fatal signal, and
// a stop and a continue. A signal sent while the cleanups run waits, so none
// can cut one of them short (the terminal left raw); a fault of the processor
// inside the cleanups ends the process at once by the default action.
void HandlerMask(sigset_t* set) {
  HeldSet(set);
  sigaddset(set, SIGTSTP);  // no stop in the middle of the cleanups
  sigaddset(set, SIGCONT);
}

// Set once the run's work is done: a signal from outside then ends it in
// order, with status 0.
volatile sig_atomic_t runComplete = 0;

bool IsFaultSignal(int signalNumber) {
  for (int s : FaultSignals) {
    if (s == signalNumber) return true;
  }
  return false;
}

extern "C" void OnFatalSignal(int signalNumber) {
  RunCleanupsHeld();  // the handler's mask holds the other fatal signals back
  // The report stands complete: an end by the signal would tell the parent
  // that the run was cut short.
  if (runComplete != 0 && !IsFaultSignal(signalNumber)) _exit(0);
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

// The signal mask from before the outermost hold (the portable side counts
// the holds): a release gives it back as it was, so a signal that the parent
// had blocked stays blocked.
sigset_t maskBeforeHold;

void PlatformHoldFatalSignals() {
  sigset_t fatal;
  HeldSet(&fatal);
  sigprocmask(SIG_BLOCK, &fatal, &maskBeforeHold);
}

void PlatformReleaseFatalSignals() { sigprocmask(SIG_SETMASK, &maskBeforeHold, nullptr); }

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

bool PlatformOpenStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;  // open
    int opened;
    do {
      opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return false;
    // The lowest free number is taken, and the ones below are open by now: it
    // is fd. Moved there all the same should it not be.
    if (opened != fd) {
      const bool moved = ::dup2(opened, fd) == fd;
      ::close(opened);
      if (!moved) return false;
    }
  }
  return true;
}

void PlatformMarkRunComplete() { runComplete = 1; }

void PlatformInstallSignalHandlers() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);  // a file-size limit: the write fails with EFBIG (a run-time fault)

  struct sigaction outside {};
  outside.sa_handler = OnFatalSignal;
  HandlerMask(&outside.sa_mask);
  for (int s : OutsideSignals) CatchUnlessTaken(s, outside);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) CatchUnlessTaken(s, outside);
#endif

  struct sigaction fault {};
  fault.sa_handler = OnFatalSignal;
  fault.sa_flags = SA_RESETHAND;  // a fault that comes back ends the process by the default action
  HandlerMask(&fault.sa_mask);
  for (int s : FaultSignals) CatchUnlessTaken(s, fault);
}
