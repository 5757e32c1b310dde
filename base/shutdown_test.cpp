/*
 * Checks how a run ends: the names of the fault numbers, the cleanups, the report on standard
 * error and the exit status. Where the process really ends, a death test does it in a child
 * process and compares its status and output; what the child registers leaves the parent's
 * cleanups alone. The last test first catches the end as an exception instead.
 */
#include "base/shutdown.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "testsupport/end_trap.h"

namespace {

// Cleanups that say on standard error that they ran (write(2) only, as a
// cleanup must be async-signal-safe).
void Say(const char* text, std::size_t length) {
  // No test here expects status 9, so a failed write shows up as a wrong status.
  if (::write(STDERR_FILENO, text, static_cast<unsigned int>(length)) < 0) std::_Exit(9);
}
void SayA() { Say("cleanup A\n", 10); }
void SayB() { Say("cleanup B\n", 10); }
// A cleanup that itself ends the run, by a fault here and in order below: neither may replace the
// end under way.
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
  // The double registration counts once, and a run cleanup is forgotten, so the second call adds
  // nothing.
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
  // With an empty detail the report stops after the name, without the colon.
  EXPECT_EXIT(RunTimeFault(FaultDivisionByZero, ""), ::testing::ExitedWithCode(217),
              "^Errore di run-time 200 \\(Division by zero\\)\r\n$");
  EXPECT_EXIT(RunTimeFault(42, "x"), ::testing::ExitedWithCode(217),
              "^Errore di run-time 42 \\(Run-time error\\): x\r\n$");
}

TEST(RunTimeFaultDeathTest, AFaultInACleanupKeepsTheFirstReport) {
  // Cleanups run last registered first: EndInOrder asks for status 0, FaultAgain for a second
  // report, and SayA still runs after both. The status stays 217 and the first fault alone is
  // reported.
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

TEST(EndTrap, TakesTheEndInsteadOfTheProcess) {
  {
    // The block bounds the trap's life: while it stands an end is thrown as RunEnded, so a second
    // one can follow in the same process.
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
