#include "console/console.h"

#include <atomic>
#include <cstring>

#include "base/shutdown.h"
#include "console/console_testing.h"
#include "console/line_editor.h"
#include "console/terminal.h"

// The colour byte starts as light grey on black, and becomes the console's own
// once the console is known (InitConsole): a POSIX terminal cannot tell its
// colours, a Win32 console can.
std::uint8_t TextAttribute = 0x07;

namespace {

const ConsoleRecorder* recorder = nullptr;
bool consoleStarted = false;
bool inputIsTerminal = false;
bool terminalGoneAtKey = false;  // the closing key wait ended because the terminal went away

LineEditor editor;                    // the line typed on a terminal
char pipedLine[ConsoleLineCapacity];  // the line read from a pipe or a file

// Input from a pipe or a file is read in blocks; what follows a line waits
// here for the next read.
char pipedInput[PipedInputBlock];
int pipedStart = 0;  // the first byte not taken yet
int pipedEnd = 0;    // one past the last byte read
// Standard input is a file on disk: at the end of the run the bytes read
// ahead and not taken go back (its position is moved back over them), so that
// a caller that shares the descriptor (a script feeding several runs from one
// file) finds the rest where it expects it. A pipe cannot give bytes back.
// Read by a cleanup, which the fault handler may run: lock-free.
std::atomic<bool> inputIsFile{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void StartConsoleOnce() {
  if (!consoleStarted) InitConsole();
}

constexpr ByteSource TerminalInput{PlatformReadByte, PlatformByteWithin};
constexpr ByteSource TerminalKeys{PlatformReadKeyByte, PlatformByteWithin};

// What the current console line shows, written since its line end: its
// colour changes and texts, so that the prompt can be drawn again after a
// stop and a continue. A line longer than the room is not recorded further.
struct LinePiece {
  int colour;  // -1 for text
  int start;
  int length;
};
constexpr int LinePieceCapacity = 16;
constexpr int LineTextCapacity = 256;
LinePiece linePieces[LinePieceCapacity];
int linePieceCount = 0;
char lineText[LineTextCapacity];
int lineTextLength = 0;

void RecordPiece(int colour, std::string_view text) {
  if (linePieceCount >= LinePieceCapacity) return;
  // A colour that no text followed counts no more.
  if (colour >= 0 && linePieceCount > 0 && linePieces[linePieceCount - 1].colour >= 0)
    linePieceCount = linePieceCount - 1;
  if (colour < 0) {
    if (text.empty()) return;
    if (text.size() > static_cast<std::size_t>(LineTextCapacity - lineTextLength)) {
      linePieceCount = LinePieceCapacity;  // full: nothing more is recorded on this line
      return;
    }
    std::memcpy(lineText + lineTextLength, text.data(), text.size());
  }
  linePieces[linePieceCount++] = {colour, lineTextLength, static_cast<int>(text.size())};
  lineTextLength = lineTextLength + static_cast<int>(text.size());
}

// A line end: the record starts again, with the colour in force.
void StartLineRecord() {
  linePieceCount = 0;
  lineTextLength = 0;
  RecordPiece(TextAttribute & 0x0F, {});
}

void DrawLineRecord() {
  for (int i = 0; i < linePieceCount; ++i) {
    const LinePiece& piece = linePieces[i];
    if (piece.colour >= 0) {
      PlatformSetForeground(piece.colour);
    } else {
      PlatformWrite(lineText + piece.start, static_cast<std::size_t>(piece.length));
    }
  }
}

// A signal recorded with the end of the input (sent as the last line came:
// the wait that would have let it in found the input ready) ends the run by
// the signal, as it does on a terminal; the end of input alone is a fault.
[[noreturn]] void NoLineLeft() {
  ServeSignals();
  RunTimeFault(FaultReadError, "fine dell'input: nessuna riga da leggere dalla console");
}

// On a terminal the input ends only when the terminal goes away (a hang-up,
// also under nohup): neither a key nor an Enter.
[[noreturn]] void TerminalGone() {
  RunTimeFault(FaultReadError, "lettura dalla console non riuscita (terminale non disponibile)");
}

// More piped input when all of it has been taken; false at end of input.
bool PipedInputLeft() {
  if (pipedStart < pipedEnd) return true;
  pipedStart = 0;
  pipedEnd = 0;
  // From a file a read never waits, and no signal is acted on between the read
  // and the count: the bytes read are counted before an end can give them back.
  const int count = PlatformReadInput(pipedInput, PipedInputBlock);
  pipedEnd = count;
  return count > 0;
}

// A cleanup (async-signal-safe): the bytes read ahead and not taken go back
// to a file on standard input, once.
void GiveBackUnreadInput() {
  if (!inputIsFile) return;
  const int unread = pipedEnd - pipedStart;
  pipedStart = pipedEnd;
  PlatformGiveBackInput(unread);
}

// Appends to the piped line as much of the bytes as it has room for.
void KeepInLine(const char* bytes, int count, int* length) {
  const int room = ConsoleLineCapacity - *length;
  const int kept = count < room ? count : room;
  if (kept > 0) std::memcpy(pipedLine + *length, bytes, static_cast<std::size_t>(kept));
  *length = *length + kept;
}

// Standard input is a pipe or a file: the bytes up to LF (a CR just before it
// is dropped, and so is a CR at the very end), echoed with a line end so that
// the transcript reads like an interactive one. A last line without LF counts.
std::string_view ReadPipedLine() {
  int length = 0;
  bool anyByte = false;
  bool pendingCr = false;  // a CR ended the bytes taken so far: it is kept only when more follows
  for (;;) {
    if (!PipedInputLeft()) {
      if (!anyByte) NoLineLeft();
      break;
    }
    anyByte = true;
    const char* const bytes = pipedInput + pipedStart;
    const int available = pipedEnd - pipedStart;
    const void* const lineEnd = std::memchr(bytes, '\n', static_cast<std::size_t>(available));
    int count = lineEnd != nullptr ? static_cast<int>(static_cast<const char*>(lineEnd) - bytes) : available;
    pipedStart = pipedStart + count + (lineEnd != nullptr ? 1 : 0);
    if (count > 0) {
      if (pendingCr) KeepInLine("\r", 1, &length);
      pendingCr = bytes[count - 1] == '\r';
      if (pendingCr) count = count - 1;
      KeepInLine(bytes, count, &length);
    }
    if (lineEnd != nullptr) break;
  }
  const std::string_view line(pipedLine, static_cast<std::size_t>(length));
  ConsoleWriteLine(line);
  return line;
}

// After a stop and a continue, with the run in the foreground again: the
// prompt and the line typed so far, where they stood.
void RedrawTypedLine() {
  RedrawLine(editor, DrawLineRecord, PlatformWrite);
  const int width = PlatformTerminalWidth();  // from here the line wraps at the width the terminal has now
  editor.width = width > 0 ? width : 0;
}

// Standard input is a terminal: the line editor, in raw mode only while it reads.
std::string_view ReadTypedLine() {
  StartLineEditor(editor, PlatformOutputColumn(), PlatformTerminalWidth(), PlatformSignalKeys());
  for (;;) {
    PlatformEnterRawMode();
    const LineEnd end = EditLine(editor, TerminalInput, PlatformWrite);
    PlatformLeaveRawMode();
    switch (end) {
      case LineEnd::Interrupt:
        InterruptRun();  // returns only when interrupts are ignored: go on typing
        continue;
      case LineEnd::Quit:
        QuitRun();  // the same
        continue;
      case LineEnd::Suspend:
        if (SuspendRun() && PlatformTerminalIsOurs()) RedrawTypedLine();
        continue;
      case LineEnd::ScreenLost:
        RedrawTypedLine();
        continue;
      case LineEnd::EndOfInput:
        ServeSignals();  // a hang-up signal that came with the end ends the run by it
        TerminalGone();  // what was typed is not entered
      case LineEnd::Enter:
        break;
    }
    StartLineRecord();  // the editor showed the line end
    return {editor.line, static_cast<std::size_t>(editor.length)};
  }
}

}  // namespace

void InitConsole() {
  inputIsTerminal = PlatformStdinIsTerminal();
  // Remembered by the platform for the colour and the restore.
  const bool outputIsTerminal = PlatformStdoutIsTerminal();
  if (outputIsTerminal) PlatformPrepareOutput();
  pipedStart = 0;  // input read ahead belongs to the standard input found before
  pipedEnd = 0;
  inputIsFile = !inputIsTerminal && PlatformStdinIsFile();
  RegisterCleanup(PlatformRestoreTerminal);  // once: a second registration adds nothing
  if (inputIsFile) RegisterCleanup(GiveBackUnreadInput);
  if (inputIsTerminal) PlatformQuietInput();
  if (inputIsTerminal || outputIsTerminal) PlatformFollowJobControl();
  TextAttribute = PlatformStartAttribute();
  consoleStarted = true;
  StartLineRecord();
}

void SetTextColor(int colour) {
  TextAttribute = static_cast<std::uint8_t>((TextAttribute & 0x70) | (colour & 0x8F));
  if (recorder != nullptr) return recorder->colour(colour);
  StartConsoleOnce();
  RecordPiece(TextAttribute & 0x0F, {});
  PlatformSetForeground(TextAttribute & 0x0F);
}

void ConsoleWrite(std::string_view text) {
  if (recorder != nullptr) return recorder->text(text);
  StartConsoleOnce();
  RecordPiece(-1, text);
  PlatformWrite(text.data(), text.size());
}

void ConsoleWriteLine(std::string_view text) {
  if (recorder != nullptr) {
    recorder->text(text);
    return recorder->text("\r\n");
  }
  StartConsoleOnce();
  PlatformWrite(text.data(), text.size());
  PlatformWrite("\r\n", 2);
  StartLineRecord();
}

std::string_view ReadConsoleLine() {
  StartConsoleOnce();
  return inputIsTerminal ? ReadTypedLine() : ReadPipedLine();
}

bool ConsoleInputIsTyped() {
  StartConsoleOnce();
  return inputIsTerminal;
}

void WaitForKey() {
  if (recorder != nullptr) return recorder->key();
  StartConsoleOnce();
  if (!inputIsTerminal) {
    // One byte, or the end of input: either ends the wait. A byte is taken
    // from what a line read left, or read alone.
    if (pipedStart < pipedEnd) {
      pipedStart = pipedStart + 1;
    } else {
      char byte = 0;
      PlatformReadInput(&byte, 1);
    }
    return;
  }
  PlatformEnterRawMode();
  // Every byte is a key here, Ctrl-C and Ctrl-Z included; a terminal that has
  // gone (end of input, EIO, a hang-up) ends the wait too, and the run with it.
  terminalGoneAtKey = !ReadOneKey(TerminalKeys);
  PlatformLeaveRawMode();
}

void FinishConsole() {
  StartConsoleOnce();
  if (terminalGoneAtKey) return;  // nobody is left to read it, and the write would fail
  PlatformFinishOutput();
}

void SetConsoleRecorderForTest(const ConsoleRecorder* newRecorder) { recorder = newRecorder; }
