#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include "base/program.h"
#include "base/shutdown.h"
#include "base/shutdown_platform.h"
#include "base/utf8.h"
#include "base/win32.h"

// Win32: a console control handler takes Ctrl-C, Ctrl-Break, the closing of
// the console window and the end of the session. The system runs it on a
// thread of its own while the main thread goes on: the handler only records
// the event and wakes the main thread's wait (the wake event, waited on with
// the console input; a read or write of a pipe is cancelled), and the main
// thread ends the run at its next known point (ServeSignals), as on POSIX.
// The run ends as an interrupted one, or, once it is marked complete (the
// report stands in its place), with status 0, as the run lost nothing. For a
// closed window, a log-off and a shutdown the system ends the process as soon
// as the handler returns, so the handler waits, bounded well under the
// system's 5 s, for the main thread to end the run. Nothing on the handler's
// thread computes with Real: a new thread's x87 unit works in double
// precision.

namespace {

// The C runtime's streams and every file it opens are in binary mode from the
// start of the process: its text mode would turn "\r\n" into "\r\r\n" on
// output, "\r\n" into "\n" on input, and end input at code 26. (The program
// itself reads and writes through the system's handles.)
struct BinaryMode {
  BinaryMode() {
    _fmode = _O_BINARY;
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
  }
} binaryMode;

// Set once the run's work is done: an end then ends it in order.
volatile LONG runComplete = 0;
// From the closing key on (CloseRun) and once an end is under way, a recorded
// event is no longer acted on.
volatile LONG runClosing = 0;

// The first event recorded, -1 while none is.
volatile LONG recordedEvent = -1;
// Set when an event is recorded: the run's waits end on it.
HANDLE wakeEvent = nullptr;
// The main thread, whose read or write of a pipe an event cancels.
HANDLE mainThread = nullptr;

// How long the handler of a closed window waits for the main thread to end
// the run: the system ends the process 5 s after the event.
constexpr DWORD CloseWaitMilliseconds = 3000;

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      InterlockedCompareExchange(&recordedEvent, static_cast<LONG>(event), -1);
      if (wakeEvent != nullptr) SetEvent(wakeEvent);
      if (mainThread != nullptr) CancelSynchronousIo(mainThread);
      // The process ends when this returns: the main thread ends the run
      // meanwhile, and the process with it.
      if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(CloseWaitMilliseconds);
      return TRUE;
    default:
      return FALSE;
  }
}

// A fault of the processor (an access violation, say) that nothing handled:
// the cleanups run on the faulting thread, then the process ends with the
// exception's code, as it would have.
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
  runClosing = 1;
  RunRemainingCleanups();
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_CONTINUE_SEARCH;
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// UTF-8 bytes shown on a console as UTF-16, whatever its code page.
void WriteConsoleUtf8(HANDLE console, const char* bytes, std::size_t count) {
  while (count > 0) {
    // Pieces that end on a character's boundary.
    std::size_t piece = count < 512 ? count : 512;
    while (piece < count && piece > 0 && IsUtf8Continuation(static_cast<unsigned char>(bytes[piece])))
      piece = piece - 1;
    if (piece == 0) piece = count < 512 ? count : 512;
    wchar_t wide[1024];
    const int length = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(piece), wide, 1024);
    DWORD written = 0;
    if (length <= 0 || WriteConsoleW(console, wide, static_cast<DWORD>(length), &written, nullptr) == 0) return;
    bytes += piece;
    count -= piece;
  }
}

void WriteBytes(HANDLE handle, const char* bytes, std::size_t count) {
  while (count > 0) {
    const DWORD chunk = count < 65536 ? static_cast<DWORD>(count) : 65536;
    DWORD written = 0;
    if (WriteFile(handle, bytes, chunk, &written, nullptr) == 0 || written == 0) return;
    bytes += written;
    count -= written;
  }
}

// When the program's console was made for it alone (it was started by a
// double click, say), the window closes as the process ends: the fault report
// on it stays readable until a key is pressed. Keys typed before the fault do
// not count. Keys come from the window only when standard input is the
// window, as for the orderly end's key: with input from a pipe or a file
// nobody is there to press one.
void KeepFaultReportReadable() {
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) != 1) return;
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (!IsConsole(error)) return;                           // the report is not on the window
  if (!IsConsole(GetStdHandle(STD_INPUT_HANDLE))) return;  // no keys come from the window
  const HANDLE keys = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (keys == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (GetConsoleMode(keys, &mode) != 0) {
    SetConsoleMode(keys, mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT));
    FlushConsoleInputBuffer(keys);
    WriteConsoleUtf8(error, "\r\n", 2);
    WriteConsoleUtf8(error, ClosingPrompt.data(), ClosingPrompt.size());
    for (;;) {
      INPUT_RECORD record{};
      DWORD got = 0;
      if (ReadConsoleInputW(keys, &record, 1, &got) == 0) break;
      if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
          !Win32IsModifierKey(record.Event.KeyEvent.wVirtualKeyCode)) {
        break;
      }
    }
    SetConsoleMode(keys, mode);
  }
  CloseHandle(keys);
}

}  // namespace

bool Win32IsModifierKey(unsigned short virtualKey) {
  switch (virtualKey) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

void Win32InterruptRun() {
  PlatformRaiseInterrupt();
  ServeSignals();
  // Closing already: the end under way decides.
}

void* Win32WakeEvent() { return wakeEvent; }

void PlatformHoldEverySignal() { runClosing = 1; }

void PlatformLetPendingSignalsIn() {}

// An event as the portable side counts ends: its number plus one, never 0.
int PlatformRecordedEnd() {
  if (runClosing != 0) return 0;
  const LONG event = recordedEvent;
  return event >= 0 ? static_cast<int>(event) + 1 : 0;
}

bool PlatformTakeRecordedStop() { return false; }
bool PlatformTakeRecordedContinue() { return false; }
bool PlatformRecordStop() { return false; }  // no stop on Windows: Ctrl-Z adds nothing
void PlatformStopRun() {}

void PlatformRaiseInterrupt() {
  InterlockedCompareExchange(&recordedEvent, static_cast<LONG>(CTRL_C_EVENT), -1);
  if (wakeEvent != nullptr) SetEvent(wakeEvent);
}

bool PlatformRecordQuit() { return false; }

// The closing of the console is its hang-up.
int PlatformHangUpSignal() { return static_cast<int>(CTRL_CLOSE_EVENT) + 1; }

void PlatformCloseRun() { runClosing = 1; }

void PlatformEndBySignal(int) { PlatformExit(runComplete != 0 ? 0 : static_cast<int>(Win32InterruptedStatus)); }

void PlatformWriteStandardError(const char* bytes, std::size_t count) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  if (IsConsole(error)) {
    WriteConsoleUtf8(error, bytes, count);
  } else {
    WriteBytes(error, bytes, count);
  }
}

void PlatformExit(int status) {
  if (status == FaultExitStatus) KeepFaultReportReadable();
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ExitProcess(static_cast<UINT>(status));
}

// A handle never takes the lowest free number, as a POSIX descriptor does: a
// file opened later cannot take a standard stream's place. A stream the
// process was started without is opened on the null device all the same, as
// on POSIX, so that the run goes the same way: what goes to standard error is
// lost, and standard output, opened for reading only, fails the first console
// write as a closed output does.
bool PlatformOpenStandardStreams() {
  const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (DWORD stream : streams) {
    const HANDLE found = GetStdHandle(stream);
    if (found != nullptr && found != INVALID_HANDLE_VALUE) continue;
    const DWORD access = stream == STD_ERROR_HANDLE ? GENERIC_WRITE : GENERIC_READ;
    const HANDLE null =
        CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (null == INVALID_HANDLE_VALUE) return false;
    if (SetStdHandle(stream, null) == 0) {
      CloseHandle(null);
      return false;
    }
  }
  return true;
}

void PlatformMarkRunComplete() { runComplete = 1; }

void PlatformInstallSignalHandlers() {
  // No message box for a drive without a medium: the open just fails.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  if (wakeEvent == nullptr) wakeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (mainThread == nullptr) {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mainThread,
                    THREAD_TERMINATE | SYNCHRONIZE, FALSE, 0);
  }
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  SetUnhandledExceptionFilter(OnUnhandledException);
}
