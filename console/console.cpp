#include "console/console.h"
// The console's start and its output; the input goes one of two ways, typed
// on a terminal (typed_input.cpp) or from a pipe or a file (piped_input.cpp).

#include "base/shutdown.h"
#include "console/console_testing.h"
#include "console/line_record.h"
#include "console/piped_input.h"
#include "console/terminal.h"
#include "console/typed_input.h"

// The colour byte starts as light grey on black, and becomes the console's own
// once the console is known (InitConsole): a POSIX terminal cannot tell its
// colours, a Win32 console can.
std::uint8_t TextAttribute = 0x07;

namespace {

const ConsoleRecorder* recorder = nullptr;
bool consoleStarted = false;
bool inputIsTerminal = false;
bool terminalGoneAtKey = false;  // the closing key wait ended because the terminal went away

void StartConsoleOnce() {
  if (!consoleStarted) InitConsole();
}

}  // namespace

void InitConsole() {
  inputIsTerminal = PlatformStdinIsTerminal();
  // Remembered by the platform for the colour and the restore.
  const bool outputIsTerminal = PlatformStdoutIsTerminal();
  if (outputIsTerminal) PlatformPrepareOutput();
  const bool inputIsFile = !inputIsTerminal && PlatformStdinIsFile();
  RegisterCleanup(PlatformRestoreTerminal);  // once: a second registration adds nothing
  StartPipedInput(inputIsFile);              // input read ahead belongs to the standard input found before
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
    TakePipedKey();
    return;
  }
  // A terminal that has gone ends the wait too, and the run with it.
  terminalGoneAtKey = !WaitForTypedKey();
}

void FinishConsole() {
  StartConsoleOnce();
  if (terminalGoneAtKey) return;  // nobody is left to read it, and the write would fail
  PlatformFinishOutput();
}

void SetConsoleRecorderForTest(const ConsoleRecorder* newRecorder) { recorder = newRecorder; }
