// The fatal signals on POSIX systems: each runs the cleanups and ends the
// process by the same signal (one from outside with status 0 once the run is
// complete), a held one takes effect at the release, and a disposition found
// at start stays.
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

// Every signal whose default action ends the process: the ones that come
// from outside, the real-time ones and the faults of the processor (set to
// their default first, as they are when no sanitizer has taken them).
std::vector<int> FatalSignals() {
  std::vector<int> signals = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT,   SIGUSR1, SIGUSR2,  SIGALRM,      SIGVTALRM,
                              SIGPROF, SIGXCPU, SIGPWR, SIGSTKFLT, SIGIO,   SIGRTMIN, SIGRTMIN + 1, SIGRTMAX,
                              SIGSEGV, SIGBUS,  SIGFPE, SIGILL,    SIGABRT, SIGTRAP,  SIGSYS};
  return signals;
}

TEST(SignalDeathTest, CleanupsRunAndTheSignalEndsTheProcess) {
  for (int signalNumber : FatalSignals()) {
    EXPECT_EXIT(
        {
          ::signal(signalNumber, SIG_DFL);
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

// A signal sent while the fatal signals are held takes effect at the
// release, with the cleanups; the numbers of the processor's faults sent with
// kill wait too, as a temporary file created in the held stretch must not be
// left behind.
TEST(SignalDeathTest, AHeldSignalTakesEffectAtTheRelease) {
  for (int signalNumber :
       {SIGINT, SIGUSR1, SIGALRM, SIGPWR, SIGRTMAX, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
    EXPECT_EXIT(
        {
          ::signal(signalNumber, SIG_DFL);  // a sanitizer's handler for the faults would take them instead
          InstallSignalHandlers();
          RegisterCleanup(SayA);
          HoldFatalSignals();
          ::kill(::getpid(), signalNumber);
          Say("held\n", 5);
          ReleaseFatalSignals();
          std::_Exit(3);
        },
        ::testing::KilledBySignal(signalNumber), "^held\ncleanup A\n$")
        << strsignal(signalNumber);
  }
}

// A signal that the parent blocked before the start stays blocked after a
// hold and its release: the release gives back the mask as it was.
TEST(SignalDeathTest, TheReleaseKeepsWhatWasBlockedBefore) {
  EXPECT_EXIT(
      {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGTERM);
        sigprocmask(SIG_BLOCK, &blocked, nullptr);
        InstallSignalHandlers();
        RegisterCleanup(SayA);
        ::kill(::getpid(), SIGTERM);
        HoldFatalSignals();
        ReleaseFatalSignals();
        Say("still here\n", 11);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(3), "^still here\n$");
}

// A signal sent while the cleanups of another run waits for them: none of
// them is cut short (the terminal's restore, say), and the first signal ends
// the process.
void SendAbortAndSayA() {
  ::kill(::getpid(), SIGABRT);
  SayA();
}
TEST(SignalDeathTest, ASignalDuringTheCleanupsWaitsForThem) {
  EXPECT_EXIT(
      {
        ::signal(SIGABRT, SIG_DFL);
        InstallSignalHandlers();
        RegisterCleanup(SayB);
        RegisterCleanup(SendAbortAndSayA);
        ::raise(SIGTERM);
        std::_Exit(3);
      },
      ::testing::KilledBySignal(SIGTERM), "^cleanup A\ncleanup B\n$");
}

// Once the run is marked complete, a signal from outside runs the cleanups
// and ends the process with status 0; the faults of the processor still end
// it by their signal. A signal held over the marking (as the footer and the
// mark are held together) takes effect at the release, as an orderly end.
TEST(SignalDeathTest, AfterTheRunIsCompleteASignalFromOutsideEndsWithStatusZero) {
  for (int signalNumber : FatalSignals()) {
    const bool fault = signalNumber == SIGSEGV || signalNumber == SIGBUS || signalNumber == SIGFPE ||
                       signalNumber == SIGILL || signalNumber == SIGABRT || signalNumber == SIGTRAP ||
                       signalNumber == SIGSYS;
    const auto run = [signalNumber] {
      ::signal(signalNumber, SIG_DFL);
      InstallSignalHandlers();
      RegisterCleanup(SayA);
      RegisterCleanup(SayB);
      MarkRunComplete();
      ::raise(signalNumber);
      std::_Exit(3);
    };
    if (fault) {
      EXPECT_EXIT(run(), ::testing::KilledBySignal(signalNumber), "^cleanup B\ncleanup A\n$")
          << strsignal(signalNumber);
    } else {
      EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "^cleanup B\ncleanup A\n$") << strsignal(signalNumber);
    }
  }
  for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
    EXPECT_EXIT(
        {
          ::signal(signalNumber, SIG_DFL);
          InstallSignalHandlers();
          RegisterCleanup(SayA);
          HoldFatalSignals();
          ::kill(::getpid(), signalNumber);
          Say("held\n", 5);
          MarkRunComplete();
          ReleaseFatalSignals();
          std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "^held\ncleanup A\n$")
        << strsignal(signalNumber);
  }
}

TEST(SignalDeathTest, ASignalIgnoredAtStartStaysIgnored) {
  for (int signalNumber : {SIGHUP, SIGUSR1, SIGTERM}) {
    EXPECT_EXIT(
        {
          ::signal(signalNumber, SIG_IGN);
          InstallSignalHandlers();
          RegisterCleanup(SayA);
          ::raise(signalNumber);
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
