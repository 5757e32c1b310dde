#pragma once
// The platform boundary: everything the console takes from the operating
// system. One implementation per platform (terminal_posix.cpp,
// terminal_win32.cpp), holding the system calls; what they decide stands in
// portable files (console/terminal_output.h, console/wide_console.h). Nothing
// else in the program touches the terminal modes or the colour codes directly.

#include <cstddef>
#include <cstdint>

#include "console/clock_platform.h"  // the local clock, for the files that use both seams
#include "console/line_editor.h"     // SignalKeys

// Whether standard input / standard output are interactive terminals. Each
// call looks again and remembers the answer for PlatformRestoreTerminal; it
// changes nothing.
bool PlatformStdinIsTerminal();
bool PlatformStdoutIsTerminal();
// Once standard output was found to be a terminal: the state found on it is
// kept for the restore, and on Windows the console's output mode is set for
// the run (line ends and Backspace as control characters, wrapping at the
// end of a row, no escape sequences). Nothing on POSIX.
void PlatformPrepareOutput();

// Writes every byte to standard output before returning; a signal from
// outside recorded while the output takes nothing (a pipe that nobody reads,
// a terminal stopped with Ctrl-S) ends the run there. A failed write (EPIPE,
// EIO, EBADF, ...) is a run-time fault, and from then on the restore writes
// nothing more to standard output.
void PlatformWrite(const char* bytes, std::size_t count);

// The colour byte in force on the console when the program started (bits 0-3
// foreground, 4-6 background, 7 blink), after PlatformPrepareOutput; 0x07,
// light grey on black, where the terminal cannot tell (POSIX) or output is
// not a console.
std::uint8_t PlatformStartAttribute();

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
// Job control on a terminal: before a stop the terminal is handed back as it
// was found (mode and colour), and after a continue the reading mode in force
// (raw or quiet) and the colour are set again, while the run is in the
// foreground (the stop actions of base/shutdown.h). Set once.
void PlatformFollowJobControl();
// The terminal's signal keys as the mode found at start has them: its
// interrupt, quit and suspend characters (VINTR, VQUIT, VSUSP), each -1 when
// disabled, all -1 when that mode sends no signal for a key (no ISIG), so that
// a key does at the prompt what it does between reads. Before a mode was
// found, and on Windows, Ctrl-C alone (on Windows Ctrl-Z is no key of its own,
// and there is no quit key).
SignalKeys PlatformSignalKeys();
// Whether the run's process group is the terminal's foreground one (true
// where there is no job control, and when no terminal is involved).
bool PlatformTerminalIsOurs();

// One byte of the terminal on standard input: 0..255; -1 when the input has
// ended or the terminal has gone (end of input or EIO); ByteScreenLost
// (console/line_editor.h) when the run was stopped and continued in the wait
// and is in the foreground again. Blocks without busy waiting; a signal from
// outside recorded in the wait ends the run there (ServeSignals). A read cut
// short (EINTR, EAGAIN) is made again; any other read error is a run-time
// fault, once a signal recorded meanwhile has been acted on.
int PlatformReadByte();
// The same for a closing key wait: a hang-up (SIGHUP) recorded in the wait
// gives -1 too, as the end of the terminal; a stop and a continue are no key
// and give nothing.
int PlatformReadKeyByte();
// Up to capacity bytes of standard input (a pipe or a file), at least one: the
// count, or 0 at end of input. Blocks without busy waiting. A read cut short
// (EINTR, EAGAIN) is made again; any other read error (EIO included) is a
// run-time fault, once a signal recorded meanwhile has been acted on.
int PlatformReadInput(char* bytes, int capacity);
// Whether standard input is a file on disk, whose position can be moved.
bool PlatformStdinIsFile();
// Standard input is a file on disk: its position goes back by count bytes
// (read and not used), so that whoever reads the shared descriptor next finds
// them there. A failure is ignored. Async-signal-safe (a cleanup).
void PlatformGiveBackInput(int count);
// Whether a byte arrives within the given milliseconds (to tell a lone Escape
// from the start of an escape sequence).
bool PlatformByteWithin(int milliseconds);

// Async-signal-safe, registered as a cleanup: leaves raw mode, resets the
// foreground colour if one was sent, and ends the line when the cursor is not
// at the start of one, so that a report on standard error or the shell prompt
// starts on a clean line. A run that is not in the foreground leaves the
// terminal alone (it belongs to the foreground job, which set its own mode when
// this run stopped). The fault handler runs it too.
void PlatformRestoreTerminal();
