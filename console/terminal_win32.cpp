#include "console/terminal.h"
// The Win32 console: a console is told apart from a pipe or a file by
// GetConsoleMode. On a console, text goes out as UTF-16 through WriteConsoleW
// in the colour set by SetConsoleTextAttribute, and keys come in as key events
// (ReadConsoleInputW), which the reading mode turns into the bytes the line
// editor knows: a character as UTF-8, Enter as CR, Backspace as BS, Ctrl-C as
// code 3, and every key that gives no character as one complete escape
// sequence; Shift, Ctrl, Alt and the lock keys alone give nothing. Pipes and
// files are read and written byte for byte, as on POSIX. The coding of the
// text and of the keys is portable (console/wide_console.h); here are the
// system calls.
//
// The console control handler only records an event and wakes the main
// thread (base/shutdown_win32.cpp): every wait here waits for the wake event
// too, and every console act is a known point of the run, where a recorded
// event is acted on (ServeSignals). Only the main thread touches the console.

#include <windows.h>

#include "base/shutdown.h"
#include "base/win32.h"
#include "console/terminal_output.h"
#include "console/wide_console.h"

namespace {

HANDLE input = INVALID_HANDLE_VALUE;
HANDLE output = INVALID_HANDLE_VALUE;
volatile LONG inputConsole = 0;
volatile LONG outputConsole = 0;

DWORD foundInputMode = 0;  // the console's modes and colour when the program first looked
DWORD foundOutputMode = 0;
WORD foundAttribute = 0x07;
volatile LONG inputModeSaved = 0;
volatile LONG outputStateSaved = 0;
volatile LONG rawModeActive = 0;
volatile LONG outputModeChanged = 0;
volatile LONG attributeChanged = 0;
volatile LONG outputBroken = 0;  // a write to standard output failed: never write there again

OutputColumn outputColumn;  // on a pipe or a file
KeyByteQueue keyBytes;
Utf8Pending pendingUtf8;  // an incomplete UTF-8 character at the end of the last write, for the next one

bool IsConsole(HANDLE handle, DWORD* mode) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, mode) != 0;
}

ConsoleWriteFailure WriteFailureOf(DWORD error) {
  switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return ConsoleWriteFailure::OutputClosed;
    case ERROR_INVALID_HANDLE:
    case ERROR_ACCESS_DENIED:  // standard output closed at start: the null device, opened for reading only
      return ConsoleWriteFailure::OutputNotOpen;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ConsoleWriteFailure::NoSpace;
    default:
      return ConsoleWriteFailure::Other;
  }
}

// A recorded event wins over a write that failed after the console was
// closed: the run ends by the event.
[[noreturn]] void WriteFault(DWORD error) {
  ServeSignals();
  outputBroken = 1;  // before the fault, so that its cleanups do not write here again
  RunTimeFault(FaultWriteError, ConsoleWriteFaultDetail(WriteFailureOf(error)));
}

// Text for the console, gathered as UTF-16 and written in pieces.
struct WideText {
  wchar_t chars[512];
  int length;
};

// False when the console refused the text.
bool FlushWide(WideText& text) {
  const wchar_t* next = text.chars;
  DWORD left = static_cast<DWORD>(text.length);
  text.length = 0;
  while (left > 0) {
    DWORD written = 0;
    if (WriteConsoleW(output, next, left, &written, nullptr) == 0 || written == 0) return false;
    next += written;
    left -= written;
  }
  return true;
}

bool AddWide(WideText& text, wchar_t c) {
  if (text.length == static_cast<int>(sizeof text.chars / sizeof text.chars[0]) && !FlushWide(text)) return false;
  text.chars[text.length++] = c;
  return true;
}

// A byte that is not part of a valid UTF-8 character is shown as the
// console's code page shows it.
bool AddStrayByte(WideText& text, unsigned char byte) {
  const char narrow = static_cast<char>(byte);
  wchar_t wide = 0;
  if (MultiByteToWideChar(GetConsoleOutputCP(), MB_ERR_INVALID_CHARS, &narrow, 1, &wide, 1) != 1) wide = 0xFFFD;
  return AddWide(text, wide);
}

// Backspace moves the cursor one cell back, also from the start of a row to
// the end of the one above (the console wraps a long line there).
bool CursorBack(WideText& text) {
  if (!FlushWide(text)) return false;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(output, &info) == 0) return false;
  COORD at = info.dwCursorPosition;
  if (at.X > 0) {
    at.X = static_cast<SHORT>(at.X - 1);
  } else if (at.Y > 0) {
    at.X = static_cast<SHORT>(info.dwSize.X - 1);
    at.Y = static_cast<SHORT>(at.Y - 1);
  }
  return SetConsoleCursorPosition(output, at) != 0;
}

bool SinkUnit(void* text, char16_t unit) { return AddWide(*static_cast<WideText*>(text), static_cast<wchar_t>(unit)); }
bool SinkStrayByte(void* text, unsigned char byte) { return AddStrayByte(*static_cast<WideText*>(text), byte); }
bool SinkBackspace(void* text) { return CursorBack(*static_cast<WideText*>(text)); }

// The bytes as UTF-8 text on the console; false when the console refused it.
bool WriteConsoleText(const char* bytes, std::size_t count) {
  WideText text;
  text.length = 0;
  const WideSink sink{SinkUnit, SinkStrayByte, SinkBackspace, &text};
  return SendUtf8AsWide(pendingUtf8, bytes, count, sink) && FlushWide(text);
}

void WriteQuietly(const char* bytes, std::size_t count) {
  if (outputConsole != 0) {
    WriteConsoleText(bytes, count);
    return;
  }
  while (count > 0) {
    DWORD written = 0;
    if (WriteFile(output, bytes, static_cast<DWORD>(count), &written, nullptr) == 0 || written == 0) return;
    bytes += written;
    count -= written;
  }
}

int ConsoleCursorColumn() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(output, &info) == 0) return 0;
  return info.dwCursorPosition.X;
}

// The key bytes ------------------------------------------------------------

void TakeEvent(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT) return;  // mouse, focus, window size, menu
  const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  const DWORD state = key.dwControlKeyState;
  ConsoleKeyEvent event{};
  event.down = key.bKeyDown != 0;
  event.isAlt = key.wVirtualKeyCode == VK_MENU;
  event.isModifier = Win32IsModifierKey(key.wVirtualKeyCode);
  event.altHeld = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  event.ctrlHeld = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  event.repeats = key.wRepeatCount;
  event.unit = static_cast<char16_t>(key.uChar.UnicodeChar);
  QueueKeyEvent(keyBytes, event);
}

[[noreturn]] void ReadFault() {
  ServeSignals();
  RunTimeFault(FaultReadError, ConsoleReadFaultDetail);
}

enum class Waited { Input, Woken, Timeout, Failed };

// Waits for console input or for a recorded console event.
Waited WaitForInputOrEvent(DWORD milliseconds) {
  const HANDLE wake = static_cast<HANDLE>(Win32WakeEvent());
  const HANDLE handles[2] = {input, wake};
  const DWORD ready = WaitForMultipleObjects(wake != nullptr ? 2 : 1, handles, FALSE, milliseconds);
  if (ready == WAIT_OBJECT_0) return Waited::Input;
  if (ready == WAIT_OBJECT_0 + 1) return Waited::Woken;
  if (ready == WAIT_TIMEOUT) return Waited::Timeout;
  return Waited::Failed;
}

// A recorded event is acted on; when the run goes on (it is closing), the
// wake is spent.
void ServeTheWake() {
  ServeSignals();
  const HANDLE wake = static_cast<HANDLE>(Win32WakeEvent());
  if (wake != nullptr) ResetEvent(wake);
}

// One event of the console input, waiting for it; false when the console has
// gone, or, when hangUpEnds is set (a closing key wait), when its closing was
// recorded.
bool TakeNextEvent(bool hangUpEnds) {
  for (;;) {
    if (hangUpEnds && HangUpRecorded()) return false;
    const Waited waited = WaitForInputOrEvent(INFINITE);
    if (waited == Waited::Woken) {
      if (hangUpEnds && HangUpRecorded()) return false;
      ServeTheWake();
      continue;
    }
    if (waited != Waited::Input) return false;
    INPUT_RECORD record{};
    DWORD got = 0;
    if (ReadConsoleInputW(input, &record, 1, &got) == 0) return false;
    if (got == 1) TakeEvent(record);
    return true;
  }
}

int ReadKeyByte(bool hangUpEnds) {
  ServeSignals();
  while (!KeyBytesWaiting(keyBytes)) {
    if (!TakeNextEvent(hangUpEnds)) return -1;  // the console has gone
  }
  return TakeKeyByte(keyBytes);
}

}  // namespace

bool PlatformStdinIsTerminal() {
  input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  const bool console = IsConsole(input, &mode);
  if (console && inputModeSaved == 0) {
    foundInputMode = mode;
    inputModeSaved = 1;
  }
  inputConsole = console ? 1 : 0;
  return console;
}

bool PlatformStdoutIsTerminal() {
  output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  const bool console = IsConsole(output, &mode);
  outputConsole = console ? 1 : 0;
  return console;
}

void PlatformPrepareOutput() {
  DWORD mode = 0;
  if (outputConsole == 0 || outputStateSaved != 0 || !IsConsole(output, &mode)) return;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(output, &info) != 0) foundAttribute = info.wAttributes;
  foundOutputMode = mode;
  outputStateSaved = 1;
  // Line ends and Backspace as control characters, a long line wrapped by
  // the console, and no escape sequences: the text is shown as written.
  const DWORD wanted = (mode | ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT) &
                       ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN);
  if (wanted != mode) {
    outputModeChanged = 1;  // before the change, so that an end in between restores
    SetConsoleMode(output, wanted);
  }
}

std::uint8_t PlatformStartAttribute() {
  return outputConsole != 0 ? static_cast<std::uint8_t>(foundAttribute & 0xFF) : std::uint8_t{0x07};
}

void PlatformWrite(const char* bytes, std::size_t count) {
  ServeSignals();  // a known point of the run, as a wait to write is on POSIX
  if (outputConsole != 0) {
    const bool written = WriteConsoleText(bytes, count);
    if (!written) WriteFault(GetLastError());
    return;
  }
  while (count > 0) {
    const DWORD chunk = count < 65536 ? static_cast<DWORD>(count) : 65536;
    DWORD written = 0;
    if (WriteFile(output, bytes, chunk, &written, nullptr) == 0 || written == 0) {
      const DWORD error = output == nullptr || output == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE : GetLastError();
      if (error == ERROR_OPERATION_ABORTED) {  // a full pipe, cancelled by a console event
        ServeTheWake();
        continue;
      }
      WriteFault(error);
    }
    TrackOutputColumn(outputColumn, bytes, written);
    bytes += written;
    count -= written;
  }
}

void PlatformSetForeground(int colour) {
  if (outputConsole == 0) return;
  const WORD attribute = ConsoleAttributeFor(foundAttribute, colour);
  attributeChanged = 1;
  SetConsoleTextAttribute(output, attribute);
}

void PlatformFinishOutput() {
  if (outputConsole == 0) return;
  SetConsoleTextAttribute(output, foundAttribute);
  attributeChanged = 0;
  if (!WriteConsoleText("\r\n", 2)) WriteFault(GetLastError());
}

int PlatformOutputColumn() { return outputConsole != 0 ? ConsoleCursorColumn() : outputColumn.column; }

// The console wraps a long line itself and the write takes Backspace back
// across the wrap: the line editor needs no width.
int PlatformTerminalWidth() { return 0; }

// Reading mode: every key an event, no echo, no line editing by the console,
// Ctrl-C a key (code 3) and not a signal.
void PlatformEnterRawMode() {
  if (inputConsole == 0 || inputModeSaved == 0) return;
  const DWORD raw = foundInputMode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                         ENABLE_PROCESSED_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
  rawModeActive = 1;  // before the change, so that an end in between restores
  SetConsoleMode(input, raw);
}

void PlatformLeaveRawMode() {
  if (rawModeActive == 0) return;
  SetConsoleMode(input, foundInputMode);
  rawModeActive = 0;
}

// The console echoes only while it reads a line itself, which the program
// never asks it to do: keys typed while the program works wait unseen in the
// console's input for the next read. Ctrl-C stays a signal between reads.
void PlatformQuietInput() {}

// A console has no job control: nothing stops a run and lets it go on later,
// and Ctrl-Z is a control key like the others.
void PlatformFollowJobControl() {}
SignalKeys PlatformSignalKeys() { return SignalKeys{}; }
bool PlatformTerminalIsOurs() { return true; }

int PlatformReadByte() { return ReadKeyByte(false); }

// A console that has gone, or was closed, ends a closing key wait as the end
// of the terminal.
int PlatformReadKeyByte() { return ReadKeyByte(true); }

int PlatformReadInput(char* bytes, int capacity) {
  for (;;) {
    ServeSignals();
    DWORD got = 0;
    if (ReadFile(input, bytes, static_cast<DWORD>(capacity), &got, nullptr) != 0) return static_cast<int>(got);
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;  // the writer has gone: end of input
    if (error == ERROR_OPERATION_ABORTED) {  // a read of a pipe, cancelled by a console event
      ServeTheWake();
      continue;
    }
    ReadFault();
  }
}

bool PlatformStdinIsFile() { return GetFileType(GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_DISK; }

void PlatformGiveBackInput(int count) {
  if (count <= 0) return;
  LARGE_INTEGER back{};
  back.QuadPart = -static_cast<LONGLONG>(count);
  SetFilePointerEx(GetStdHandle(STD_INPUT_HANDLE), back, nullptr, FILE_CURRENT);
}

bool PlatformByteWithin(int milliseconds) {
  if (inputConsole == 0) return true;
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(milliseconds > 0 ? milliseconds : 0);
  for (;;) {
    if (KeyBytesWaiting(keyBytes)) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    const Waited waited = WaitForInputOrEvent(static_cast<DWORD>(deadline - now));
    if (waited == Waited::Timeout) return false;
    if (waited == Waited::Woken) {
      if (HangUpRecorded()) return true;  // the read that follows takes it
      ServeTheWake();
      continue;
    }
    if (waited != Waited::Input) return false;
    DWORD events = 0;
    if (GetNumberOfConsoleInputEvents(input, &events) == 0) return true;  // gone: the next read tells
    if (events > 0 && !TakeNextEvent(false)) return true;
  }
}

void PlatformRestoreTerminal() {
  if (inputModeSaved != 0 && inputConsole != 0) {
    SetConsoleMode(input, foundInputMode);
    rawModeActive = 0;
  }
  if (outputConsole != 0) {
    if (attributeChanged != 0) {
      SetConsoleTextAttribute(output, foundAttribute);
      attributeChanged = 0;
    }
    // A console that refused a write gets no more text; its colour and mode go back all the same.
    if (outputBroken == 0 && ConsoleCursorColumn() != 0) WriteQuietly("\r\n", 2);
    if (outputModeChanged != 0) {
      SetConsoleMode(output, foundOutputMode);
      outputModeChanged = 0;
    }
  }
}
