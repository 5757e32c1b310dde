#include "base/shutdown.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "testsupport/end_trap.h"

namespace {

// Cleanups that say on standard error that they ran (write(2) only, as a
// cleanup must be async-signal-safe).
void Say(const char* text, std::size_t length) {
  if (::write(STDERR_FILENO, text, length) < 0) std::_Exit(9);
}
void SayA() { Say("cleanup A\n", 10); }
void SayB() { Say("cleanup B\n", 10); }
void FaultAgain() { RunTimeFault(FaultWriteError, "second fault"); }
void EndInOrder() { EndRun(0); }

int cleanupRuns = 0;
void CountRun() { ++cleanupRuns; }

TEST(FaultName, NamesEveryNumber) {
  const std::pair<int, const char*> names[] = {
      {FaultReadError, "Read error"},
      {FaultWriteError, "Write error"},
      {FaultFileNotOpen, "File not open"},
      {FaultInvalidInput, "Invalid input"},
      {FaultDivisionByZero, "Division by zero"},
      {FaultRangeCheck, "Range check error"},
      {FaultFloatOverflow, "Floating point overflow"},
      {FaultInvalidFloat, "Invalid floating point operation"},
      {FaultIntegerOverflow, "Arithmetic overflow"},
      {42, "Run-time error"},
  };
  for (const auto& [code, name] : names) EXPECT_EQ(FaultName(code), name) << code;
}

TEST(Cleanups, RunOnceEvenWhenRegisteredTwice) {
  cleanupRuns = 0;
  RegisterCleanup(CountRun);
  RegisterCleanup(CountRun);
  RunCleanups();
  RunCleanups();
  EXPECT_EQ(cleanupRuns, 1);
  RegisterCleanup(CountRun);  // once run, it can be registered anew
  RunCleanups();
  EXPECT_EQ(cleanupRuns, 2);
}

TEST(RunTimeFaultDeathTest, CleanupsThenTheReportThenStatus217) {
  EXPECT_EXIT(
      {
        RegisterCleanup(SayA);
        RegisterCleanup(SayB);
        RunTimeFault(FaultInvalidInput, "file dati.txt, riga 3: \"1,5\"");
      },
      ::testing::ExitedWithCode(217),
      "cleanup B\ncleanup A\nErrore di run-time 106 \\(Invalid input\\): file dati.txt, riga 3: \"1,5\"\r\n$");
  EXPECT_EXIT(RunTimeFault(FaultDivisionByZero, ""), ::testing::ExitedWithCode(217),
              "^Errore di run-time 200 \\(Division by zero\\)\r\n$");
  EXPECT_EXIT(RunTimeFault(42, "x"), ::testing::ExitedWithCode(217),
              "^Errore di run-time 42 \\(Run-time error\\): x\r\n$");
}

TEST(RunTimeFaultDeathTest, AFaultInACleanupKeepsTheFirstReport) {
  EXPECT_EXIT(
      {
        RegisterCleanup(SayA);
        RegisterCleanup(FaultAgain);
        RegisterCleanup(EndInOrder);
        RunTimeFault(FaultRangeCheck, "first fault");
      },
      ::testing::ExitedWithCode(217), "^cleanup A\nErrore di run-time 201 \\(Range check error\\): first fault\r\n$");
}

TEST(EndRunDeathTest, EveryOrderlyEndRunsTheCleanups) {
  EXPECT_EXIT(
      {
        RegisterCleanup(SayA);
        EndRun(0);
      },
      ::testing::ExitedWithCode(0), "^cleanup A\n$");
  // A return from main, or exit, runs them too.
  EXPECT_EXIT(
      {
        RegisterCleanup(SayA);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^cleanup A\n$");
}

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

TEST(EndTrap, TakesTheEndInsteadOfTheProcess) {
  {
    ScopedEndTrap trap;
    try {
      RunTimeFault(FaultFloatOverflow, "x");
      ADD_FAILURE() << "RunTimeFault returned";
    } catch (const RunEnded& end) {
      EXPECT_EQ(end.status, 217);
      EXPECT_EQ(end.fault, FaultFloatOverflow);
    }
    try {
      EndRun(0);
      ADD_FAILURE() << "EndRun returned";
    } catch (const RunEnded& end) {
      EXPECT_EQ(end.status, 0);
      EXPECT_EQ(end.fault, 0);
    }
  }
  // Once the trap has gone, the end is the process's again.
  EXPECT_EXIT(EndRun(3), ::testing::ExitedWithCode(3), "");
}

}  // namespace
