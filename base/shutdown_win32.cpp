#include <windows.h>

#include "base/shutdown.h"
#include "base/shutdown_platform.h"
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
  RunCleanups();
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_CONTINUE_SEARCH;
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

// The console's part, given when the process starts (console/terminal_win32.cpp).
Win32FaultConsole faultConsole{nullptr, nullptr};

}  // namespace

void Win32SetFaultConsole(const Win32FaultConsole& console) { faultConsole = console; }

void* Win32WakeEvent() { return wakeEvent; }

void PlatformHoldEverySignal() { runClosing = 1; }

// An event as the portable side counts ends: its number plus one, never 0.
// The handler records it as it comes: nothing waits to be let in.
int PlatformRecordedEnd() {
  if (runClosing != 0) return 0;
  const LONG event = recordedEvent;
  return event >= 0 ? static_cast<int>(event) + 1 : 0;
}

// A console has no job control: nothing stops a run and lets it go on later.
JobControl PlatformTakeJobControl() { return JobControl::None; }
void PlatformStopRun() {}

// Ctrl-C typed as a key (the console in its reading mode) is the console's
// own Ctrl-C event; Ctrl-Z and Ctrl-\ are keys like the others.
bool PlatformRecordSignalKey(SignalKey key) {
  if (key != SignalKey::Interrupt) return false;
  InterlockedCompareExchange(&recordedEvent, static_cast<LONG>(CTRL_C_EVENT), -1);
  if (wakeEvent != nullptr) SetEvent(wakeEvent);
  return true;
}

// The closing of the console is its hang-up.
int PlatformHangUpSignal() { return static_cast<int>(CTRL_CLOSE_EVENT) + 1; }

void CloseRun() { runClosing = 1; }

void PlatformEndBySignal(int) { PlatformExit(runComplete != 0 ? 0 : static_cast<int>(Win32InterruptedStatus)); }

void PlatformWriteStandardError(const char* bytes, std::size_t count) {
  if (faultConsole.writeStandardError != nullptr && faultConsole.writeStandardError(bytes, count)) return;
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  WriteBytes(error, bytes, count);
}

void PlatformExit(int status) {
  if (status == FaultExitStatus && faultConsole.keepReportReadable != nullptr) faultConsole.keepReportReadable();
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

void MarkRunComplete() { runComplete = 1; }

void InstallSignalHandlers() {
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
