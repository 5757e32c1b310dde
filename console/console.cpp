#include "console/console.h"

#include "console/line_editor.h"
#include "base/shutdown.h"
#include "console/terminal.h"

// The colour byte starts as light grey on black, and becomes the console's own
// once the console is known (InitConsole): a POSIX terminal cannot tell its
// colours, a Win32 console can.
std::uint8_t TextAttribute = 0x07;

namespace {

const ConsoleRecorder* recorder = nullptr;
bool consoleStarted = false;
bool inputIsTerminal = false;

LineEditor editor;                    // the line typed on a terminal
char pipedLine[ConsoleLineCapacity];  // the line read from a pipe or a file

void StartConsoleOnce() {
  if (!consoleStarted) InitConsole();
}

constexpr ByteSource TerminalInput{PlatformReadByte, PlatformByteWithin};

[[noreturn]] void NoLineLeft() {
  RunTimeFault(FaultReadError, "fine dell'input: nessuna riga da leggere dalla console");
}

// Standard input is a pipe or a file: the bytes up to LF (a CR just before it
// is dropped, and so is a CR at the very end), echoed with a line end so that
// the transcript reads like an interactive one. A last line without LF counts.
std::string_view ReadPipedLine() {
  int length = 0;
  bool anyByte = false;
  bool pendingCr = false;
  for (;;) {
    const int byte = PlatformReadByte();
    if (byte < 0) {
      if (!anyByte) NoLineLeft();
      break;
    }
    anyByte = true;
    if (byte == '\n') break;
    if (pendingCr && length < ConsoleLineCapacity) pipedLine[length++] = '\r';
    pendingCr = byte == '\r';
    if (!pendingCr && length < ConsoleLineCapacity) pipedLine[length++] = static_cast<char>(byte);
  }
  const std::string_view line(pipedLine, static_cast<std::size_t>(length));
  ConsoleWriteLine(line);
  return line;
}

// Standard input is a terminal: the line editor, in raw mode only while it reads.
std::string_view ReadTypedLine() {
  StartLineEditor(editor, PlatformOutputColumn(), PlatformTerminalWidth());
  for (;;) {
    PlatformEnterRawMode();
    const LineEnd end = EditLine(editor, TerminalInput, PlatformWrite);
    PlatformLeaveRawMode();
    if (end == LineEnd::Interrupt) {
      PlatformRaiseInterrupt();  // returns only when interrupts are ignored: go on typing
      continue;
    }
    if (end == LineEnd::EndOfInput) {
      // The terminal went away: what was typed still counts, nothing at all is a fault.
      if (editor.length == 0) NoLineLeft();
      ConsoleWriteLine();
    }
    return {editor.line, static_cast<std::size_t>(editor.length)};
  }
}

}  // namespace

void InitConsole() {
  inputIsTerminal = PlatformStdinIsTerminal();
  PlatformStdoutIsTerminal();                // remembered by the platform for the colour and the restore
  RegisterCleanup(PlatformRestoreTerminal);  // once: a second registration adds nothing
  if (inputIsTerminal) PlatformQuietInput();
  TextAttribute = PlatformStartAttribute();
  consoleStarted = true;
}

void SetTextColor(int colour) {
  TextAttribute = static_cast<std::uint8_t>((TextAttribute & 0x70) | (colour & 0x8F));
  if (recorder != nullptr) return recorder->colour(colour);
  StartConsoleOnce();
  PlatformSetForeground(TextAttribute & 0x0F);
}

void ConsoleWrite(std::string_view text) {
  if (recorder != nullptr) return recorder->text(text);
  StartConsoleOnce();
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
}

std::string_view ReadConsoleLine() {
  StartConsoleOnce();
  return inputIsTerminal ? ReadTypedLine() : ReadPipedLine();
}

void WaitForKey() {
  if (recorder != nullptr) return recorder->key();
  StartConsoleOnce();
  if (!inputIsTerminal) {
    PlatformReadByte();  // one byte, or the end of input: either ends the wait
    return;
  }
  PlatformEnterRawMode();
  ReadOneKey(TerminalInput);  // Ctrl-C is a key like any other here
  PlatformLeaveRawMode();
}

void FinishConsole() {
  StartConsoleOnce();
  PlatformFinishOutput();
}

void SetConsoleRecorderForTest(const ConsoleRecorder* newRecorder) { recorder = newRecorder; }
