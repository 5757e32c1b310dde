#pragma once
// What the Win32 shutdown offers the other Win32 files of the program (never
// used by portable code).

// Ends the run as Ctrl-C does when the console delivers it as a signal: the
// cleanups run, with the other ends held off, and the process ends with the
// status of an interrupted console program (0xC000013A). Called on the main
// thread when Ctrl-C arrives as a key (the console in its reading mode).
[[noreturn]] void Win32InterruptRun();

// The status of a console program ended by Ctrl-C, Ctrl-Break or the closing
// of its console (STATUS_CONTROL_C_EXIT).
inline constexpr unsigned int Win32InterruptedStatus = 0xC000013Au;

// Whether a key of this virtual-key code is a modifier or a lock key (Shift,
// Ctrl, Alt, Caps Lock, Num Lock, Scroll Lock): pressed alone, it ends no
// wait for a key and types nothing.
bool Win32IsModifierKey(unsigned short virtualKey);
