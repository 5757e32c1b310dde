// Signals on POSIX systems: one from outside is recorded and acted on at a
// known point (ServeSignals), the faults at once; either runs the cleanups and
// ends the process by the same signal (one from outside with status 0 once the
// run is complete), and a disposition found at start stays.
#include "base/shutdown_posix.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/shutdown.h"

namespace {

// Cleanups that say on standard error that they ran (write(2) only, as a
// cleanup must be async-signal-safe).
void Say(const char* text, std::size_t length) {
  if (::write(STDERR_FILENO, text, length) < 0) std::_Exit(9);
}
void SayA() { Say("cleanup A\n", 10); }
void SayB() { Say("cleanup B\n", 10); }

// The signals that end a run from outside, real-time ones included.
std::vector<int> OutsideSignals() {
  return {SIGINT,  SIGTERM, SIGHUP, SIGQUIT,   SIGUSR1, SIGUSR2,  SIGALRM,      SIGVTALRM,
          SIGPROF, SIGXCPU, SIGPWR, SIGSTKFLT, SIGIO,   SIGRTMIN, SIGRTMIN + 1, SIGRTMAX};
}
// The faults of the processor and abort (set to their default first, as they
// are when no sanitizer has taken them).
std::vector<int> FaultSignals() { return {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}; }

// A signal from outside is only recorded: the run goes on to its next known
// point, and there the cleanups run and the signal ends the process.
TEST(SignalDeathTest, ASignalFromOutsideEndsTheRunAtTheNextKnownPoint) {
  for (int signalNumber : OutsideSignals()) {
    EXPECT_EXIT(
        {
          ::signal(signalNumber, SIG_DFL);
          InstallSignalHandlers();
          RegisterCleanup(SayA);
          RegisterCleanup(SayB);
          ::kill(::getpid(), signalNumber);
          Say("not yet\n", 8);
          ServeSignals();
          std::_Exit(3);
        },
        ::testing::KilledBySignal(signalNumber), "^not yet\ncleanup B\ncleanup A\n$")
        << strsignal(signalNumber);
  }
}

// A wait lets the signals in: a signal pending before it, or one that comes
// during it, ends the wait as Signalled; without one a wait ends Ready or
// TimedOut.
TEST(SignalDeathTest, AWaitEndsOnASignalAndTheRunActsOnIt) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        RegisterCleanup(SayA);
        int ends[2];
        if (::pipe(ends) != 0) std::_Exit(4);
        if (WaitForDescriptor(ends[0], false, 0) == WaitOutcome::TimedOut) Say("timed out\n", 10);
        if (WaitForDescriptor(ends[1], true, -1) == WaitOutcome::Ready) Say("ready\n", 6);
        ::kill(::getpid(), SIGTERM);
        if (WaitForDescriptor(ends[0], false, -1) == WaitOutcome::Signalled) Say("signalled\n", 10);
        ServeSignals();
        std::_Exit(3);
      },
      ::testing::KilledBySignal(SIGTERM), "^timed out\nready\nsignalled\ncleanup A\n$");
}

// A fault cannot wait for a known point: its handler runs the cleanups at
// once and the process ends by the fault's signal.
TEST(SignalDeathTest, AFaultRunsTheCleanupsAtOnce) {
  for (int signalNumber : FaultSignals()) {
    EXPECT_EXIT(
        {
          ::signal(signalNumber, SIG_DFL);  // a sanitizer's handler would take it instead
          InstallSignalHandlers();
          RegisterCleanup(SayA);
          RegisterCleanup(SayB);
          ::raise(signalNumber);
          std::_Exit(3);
        },
        ::testing::KilledBySignal(signalNumber), "^cleanup B\ncleanup A\n$")
        << strsignal(signalNumber);
  }
}

// A signal that the parent blocked before the start stays blocked in the
// waits and at the known points.
TEST(SignalDeathTest, TheMaskFoundAtStartStays) {
  EXPECT_EXIT(
      {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGTERM);
        sigprocmask(SIG_BLOCK, &blocked, nullptr);
        InstallSignalHandlers();
        RegisterCleanup(SayA);
        ::kill(::getpid(), SIGTERM);
        int ends[2];
        if (::pipe(ends) != 0) std::_Exit(4);
        if (WaitForDescriptor(ends[0], false, 0) == WaitOutcome::TimedOut) Say("timed out\n", 10);
        ServeSignals();
        Say("still here\n", 11);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(3), "^timed out\nstill here\n$");
}

// A signal sent while the cleanups of an end run waits for them for good:
// none of them is cut short (the terminal's restore, say), and the end that
// was under way decides the status.
void SendSignalsAndSayA() {
  ::kill(::getpid(), SIGABRT);
  ::kill(::getpid(), SIGINT);
  SayA();
}
TEST(SignalDeathTest, ASignalDuringTheCleanupsWaitsForThem) {
  EXPECT_EXIT(
      {
        ::signal(SIGABRT, SIG_DFL);
        InstallSignalHandlers();
        RegisterCleanup(SayB);
        RegisterCleanup(SendSignalsAndSayA);
        ::raise(SIGTERM);
        ServeSignals();
        std::_Exit(3);
      },
      ::testing::KilledBySignal(SIGTERM), "^cleanup A\ncleanup B\n$");
  EXPECT_EXIT(
      {
        ::signal(SIGABRT, SIG_DFL);
        InstallSignalHandlers();
        RegisterCleanup(SayB);
        RegisterCleanup(SendSignalsAndSayA);
        EndRun(0);
      },
      ::testing::ExitedWithCode(0), "^cleanup A\ncleanup B\n$");
}

// Once the run is marked complete, a signal from outside acted on runs the
// cleanups and ends the process with status 0; the faults still end it by
// their signal. After CloseRun no known point acts on a signal at all.
TEST(SignalDeathTest, AfterTheRunIsCompleteASignalFromOutsideEndsWithStatusZero) {
  for (int signalNumber : OutsideSignals()) {
    EXPECT_EXIT(
        {
          ::signal(signalNumber, SIG_DFL);
          InstallSignalHandlers();
          RegisterCleanup(SayA);
          RegisterCleanup(SayB);
          ::kill(::getpid(), signalNumber);
          MarkRunComplete();
          ServeSignals();
          std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "^cleanup B\ncleanup A\n$")
        << strsignal(signalNumber);
  }
  for (int signalNumber : FaultSignals()) {
    EXPECT_EXIT(
        {
          ::signal(signalNumber, SIG_DFL);
          InstallSignalHandlers();
          RegisterCleanup(SayA);
          MarkRunComplete();
          ::raise(signalNumber);
          std::_Exit(3);
        },
        ::testing::KilledBySignal(signalNumber), "^cleanup A\n$")
        << strsignal(signalNumber);
  }
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        RegisterCleanup(SayA);
        MarkRunComplete();
        CloseRun();
        ::kill(::getpid(), SIGTERM);
        int ends[2];
        if (::pipe(ends) != 0) std::_Exit(4);
        if (WaitForDescriptor(ends[0], false, 0) == WaitOutcome::TimedOut) Say("timed out\n", 10);
        ServeSignals();
        EndRun(0);
      },
      ::testing::ExitedWithCode(0), "^timed out\ncleanup A\n$");
}

// A hang-up is told from the other ends: a closing key wait takes it as the
// end of the terminal.
TEST(SignalDeathTest, AHangUpIsToldFromTheOtherEnds) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        ::kill(::getpid(), SIGHUP);
        Say(HangUpRecorded() ? "hang-up\n" : "none\n", HangUpRecorded() ? 8 : 5);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(3), "^hang-up\n$");
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        ::kill(::getpid(), SIGTERM);
        if (!HangUpRecorded()) Say("terminated\n", 11);
        ::kill(::getpid(), SIGHUP);  // the first end stays the one recorded
        if (!HangUpRecorded()) Say("still terminated\n", 17);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(3), "^terminated\nstill terminated\n$");
}

TEST(SignalDeathTest, ASignalIgnoredAtStartStaysIgnored) {
  for (int signalNumber : {SIGHUP, SIGUSR1, SIGTERM}) {
    EXPECT_EXIT(
        {
          ::signal(signalNumber, SIG_IGN);
          InstallSignalHandlers();
          RegisterCleanup(SayA);
          ::raise(signalNumber);
          ServeSignals();
          std::_Exit(5);
        },
        ::testing::ExitedWithCode(5), "")
        << strsignal(signalNumber);
  }
}

// A handler in place before the program's own (a sanitizer's) stays in charge.
extern "C" void HandlerFoundAtStart(int) {
  Say("found handler\n", 14);
  std::_Exit(6);
}

TEST(SignalDeathTest, AHandlerFoundAtStartStaysInCharge) {
  for (int signalNumber : {SIGSEGV, SIGFPE, SIGINT}) {
    EXPECT_EXIT(
        {
          ::signal(signalNumber, HandlerFoundAtStart);
          InstallSignalHandlers();
          RegisterCleanup(SayA);
          ::raise(signalNumber);
          std::_Exit(5);
        },
        ::testing::ExitedWithCode(6), "^found handler\n$")
        << strsignal(signalNumber);
  }
}

}  // namespace
