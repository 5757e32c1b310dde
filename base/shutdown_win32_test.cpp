// The ends of a run on Windows: a console control event is recorded by the
// handler on the thread the system starts for it, and the main thread ends
// the run at its next known point as an interrupted one (in order, status 0,
// once the run is complete); a fault of the processor runs the cleanups
// before the process ends with the exception's code.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "base/shutdown.h"
#include "base/win32.h"

namespace {

void Say(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}
void SayA() { Say("cleanup A\n"); }
void SayB() { Say("cleanup B\n"); }

// The event as the system delivers it: a new thread at kernel32's
// CtrlRoutine, which calls the control handlers.
void Deliver(DWORD event) {
  const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
  if (routine == nullptr) std::_Exit(98);
  const HANDLE thread =
      CreateThread(nullptr, 0, routine, reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(event)), 0, nullptr);
  if (thread == nullptr) std::_Exit(97);
  CloseHandle(thread);
}

const int Interrupted = static_cast<int>(Win32InterruptedStatus);

// The main thread's wait at a known point: until a recorded event wakes it.
[[noreturn]] void WaitAtAKnownPoint() {
  for (;;) {
    WaitForSingleObject(static_cast<HANDLE>(Win32WakeEvent()), INFINITE);
    ServeSignals();
    Say("went on\n");
    std::_Exit(3);
  }
}

TEST(ConsoleControlDeathTest, EveryEventEndsTheRunAtTheNextKnownPoint) {
  for (DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    EXPECT_EXIT(
        {
          InstallSignalHandlers();
          RegisterCleanup(SayA);
          RegisterCleanup(SayB);
          Deliver(event);
          WaitAtAKnownPoint();
        },
        ::testing::ExitedWithCode(Interrupted), "^cleanup B\ncleanup A\n$")
        << event;
  }
}

// Between two known points the run is not cut: the event waits for the next.
TEST(ConsoleControlDeathTest, AnEventWaitsForTheNextKnownPoint) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        RegisterCleanup(SayA);
        Deliver(CTRL_BREAK_EVENT);
        WaitForSingleObject(static_cast<HANDLE>(Win32WakeEvent()), INFINITE);
        Sleep(100);
        Say("not yet\n");
        ServeSignals();
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(Interrupted), "^not yet\ncleanup A\n$");
}

// Ctrl-C typed as a key in the reading mode ends the run in the same way.
TEST(ConsoleControlDeathTest, AnInterruptOnTheMainThread) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        RegisterCleanup(SayA);
        InterruptRun();
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(Interrupted), "^cleanup A\n$");
}

// Once the run is marked complete (its report in place), every event, and
// Ctrl-C as a key, runs the cleanups and ends the run in order, with status 0.
// From the closing key on (CloseRun) an event is no longer acted on.
TEST(ConsoleControlDeathTest, AfterTheRunIsCompleteEveryEventEndsWithStatusZero) {
  for (DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    EXPECT_EXIT(
        {
          InstallSignalHandlers();
          RegisterCleanup(SayA);
          RegisterCleanup(SayB);
          MarkRunComplete();
          Deliver(event);
          WaitAtAKnownPoint();
        },
        ::testing::ExitedWithCode(0), "^cleanup B\ncleanup A\n$")
        << event;
  }
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        RegisterCleanup(SayA);
        MarkRunComplete();
        InterruptRun();
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "^cleanup A\n$");
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        RegisterCleanup(SayA);
        MarkRunComplete();
        CloseRun();
        Deliver(CTRL_BREAK_EVENT);
        WaitForSingleObject(static_cast<HANDLE>(Win32WakeEvent()), INFINITE);
        ServeSignals();
        Say("closing\n");
        EndRun(0);
      },
      ::testing::ExitedWithCode(0), "^closing\ncleanup A\n$");
}

// The closing of the console is its hang-up, which a closing key wait takes
// as the end of the console.
TEST(ConsoleControlDeathTest, TheClosedConsoleIsTheHangUp) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        Deliver(CTRL_CLOSE_EVENT);
        WaitForSingleObject(static_cast<HANDLE>(Win32WakeEvent()), INFINITE);
        Say(HangUpRecorded() ? "hang-up\n" : "none\n");
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(3), "^hang-up\n$");
}

// A standard stream the process was started without is opened on the null
// device: standard error takes writes there, standard output refuses them,
// as a closed output does.
TEST(StandardStreams, AMissingOneIsOpenedOnTheNullDevice) {
  for (DWORD stream : {STD_ERROR_HANDLE, STD_OUTPUT_HANDLE}) {
    const HANDLE kept = GetStdHandle(stream);
    SetStdHandle(stream, nullptr);
    OpenStandardStreams();
    const HANDLE opened = GetStdHandle(stream);
    SetStdHandle(stream, kept);
    ASSERT_NE(opened, nullptr);
    ASSERT_NE(opened, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    if (stream == STD_ERROR_HANDLE) {
      EXPECT_NE(WriteFile(opened, "x", 1, &written, nullptr), 0) << GetLastError();
      EXPECT_EQ(written, 1u);
    } else {
      EXPECT_EQ(WriteFile(opened, "x", 1, &written, nullptr), 0);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    CloseHandle(opened);
  }
}

TEST(ProcessorFaultDeathTest, RunsTheCleanupsAndEndsWithTheExceptionCode) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        RegisterCleanup(SayA);
        RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
      },
      ::testing::ExitedWithCode(static_cast<int>(EXCEPTION_ACCESS_VIOLATION)), "^cleanup A\n$");
}

}  // namespace
