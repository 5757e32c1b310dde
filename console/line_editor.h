#pragma once
// Editing of one typed line, as a state machine over the bytes a terminal in
// raw mode delivers, and the reading of one key press. Nothing here touches
// the terminal: the bytes come from a source and the echo goes to a sink, so
// that a fake terminal can drive it.

#include <cstddef>

// The longest line taken, typed or piped (ReadConsoleLine, console/console.h).
inline constexpr int ConsoleLineCapacity = 1024;

// Escape sequences of the keys that give no character: CSI (ESC [ parameters
// final), the Linux console's function keys (ESC [ [ letter), SS3 (ESC O
// parameters final) and Alt with a key (ESC and one printable byte).
enum class EscapeState : unsigned char { None, AfterEscape, CsiStart, CsiBody, CsiLinuxKey, Ss3 };
enum class EscapeStep : unsigned char {
  NotEscape,  // the byte is not part of a sequence (the state was None and stays so)
  Pending,    // the sequence goes on
  Complete,   // the byte ended the sequence
  Aborted,    // the byte cannot belong to the sequence: the sequence is dropped, the state is
              // None again and the byte is to be taken as a fresh one
};
EscapeStep ScanEscape(EscapeState& state, unsigned char byte);

// How long a sequence may pause before what came so far counts as a key of
// its own (a lone Escape), in milliseconds.
inline constexpr int EscapeWaitMilliseconds = 100;

using EchoSink = void (*)(const char* bytes, std::size_t count);
// What a source reads instead of a byte when the run was stopped and
// continued meanwhile: the terminal may have lost what the line showed.
inline constexpr int ByteScreenLost = -3;
struct ByteSource {
  int (*read)();                         // the next byte 0..255, -1 at end of input, or ByteScreenLost
  bool (*byteWithin)(int milliseconds);  // whether a byte arrives within the time
};

// Tab stops: every 8 columns, counted from the start of the screen line where
// the input began (the prompt's line).
inline constexpr int TabWidth = 8;

// The keys that end or stop the run as the terminal's own signal keys would:
// its interrupt, quit and suspend characters (VINTR, VQUIT, VSUSP, usually
// Ctrl-C, Ctrl-\ and Ctrl-Z) as the mode found at start has them; -1 for a
// key that is disabled, or that the platform has not.
struct SignalKeys {
  int interrupt = 0x03;
  int quit = -1;
  int suspend = -1;
};

struct LineEditor {
  char line[ConsoleLineCapacity];
  int length;
  EscapeState escape;
  int refusedContinuation;  // continuation bytes of a refused UTF-8 character still to drop
  // Where the line is on screen, for a Backspace across a wrapped line: the
  // column of the first character counted from the start of the screen line
  // where the input began, and the terminal width (0: unknown, no wrap).
  int startColumn;
  int width;
  bool cursorOnNextRow;  // the cursor stands at the start of the next row after an erase there
  SignalKeys keys;
};

enum class EditResult : unsigned char { Continue, Enter, Interrupt, Quit, Suspend };

void StartLineEditor(LineEditor& editor, int startColumn, int width, SignalKeys keys = {});
// Printable bytes (and every byte from 0x80 up) and Tab are taken and echoed
// while the line has room, a Tab as the spaces up to the next tab stop;
// Backspace (BS or DEL) erases the last character, a UTF-8 character as a
// whole and a Tab as all its spaces; Enter (CR or LF) shows a line end; the
// signal keys interrupt, quit and suspend, before any other meaning the byte
// has, as the terminal's own line discipline takes them; escape sequences and
// other control bytes add nothing and show nothing.
EditResult FeedLineEditor(LineEditor& editor, unsigned char byte, EchoSink echo);
// A sequence is under way: the next byte is to be awaited only for a short time.
bool LineEditorAwaitsSequence(const LineEditor& editor);
// No byte came in time: the sequence so far was a key of its own.
void LineEditorSequenceTimedOut(LineEditor& editor);

enum class LineEnd : unsigned char { Enter, Interrupt, Quit, Suspend, ScreenLost, EndOfInput };
// Feeds the editor from the source until Enter, a signal key, a lost screen
// (ByteScreenLost) or the end of input. After Interrupt, Quit, Suspend and
// ScreenLost the line is kept: the next call goes on with it.
LineEnd EditLine(LineEditor& editor, ByteSource source, EchoSink echo);

// Draws the line again after the screen was lost: the cursor is taken up to
// the row where the input began and to its start, the screen is erased from
// there on, drawPrompt puts back what stood before the input, and the line
// is echoed again.
void RedrawLine(LineEditor& editor, void (*drawPrompt)(), EchoSink echo);

// Takes one key press from the source: a byte, an escape sequence whole, or a
// UTF-8 character whole. False when the input has ended.
bool ReadOneKey(ByteSource source);
