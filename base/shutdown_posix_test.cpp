// The fatal signals on POSIX systems: each runs the cleanups and ends the
// process by the same signal, a held one takes effect at the release, and a
// disposition found at start stays.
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

// A signal from outside that arrives while the fatal signals are held takes
// effect at the release, with the cleanups.
TEST(SignalDeathTest, AHeldSignalTakesEffectAtTheRelease) {
  for (int signalNumber : {SIGINT, SIGUSR1, SIGALRM, SIGPWR, SIGRTMAX}) {
    EXPECT_EXIT(
        {
          InstallSignalHandlers();
          RegisterCleanup(SayA);
          HoldFatalSignals();
          ::raise(signalNumber);
          Say("held\n", 5);
          ReleaseFatalSignals();
          std::_Exit(3);
        },
        ::testing::KilledBySignal(signalNumber), "^held\ncleanup A\n$")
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
