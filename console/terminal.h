#pragma once
// The platform boundary: everything the console and the clock take from the
// operating system. One implementation per platform (terminal_posix.cpp).
// Nothing else in the program touches the terminal modes, the colour codes or
// the clock directly.

#include <cstddef>
#include <cstdint>

// Whether standard input / standard output are interactive terminals. Each
// call looks again and remembers the answer for PlatformRestoreTerminal.
bool PlatformStdinIsTerminal();
bool PlatformStdoutIsTerminal();

// Writes every byte to standard output before returning; a failed write
// (EPIPE, EIO, ...) is a run-time fault, and from then on the restore writes
// nothing more to standard output.
void PlatformWrite(const char* bytes, std::size_t count);

// The colour byte in force on the console when the program started (bits 0-3
// foreground, 4-6 background, 7 blink), after PlatformStdoutIsTerminal; 0x07,
// light grey on black, where the terminal cannot tell (POSIX) or output is
// not a console.
std::uint8_t PlatformStartAttribute();

// The ANSI SGR code of a palette colour's foreground (0-15; higher bits are
// ignored): 0-7 -> 30, 34, 32, 36, 31, 35, 33, 39 and 8-15 -> 90, 94, 92, 96,
// 91, 95, 93, 97. Light grey (7), the usual text colour, is the terminal's own
// default foreground (39), which reads on a light background too.
int SgrForegroundCode(int colour);
// Sends the foreground colour when standard output is a terminal; nothing at
// all otherwise. The background is never touched.
void PlatformSetForeground(int colour);
// On a terminal: the foreground reset (SGR 39) and a line end; nothing
// otherwise.
void PlatformFinishOutput();

// Characters written since the last line end (escape sequences not counted);
// 0 when the cursor is at the start of a line.
int PlatformOutputColumn();
// Columns of the terminal on standard output; 0 when unknown or not a terminal.
int PlatformTerminalWidth();

// Raw mode on standard input (no echo, no line discipline, no signal keys,
// byte by byte), and back to the mode found the first time it was entered.
// Only entered while reading; nothing happens when input is not a terminal.
void PlatformEnterRawMode();
void PlatformLeaveRawMode();
// From the start of the run to its end, outside the reads, the terminal does
// not echo: a key typed while the program works is kept for the next read and
// shown, if at all, by that read, never in the middle of the output. The rest
// of the mode found at start is kept (line discipline, Ctrl-C). Every end
// restores the mode found.
void PlatformQuietInput();
// Job control on a terminal: a stop (SIGTSTP) first hands the terminal back
// as it was found (mode and colour), and a continue sets the reading mode in
// force (raw or quiet) and the colour again, while the run is in the
// foreground. Installed once; SIGTSTP is left alone when it is not at its
// default at start.
void PlatformFollowJobControl();

// One byte of the terminal on standard input: 0..255, or -1 when the input
// has ended or the terminal has gone (a hang-up: end of input or EIO). Blocks
// without busy waiting. Any other read error is a run-time fault.
int PlatformReadByte();
// Up to capacity bytes of standard input (a pipe or a file), at least one: the
// count, or 0 at end of input. Blocks without busy waiting. A read error is a
// run-time fault.
int PlatformReadInput(char* bytes, int capacity);
// Whether a byte arrives within the given milliseconds (to tell a lone Escape
// from the start of an escape sequence).
bool PlatformByteWithin(int milliseconds);

// Ctrl-C typed in raw mode: the process is interrupted as by the terminal's
// own interrupt key (SIGINT). Returns only when SIGINT is ignored.
void PlatformRaiseInterrupt();

// Async-signal-safe, registered as a cleanup: leaves raw mode, resets the
// foreground colour if one was sent, and ends the line when the cursor is not
// at the start of one, so that a report on standard error or the shell prompt
// starts on a clean line. A run that is not in the foreground leaves the
// terminal alone (it belongs to the foreground job, which set its own mode when
// this run stopped), and a restore never stops the process (SIGTTOU is held).
void PlatformRestoreTerminal();

// The local clock.
struct PlatformTime {
  std::uint16_t year, month, day, dayOfWeek;  // dayOfWeek 0 = Sunday
  std::uint16_t hour, minute, second, millisecond;
};
PlatformTime PlatformLocalTime();
