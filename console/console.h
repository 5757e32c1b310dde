#pragma once
// Console services: coloured text output, one edited input line, a wait for a
// single key. Colours are numbers of the 16-colour console palette.

#include <cstdint>
#include <string_view>

#include "console/line_editor.h"  // ConsoleLineCapacity, the line the editor holds

enum ConsoleColour : int {
  Black = 0,
  Blue = 1,
  Green = 2,
  Cyan = 3,
  Red = 4,
  Magenta = 5,
  Brown = 6,
  LightGrey = 7,
  DarkGrey = 8,
  LightBlue = 9,
  LightGreen = 10,
  LightCyan = 11,
  LightRed = 12,
  LightMagenta = 13,
  Yellow = 14,
  White = 15,
};

// The colour byte in force: bits 0-3 foreground, 4-6 background, 7 blink.
extern std::uint8_t TextAttribute;

// Takes the console state (whether input and output are terminals; piped
// input read ahead from an earlier standard input is dropped) and registers
// the terminal restore as a cleanup. Called once, before anything is
// written; the other operations call it themselves when it was not.
void InitConsole();

// TextAttribute := (TextAttribute AND 0x70) OR (colour AND 0x8F), and the
// terminal's foreground follows (nothing is written when output is not a
// terminal).
void SetTextColor(int colour);

// The text at the cursor in the current colour; visible before the call
// returns. A failed write is a run-time fault (error 101).
void ConsoleWrite(std::string_view text);
// As ConsoleWrite, then a line end (CR LF).
void ConsoleWriteLine(std::string_view text = {});

// One line without its line end; the view stays valid until the next call.
// On a terminal the line is typed and edited in raw mode (Backspace; Tab is a
// character; keys without a character add nothing; the terminal's own
// interrupt key (Ctrl-C) ends the run as SIGINT and its quit key (Ctrl-\) as
// SIGQUIT, each when that signal was at its default at start, and its suspend
// key (Ctrl-Z) stops it as SIGTSTP, after which the prompt and the line typed
// so far are drawn again; a key disabled in the terminal's mode is none); up
// to ConsoleLineCapacity bytes are taken, further keys are not. A terminal that
// goes away (end of input, EIO) is a run-time fault (error 100), whatever was
// typed; a signal recorded with it ends the run by the signal.
// From a pipe or a file: read in blocks of PipedInputBlock bytes, what follows
// the line kept for the next read; the bytes up to LF, a CR before it dropped,
// the first ConsoleLineCapacity bytes kept, the line echoed with a line end; a
// last line without LF counts. End of input with nothing read is a run-time
// fault (error 100), and so is a failed read, unless a signal was recorded
// with it: the run then ends by the signal. From a file, what was read ahead and not taken goes back
// at the end of the run (the file's position moves back over it), so that a
// caller sharing the descriptor finds it; a pipe keeps it.
inline constexpr int PipedInputBlock = 65536;
std::string_view ReadConsoleLine();

// Whether the lines come typed on a terminal (a console): then they are UTF-8
// text. False for a pipe or a file.
bool ConsoleInputIsTyped();

// Returns at the first key press (not shown, not used; an escape sequence is
// one key, Ctrl-C and Ctrl-Z too); typed-ahead input ends it at once. A
// terminal that goes away (end of input, EIO, a hang-up) ends it too: the
// closing wait is over, and the run ends in order. From a pipe or a file it
// takes one byte of what is left, and returns at once at end of input.
void WaitForKey();

// The very last console act of an orderly end: on a terminal, the colour reset
// and one line end so the shell prompt starts on a clean line; nothing when
// output is not a terminal.
void FinishConsole();
