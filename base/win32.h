#pragma once
// What the ground floor offers the other Win32 files of the program (never
// used by portable code): the wake of the run's waits, the console's part in
// a fault's end, and the conversions between the program's UTF-8 text and the
// system's UTF-16. Implemented in shutdown_win32.cpp and text_win32.cpp.

#include <cstddef>

// The event that a recorded console control event sets: the run's waits on
// the console wait for it too, and then act on the event (ServeSignals).
// Null before InstallSignalHandlers.
void* Win32WakeEvent();

// The status of a console program ended by Ctrl-C, Ctrl-Break or the closing
// of its console (STATUS_CONTROL_C_EXIT).
inline constexpr unsigned int Win32InterruptedStatus = 0xC000013Au;

// The console's part in the end of a run-time fault, given by the console's
// Win32 file when the process starts (console/terminal_win32.cpp): the fault
// report on a standard error that is a console window, as the window shows
// text (false when standard error is no console: the report then goes out as
// bytes), and, once the report is written, the wait that keeps it readable on
// a window of the program's own. Until it is given (a test of this floor
// alone), the report goes out as bytes and nothing waits.
struct Win32FaultConsole {
  bool (*writeStandardError)(const char* bytes, std::size_t count);
  void (*keepReportReadable)();
};
void Win32SetFaultConsole(const Win32FaultConsole& console);

// The bytes of a name as UTF-16, ended by a zero: as UTF-8 when they are
// valid UTF-8, otherwise in the system's ANSI code page. False when the name
// holds a zero byte or does not fit (capacity counts the ending zero).
bool Win32WideName(const char* bytes, std::size_t count, wchar_t* wide, std::size_t capacity);
