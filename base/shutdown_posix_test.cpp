// Signals on POSIX systems: one from outside is recorded and acted on at a
// known point (ServeSignals), the faults at once; either runs the cleanups and
// ends the process by the same signal (one from outside with status 0 once the
// run is complete), and a disposition found at start stays.
#include "base/shutdown_posix.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/shutdown.h"
#include "testsupport/short_writes.h"
#include "testsupport/syscall_stop.h"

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

// The quit key ends the run as SIGQUIT from the terminal would: by the
// signal, after the cleanups, when SIGQUIT was at its default at start; with
// SIGQUIT ignored or blocked at start nothing ends, as nothing would for the
// terminal's own SIGQUIT.
TEST(SignalDeathTest, TheQuitKeyEndsTheRunAsSigquitWould) {
  EXPECT_EXIT(
      {
        ::signal(SIGQUIT, SIG_DFL);
        InstallSignalHandlers();
        RegisterCleanup(SayA);
        QuitRun();
        std::_Exit(3);
      },
      ::testing::KilledBySignal(SIGQUIT), "^cleanup A\n$");
  EXPECT_EXIT(
      {
        ::signal(SIGQUIT, SIG_IGN);
        InstallSignalHandlers();
        QuitRun();
        ServeSignals();
        Say("ignored\n", 8);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(3), "^ignored\n$");
  EXPECT_EXIT(
      {
        ::signal(SIGQUIT, SIG_DFL);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGQUIT);
        sigprocmask(SIG_BLOCK, &blocked, nullptr);
        InstallSignalHandlers();
        QuitRun();
        ServeSignals();
        Say("blocked\n", 8);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(3), "^blocked\n$");
}

// A wait's bound goes to the system whole: seconds and nanoseconds of the
// milliseconds given, no bound at all for a negative one. The test traces the
// child and reads the bound of each wait at its entry; the descriptor is
// ready, so no wait lasts.
TEST(Wait, TheBoundGoesToTheSystemWhole) {
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::write(ready[1], "x", 1), 1);
  const int bounds[] = {1250, 999, 60000, 0, -1};
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char byte = 0;
    if (::read(go[0], &byte, 1) != 1) std::_Exit(3);  // once traced
    for (int bound : bounds) {
      if (WaitForDescriptor(ready[0], false, bound) != WaitOutcome::Ready) std::_Exit(4);
    }
    std::_Exit(0);
  }
  std::vector<std::string> seen;
  int status = -1;
  {
    syscall_stop::Tracer tracer(child);
    if (tracer.refusal().empty() && ::write(go[1], "g", 1) == 1) {
      const auto readBound = [&](const syscall_stop::Call& call) {
        if (call.number != SYS_ppoll) return false;
        if (call.args[2] == 0) {
          seen.push_back("none");
          return false;
        }
        const std::string bytes = tracer.Read(call.args[2], sizeof(timespec));
        timespec bound{};
        if (bytes.size() == sizeof bound) std::memcpy(&bound, bytes.data(), sizeof bound);
        seen.push_back(std::to_string(bound.tv_sec) + " s " + std::to_string(bound.tv_nsec) + " ns");
        return false;  // on to the next one
      };
      EXPECT_FALSE(tracer.RunTo(
          readBound, [] {}, 20000, &status));
    }
    if (!tracer.refusal().empty()) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      GTEST_SKIP() << tracer.refusal();
    }
  }
  if (status == -1) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  const std::vector<std::string> expected = {"1 s 250000000 ns", "0 s 999000000 ns", "60 s 0 ns", "0 s 0 ns", "none"};
  EXPECT_EQ(seen, expected);
}

// A fault signal cannot be blocked, so one sent from outside (kill -SEGV)
// cannot wait for a known point. Once the run is complete it ends the run as
// every other signal from outside does then: the cleanups, and status 0.
// Before that it ends the run by the signal, and so does the program's own
// signal (abort, raise, sigqueue to itself) at any time.
void SendFromAnotherProcess(int signalNumber) {
  const pid_t me = ::getpid();
  const pid_t sender = ::fork();
  if (sender == 0) {
    ::kill(me, signalNumber);
    std::_Exit(0);
  }
  // The signal is taken at the latest as the wait returns.
  while (::waitpid(sender, nullptr, 0) < 0 && errno == EINTR) {
  }
}
TEST(SignalDeathTest, AFaultSignalSentFromOutsideOnceTheRunIsCompleteEndsWithStatusZero) {
  for (int signalNumber : FaultSignals()) {
    EXPECT_EXIT(
        {
          ::signal(signalNumber, SIG_DFL);
          InstallSignalHandlers();
          RegisterCleanup(SayA);
          MarkRunComplete();
          SendFromAnotherProcess(signalNumber);
          std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "^cleanup A\n$")
        << strsignal(signalNumber);
    EXPECT_EXIT(
        {
          ::signal(signalNumber, SIG_DFL);
          InstallSignalHandlers();
          RegisterCleanup(SayA);
          SendFromAnotherProcess(signalNumber);
          std::_Exit(3);
        },
        ::testing::KilledBySignal(signalNumber), "^cleanup A\n$")
        << strsignal(signalNumber) << ", before the run is complete";
    EXPECT_EXIT(
        {
          ::signal(signalNumber, SIG_DFL);
          InstallSignalHandlers();
          RegisterCleanup(SayA);
          MarkRunComplete();
          ::sigqueue(::getpid(), signalNumber, sigval{});
          std::_Exit(3);
        },
        ::testing::KilledBySignal(signalNumber), "^cleanup A\n$")
        << strsignal(signalNumber) << ", queued by the run itself";
  }
}

// The fault report goes out whole to a standard error that takes only part
// of each write, or nothing at all for now (a non-blocking pipe that is full:
// EAGAIN): the report waits for room and goes on where it stopped. The test
// traces the child's system calls: it sends the first write to a full
// non-blocking pipe and makes every later one short. No timing is involved.
TEST(FaultReport, AShortWriteToStandardErrorGoesOnWhereItStopped) {
  std::string detail;
  for (int i = 0; i < 300; ++i) detail += static_cast<char>('a' + (i * 7) % 26);
  const std::string report = "Errore di run-time 100 (Read error): " + detail + "\r\n";
  const short_writes::Outcome run =
      short_writes::Run(STDERR_FILENO, [&detail] { RunTimeFault(FaultReadError, detail); });
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == FaultExitStatus) << "status " << run.status;
  EXPECT_EQ(run.refused, 1);
  EXPECT_GT(run.shortened, 5);
  EXPECT_EQ(run.written, report);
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
