#include "console/console.h"

#include <atomic>
#include <cstring>

#include "base/shutdown.h"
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
// Read by a cleanup, which may run in a signal handler: lock-free.
std::atomic<bool> inputIsFile{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void StartConsoleOnce() {
  if (!consoleStarted) InitConsole();
}

constexpr ByteSource TerminalInput{PlatformReadByte, PlatformByteWithin};

[[noreturn]] void NoLineLeft() {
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
  // From a file a read never waits: the signals are held over it, so that the
  // bytes read are counted before an end can give them back.
  if (inputIsFile) HoldFatalSignals();
  const int count = PlatformReadInput(pipedInput, PipedInputBlock);
  pipedEnd = count;
  if (inputIsFile) ReleaseFatalSignals();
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
    if (end == LineEnd::EndOfInput) TerminalGone();  // what was typed is not entered
    return {editor.line, static_cast<std::size_t>(editor.length)};
  }
}

}  // namespace

void InitConsole() {
  inputIsTerminal = PlatformStdinIsTerminal();
  // Remembered by the platform for the colour and the restore.
  const bool outputIsTerminal = PlatformStdoutIsTerminal();
  pipedStart = 0;  // input read ahead belongs to the standard input found before
  pipedEnd = 0;
  inputIsFile = !inputIsTerminal && PlatformStdinIsFile();
  RegisterCleanup(PlatformRestoreTerminal);  // once: a second registration adds nothing
  if (inputIsFile) RegisterCleanup(GiveBackUnreadInput);
  if (inputIsTerminal) PlatformQuietInput();
  if (inputIsTerminal || outputIsTerminal) PlatformFollowJobControl();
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
  const bool key = ReadOneKey(TerminalInput);  // Ctrl-C is a key like any other here
  PlatformLeaveRawMode();
  if (!key) TerminalGone();
}

void FinishConsole() {
  StartConsoleOnce();
  PlatformFinishOutput();
}

void SetConsoleRecorderForTest(const ConsoleRecorder* newRecorder) { recorder = newRecorder; }
