#pragma once
// What the ground floor offers the other Win32 files of the program (never
// used by portable code): the end of a run by an interrupt, the keys that
// end no wait, and the conversions between the program's UTF-8 text and the
// system's UTF-16. Implemented in shutdown_win32.cpp and text_win32.cpp.

#include <cstddef>

// Ctrl-C typed as a key (the console in its reading mode): recorded as the
// console's own Ctrl-C event and acted on at once, the run ends as an
// interrupted one, or with status 0 once the run is marked complete
// (MarkRunComplete). Called on the main thread; returns only when the run is
// closing already.
void Win32InterruptRun();

// The event that a recorded console control event sets: the run's waits on
// the console wait for it too, and then act on the event (ServeSignals).
// Null before InstallSignalHandlers.
void* Win32WakeEvent();

// The status of a console program ended by Ctrl-C, Ctrl-Break or the closing
// of its console (STATUS_CONTROL_C_EXIT).
inline constexpr unsigned int Win32InterruptedStatus = 0xC000013Au;

// Whether a key of this virtual-key code is a modifier or a lock key (Shift,
// Ctrl, Alt, Caps Lock, Num Lock, Scroll Lock): pressed alone, it ends no
// wait for a key and types nothing.
bool Win32IsModifierKey(unsigned short virtualKey);

// The bytes of a name as UTF-16, ended by a zero: as UTF-8 when they are
// valid UTF-8, otherwise in the system's ANSI code page. False when the name
// holds a zero byte or does not fit (capacity counts the ending zero).
bool Win32WideName(const char* bytes, std::size_t count, wchar_t* wide, std::size_t capacity);

// The system's text for an error number, in UTF-8, without the line end or
// the full stop at its end; "errore <n>" when the system has none. Returns the
// buffer, always ended by a zero.
const char* Win32ErrorText(unsigned long error, char* buffer, std::size_t capacity);
