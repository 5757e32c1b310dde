// The ends of a run on Windows: a console control event runs the cleanups on
// the thread the system starts for it and ends the process as an interrupted
// one, a held stretch is not cut, and a fault of the processor runs the
// cleanups before the process ends with the exception's code.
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

TEST(ConsoleControlDeathTest, EveryEventRunsTheCleanupsAndEndsAsInterrupted) {
  for (DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    EXPECT_EXIT(
        {
          InstallSignalHandlers();
          RegisterCleanup(SayA);
          RegisterCleanup(SayB);
          Deliver(event);
          Sleep(INFINITE);
        },
        ::testing::ExitedWithCode(Interrupted), "^cleanup B\ncleanup A\n$")
        << event;
  }
}

TEST(ConsoleControlDeathTest, AHeldStretchIsNotCut) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        RegisterCleanup(SayA);
        HoldFatalSignals();
        Deliver(CTRL_BREAK_EVENT);
        Sleep(300);
        Say("held\n");
        ReleaseFatalSignals();
        Sleep(INFINITE);
      },
      ::testing::ExitedWithCode(Interrupted), "^held\ncleanup A\n$");
}

// Ctrl-C typed as a key in the reading mode ends the run in the same way.
TEST(ConsoleControlDeathTest, AnInterruptOnTheMainThread) {
  EXPECT_EXIT(
      {
        RegisterCleanup(SayA);
        Win32InterruptRun();
      },
      ::testing::ExitedWithCode(Interrupted), "^cleanup A\n$");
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

TEST(ModifierKeys, OnlyModifiersAndLocksAlone) {
  for (int key : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LSHIFT, VK_RCONTROL, VK_RMENU, VK_CAPITAL, VK_NUMLOCK, VK_SCROLL}) {
    EXPECT_TRUE(Win32IsModifierKey(static_cast<unsigned short>(key))) << key;
  }
  for (int key : {VK_F1, VK_UP, VK_RETURN, VK_ESCAPE, VK_BACK, VK_LWIN, int{'A'}, VK_NUMPAD5, VK_PAUSE}) {
    EXPECT_FALSE(Win32IsModifierKey(static_cast<unsigned short>(key))) << key;
  }
}

}  // namespace
