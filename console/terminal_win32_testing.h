#pragma once
// What the Win32 console file decides from the system's codes, for its test
// (never used by the run outside console/terminal_win32.cpp).

// Whether a key of this virtual-key code is a modifier or a lock key (Shift,
// Ctrl, Alt, Caps Lock, Num Lock, Scroll Lock): pressed alone, it ends no
// wait for a key and types nothing.
bool IsModifierKey(unsigned short virtualKey);
