#include "base/shutdown_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "base/shutdown_platform.h"

// POSIX signals, acted on at known points. The signals that end a run from
// outside and the job-control ones are blocked from the start of the run to
// its end; their handler only records the number. They are let in only inside
// the run's waits (ppoll with the mask found at start), and the run acts on
// what was recorded in normal context (ServeSignals, shutdown.cpp), where any
// call is allowed. Between two waits nothing can cut the run.
//
// The faults of the processor (SIGSEGV and its kin) and abort (SIGABRT, from
// std::terminate, the C library's heap checks, a sanitizer) cannot wait for a
// known point: their handler runs the cleanups, which read only what was set
// before it could run (the terminal mode saved, a temporary file's name), and
// ends the process by the same signal. A second fault inside it ends the
// process at once by the default action. The same signals sent by another
// process (kill -SEGV: a code of SI_USER or below, another sender) cannot be
// held for a known point either, as they cannot be blocked; once the run is
// complete they end it as every other signal from outside does then, with
// status 0. The program's own abort() names the program as its sender, and a
// real fault has a code above 0: both end the process by the signal.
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

// Set once the run's work is done: an end from outside then ends it in
// order, with status 0. Read by the fault handler.
volatile sig_atomic_t runComplete = 0;
// The signals of the run that were at their default at start and now are
// recorded and blocked; the mask found at start, which the waits put in force.
sigset_t recordedSet;
sigset_t maskAtStart;
sigset_t deliverableSet;  // the recorded ones that the mask found at start lets through
bool signalsInstalled = false;
bool stopAllowed = false;  // SIGTSTP was at its default at start
bool runClosing = false;   // CloseRun: the waits keep the signals out

volatile sig_atomic_t recordedEnd = 0;
volatile sig_atomic_t recordedStop = 0;
volatile sig_atomic_t recordedContinue = 0;

extern "C" void OnRecordedSignal(int signalNumber) {
  if (signalNumber == SIGTSTP) {
    recordedStop = 1;
  } else if (signalNumber == SIGCONT) {
    recordedContinue = 1;
  } else if (recordedEnd == 0) {
    recordedEnd = signalNumber;
  }
}

// Sets the default action, lets the signal through and sends it again.
[[noreturn]] void DieBy(int signalNumber) {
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

// Whether the signal came from another process (kill, sigqueue), not from
// the processor or from the program itself (abort, raise).
bool SentFromOutside(const siginfo_t* info) {
  return info != nullptr && info->si_code <= 0 && info->si_pid != ::getpid();
}

extern "C" void OnFault(int signalNumber, siginfo_t* info, void*) {
  RunRemainingCleanups();  // the handler's mask holds every other signal back
  if (runComplete != 0 && SentFromOutside(info)) _exit(0);
  DieBy(signalNumber);
}

// Catches the signal unless its disposition at start is not the default.
bool CatchUnlessTaken(int signalNumber, const struct sigaction& handler) {
  struct sigaction found {};
  if (sigaction(signalNumber, nullptr, &found) != 0) return false;  // not a signal here
  if (found.sa_handler != SIG_DFL) return false;                    // ignored, or someone else's handler
  return sigaction(signalNumber, &handler, nullptr) == 0;
}

// Every signal this file catches or blocks, the faults included.
void EverySignal(sigset_t* set) {
  sigfillset(set);
  sigdelset(set, SIGKILL);
  sigdelset(set, SIGSTOP);
}

}  // namespace

void PlatformWriteStandardError(const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(STDERR_FILENO, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // Non-blocking and full for now: the report waits for room, as on a
        // blocking standard error (every signal is held by now).
        pollfd room{STDERR_FILENO, POLLOUT, 0};
        ::poll(&room, 1, -1);
        continue;
      }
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
      // Standard output for reading only: a write there fails (EBADF), as on
      // the output closed at start, while the number stays taken.
      opened = ::open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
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
  if (signalsInstalled) return;
  signalsInstalled = true;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);  // a file-size limit: the write fails with EFBIG (a run-time fault)

  // The recording handler: SA_RESTART is not set, so a wait that a signal
  // cuts returns at once.
  struct sigaction record {};
  record.sa_handler = OnRecordedSignal;
  sigfillset(&record.sa_mask);
  sigemptyset(&recordedSet);
  for (int s : OutsideSignals) {
    if (CatchUnlessTaken(s, record)) sigaddset(&recordedSet, s);
  }
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {
    if (CatchUnlessTaken(s, record)) sigaddset(&recordedSet, s);
  }
#endif
  stopAllowed = CatchUnlessTaken(SIGTSTP, record);
  if (stopAllowed) sigaddset(&recordedSet, SIGTSTP);
  if (CatchUnlessTaken(SIGCONT, record)) sigaddset(&recordedSet, SIGCONT);
  sigprocmask(SIG_BLOCK, &recordedSet, &maskAtStart);
  sigemptyset(&deliverableSet);
  for (int s = 1; s < NSIG; ++s) {
    if (sigismember(&recordedSet, s) == 1 && sigismember(&maskAtStart, s) != 1) sigaddset(&deliverableSet, s);
  }

  struct sigaction fault {};
  fault.sa_sigaction = OnFault;
  fault.sa_flags = SA_SIGINFO | SA_RESETHAND;  // a fault that comes back ends the process by the default action
  EverySignal(&fault.sa_mask);
  for (int s : FaultSignals) CatchUnlessTaken(s, fault);
}

WaitOutcome WaitForDescriptor(int descriptor, bool forWriting, int timeoutMilliseconds) {
  pollfd watch{descriptor, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  timespec limit{};
  if (timeoutMilliseconds >= 0) {
    limit.tv_sec = timeoutMilliseconds / 1000;
    limit.tv_nsec = static_cast<long>(timeoutMilliseconds % 1000) * 1000000L;
  }
  // Before the handlers are in place (a test of one module), and once the run
  // closes, the mask in force stays.
  const sigset_t* mask = signalsInstalled && !runClosing ? &maskAtStart : nullptr;
  const int ready = ::ppoll(&watch, 1, timeoutMilliseconds >= 0 ? &limit : nullptr, mask);
  if (ready > 0) return WaitOutcome::Ready;
  if (ready == 0) return WaitOutcome::TimedOut;
  if (errno == EINTR) return WaitOutcome::Signalled;
  return WaitOutcome::Ready;  // the read or write that follows tells what is wrong
}

bool BackgroundTerminalChangeStops() {
  struct sigaction action {};
  sigset_t blocked;
  return sigaction(SIGTTOU, nullptr, &action) == 0 && action.sa_handler == SIG_DFL &&
         sigprocmask(SIG_BLOCK, nullptr, &blocked) == 0 && sigismember(&blocked, SIGTTOU) == 0;
}

void PlatformLetPendingSignalsIn() {
  if (!signalsInstalled || runClosing) return;
  // Taken one by one without a wait and recorded as the handler would; a
  // signal that was blocked before the run stays pending, as it was.
  const timespec now{0, 0};
  for (;;) {
    const int taken = ::sigtimedwait(&deliverableSet, nullptr, &now);
    if (taken <= 0) return;
    OnRecordedSignal(taken);
  }
}

int PlatformRecordedEnd() { return recordedEnd; }

bool PlatformTakeRecordedStop() {
  const bool stop = recordedStop != 0;
  recordedStop = 0;
  return stop;
}

bool PlatformTakeRecordedContinue() {
  const bool resumed = recordedContinue != 0;
  recordedContinue = 0;
  return resumed;
}

bool PlatformRecordStop() {
  if (!stopAllowed) return false;
  recordedStop = 1;
  return true;
}

void PlatformStopRun() {
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction mine {};
  sigaction(SIGTSTP, &stop, &mine);
  sigset_t tstp, held;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  // Pending while blocked, it stops the process as soon as it is let through
  // (an orphaned process group is not stopped: the kernel drops it).
  raise(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, &held);
  sigprocmask(SIG_SETMASK, &held, nullptr);
  sigaction(SIGTSTP, &mine, nullptr);
}

void PlatformRaiseInterrupt() { raise(SIGINT); }

bool PlatformRecordQuit() {
  if (!signalsInstalled || sigismember(&deliverableSet, SIGQUIT) != 1) return false;
  if (recordedEnd == 0) recordedEnd = SIGQUIT;  // the recorded signals are blocked here: no handler runs meanwhile
  return true;
}

int PlatformHangUpSignal() { return SIGHUP; }

void PlatformCloseRun() { runClosing = true; }

void PlatformHoldEverySignal() {
  // The faults sent from outside wait too; a real fault of the processor
  // inside a cleanup ends the process at once by the default action.
  sigset_t every;
  EverySignal(&every);
  sigprocmask(SIG_BLOCK, &every, nullptr);
}

void PlatformEndBySignal(int signalNumber) {
  // The report stands complete: an end by the signal would tell the parent
  // that the run was cut short.
  if (runComplete) _exit(0);
  DieBy(signalNumber);
}
