// The Win32 console on the system itself: a file on standard input that
// gets back the bytes a run did not take, the output mode, a read of a pipe
// that a console event ends, and the keys that end no wait.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/shutdown.h"
#include "base/win32.h"
#include "console/console.h"
#include "console/terminal.h"
#include "console/terminal_win32_testing.h"
#include "testsupport/temp_folder.h"

namespace {

// Standard input made the handle for the length of a test.
class StandardInputAs {
 public:
  explicit StandardInputAs(HANDLE handle) : kept_(GetStdHandle(STD_INPUT_HANDLE)) {
    SetStdHandle(STD_INPUT_HANDLE, handle);
  }
  ~StandardInputAs() { SetStdHandle(STD_INPUT_HANDLE, kept_); }
  StandardInputAs(const StandardInputAs&) = delete;
  StandardInputAs& operator=(const StandardInputAs&) = delete;

 private:
  HANDLE kept_;
};

LONGLONG Position(HANDLE file) {
  LARGE_INTEGER zero{}, at{};
  if (SetFilePointerEx(file, zero, &at, FILE_CURRENT) == 0) return -1;
  return at.QuadPart;
}

TEST(PlatformInput, AFileGetsBackTheBytesNotTakenAndAPipeIsNoFile) {
  ScopedTempFolder temporary;
  const std::string name = temporary / "risposte.txt";
  FILE* written = std::fopen(name.c_str(), "wb");
  ASSERT_NE(written, nullptr);
  std::fputs("capriata.dat\r\n\r\nerrato.dat\r\n", written);
  std::fclose(written);
  const HANDLE file =
      CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  {
    StandardInputAs standardInput(file);
    EXPECT_FALSE(PlatformStdinIsTerminal());  // takes the handle for the reads
    EXPECT_TRUE(PlatformStdinIsFile());
    char bytes[64];
    EXPECT_EQ(PlatformReadInput(bytes, sizeof bytes), 28);
    EXPECT_EQ(Position(file), 28);
    PlatformGiveBackInput(12);  // "errato.dat\r\n" not taken
    EXPECT_EQ(Position(file), 16);
    PlatformGiveBackInput(0);
    EXPECT_EQ(Position(file), 16);
  }
  CloseHandle(file);

  HANDLE reader = nullptr, writer = nullptr;
  ASSERT_NE(CreatePipe(&reader, &writer, nullptr, 0), 0);
  {
    StandardInputAs standardInput(reader);
    EXPECT_FALSE(PlatformStdinIsFile());
  }
  CloseHandle(reader);
  CloseHandle(writer);
}

// Asking whether standard output is a console changes nothing on it; the
// preparation sets the run's output mode (line ends and Backspace processed,
// wrapping at the end of a row, no escape sequences), and the restore puts
// back the mode found. In a process of its own, so that the console module's
// state stays out of the other tests. It needs a console: the build runs it
// in one too (console/CMakeLists.txt). Exit codes: 0 passed, 2 the predicate
// changed the mode, 3 the preparation did not set it, 4 the restore did not
// put it back, 8 the console refused the mode to start from, 9 no console.
HANDLE OpenConsoleOutput() {
  return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

TEST(PlatformOutputDeathTest, ThePredicateChangesNoModeAndThePreparationSetsTheRunsMode) {
  const HANDLE probe = OpenConsoleOutput();
  if (probe == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console: the tests were started without one";
  CloseHandle(probe);
  EXPECT_EXIT(
      {
        const HANDLE console = OpenConsoleOutput();
        DWORD found = 0;
        if (console == INVALID_HANDLE_VALUE || GetConsoleMode(console, &found) == 0) std::_Exit(9);
        // A mode that the run's is not: no wrapping at the end of a row.
        const DWORD before = found & ~static_cast<DWORD>(ENABLE_WRAP_AT_EOL_OUTPUT);
        if (SetConsoleMode(console, before) == 0) std::_Exit(8);
        SetStdHandle(STD_OUTPUT_HANDLE, console);
        DWORD mode = 0;
        if (!PlatformStdoutIsTerminal() || GetConsoleMode(console, &mode) == 0 || mode != before) std::_Exit(2);
        PlatformPrepareOutput();
        const DWORD wanted = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
        if (GetConsoleMode(console, &mode) == 0 || (mode & wanted) != wanted ||
            (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
          std::_Exit(3);
        }
        PlatformRestoreTerminal();
        if (GetConsoleMode(console, &mode) == 0 || mode != before) std::_Exit(4);
        SetConsoleMode(console, found);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A read of a pipe that waits for bytes that never come (the writer keeps
// its end open and writes nothing) is cut by a console event: the handler
// cancels it, and the run ends as an interrupted one. The event comes from
// its own thread, as the system sends it, once the read has begun.
DWORD WINAPI DeliverBreakSoon(LPVOID) {
  Sleep(200);  // the read below is under way by then; if not, the event ends the run before it
  const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
  if (routine != nullptr) routine(reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(CTRL_BREAK_EVENT)));
  return 0;
}

TEST(PipeReadDeathTest, AConsoleEventEndsAReadOfAPipeThatWaits) {
  EXPECT_EXIT(
      {
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        if (CreatePipe(&readEnd, &writeEnd, nullptr, 0) == 0) std::_Exit(4);
        SetStdHandle(STD_INPUT_HANDLE, readEnd);
        InstallSignalHandlers();
        InitConsole();
        const HANDLE thread = CreateThread(nullptr, 0, DeliverBreakSoon, nullptr, 0, nullptr);
        if (thread == nullptr) std::_Exit(5);
        ReadConsoleLine();
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(static_cast<int>(Win32InterruptedStatus)), "");
}

// Shift, Ctrl, Alt and the lock keys alone end no wait for a key.
TEST(ModifierKeys, OnlyModifiersAndLocksAlone) {
  for (int key : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LSHIFT, VK_RCONTROL, VK_RMENU, VK_CAPITAL, VK_NUMLOCK, VK_SCROLL}) {
    EXPECT_TRUE(IsModifierKey(static_cast<unsigned short>(key))) << key;
  }
  for (int key : {VK_F1, VK_UP, VK_RETURN, VK_ESCAPE, VK_BACK, VK_LWIN, int{'A'}, VK_NUMPAD5, VK_PAUSE}) {
    EXPECT_FALSE(IsModifierKey(static_cast<unsigned short>(key))) << key;
  }
}

}  // namespace
