#include "console/line_editor.h"

#include "base/decimal.h"
#include "base/utf8.h"

namespace {

constexpr unsigned char Escape = 0x1B;
constexpr unsigned char Tab = 0x09;

// The bytes of the UTF-8 character that starts with this byte (1 for ASCII
// and for a byte that starts none, which stands for itself).
int CharacterLength(unsigned char byte) {
  const int length = Utf8CharacterLength(byte);
  return length > 0 ? length : 1;
}

// The column after the first `length` bytes of the line, counted from the
// start of the screen line where the input began: one per character (a byte
// that is not a UTF-8 continuation), a Tab up to the next tab stop.
int ColumnAfter(const LineEditor& editor, int length) {
  int column = editor.startColumn;
  for (int i = 0; i < length; ++i) {
    const unsigned char byte = static_cast<unsigned char>(editor.line[i]);
    if (byte == Tab) {
      column = (column / TabWidth + 1) * TabWidth;
    } else if (!IsUtf8Continuation(byte)) {
      column = column + 1;
    }
  }
  return column;
}

// ESC [ <column> G: the cursor to the given column (1-based) of its row.
void EchoCursorToColumn(int column, EchoSink echo) {
  char sequence[16] = {'\x1b', '['};
  int length = 2;
  length += WriteDecimal(column, sequence + length);
  sequence[length++] = 'G';
  echo(sequence, static_cast<std::size_t>(length));
}

// Erases the column at `position` (counted from the start of the screen line
// where the input began), with the cursor one place after it.
void EraseColumn(LineEditor& editor, int position, EchoSink echo) {
  const int cursor = position + 1;
  if (editor.width <= 0 || cursor % editor.width != 0) {
    echo("\b \b", 3);
    editor.cursorOnNextRow = editor.width > 0 && position % editor.width == 0 && position > 0;
    return;
  }
  // The column is the last one. The cursor stands there too, waiting to
  // wrap, right after the character was typed; or at the start of the next
  // row after an erase there, where a Backspace does not reach back.
  if (editor.cursorOnNextRow) echo("\x1b[A", 3);
  EchoCursorToColumn(editor.width, echo);
  echo(" ", 1);
  EchoCursorToColumn(editor.width, echo);
  editor.cursorOnNextRow = false;
}

// Erases the last character of the line, on screen and in the line.
void EraseLastCharacter(LineEditor& editor, EchoSink echo) {
  if (editor.length == 0) return;
  // A UTF-8 character goes as a whole: its continuation bytes and the byte
  // that starts it. Any other byte goes alone: a continuation byte with no
  // start before it, and a byte that starts no character (0xC0, 0xC1,
  // 0xF5-0xFF) with what follows it.
  int start = Utf8CharacterStartBefore(editor.line, editor.length);
  const unsigned char first = static_cast<unsigned char>(editor.line[start]);
  if (Utf8CharacterLength(first) < editor.length - start) start = editor.length - 1;
  const int from = ColumnAfter(editor, start);
  int to = ColumnAfter(editor, editor.length);
  if (to == from) to = from + 1;  // a stray continuation byte: the terminal showed something for it
  editor.length = start;
  // A Tab takes all its columns back, the last one first.
  for (int position = to - 1; position >= from; --position) EraseColumn(editor, position, echo);
}

void TakeByte(LineEditor& editor, unsigned char byte, EchoSink echo) {
  if (IsUtf8Continuation(byte)) {
    if (editor.refusedContinuation > 0) {
      editor.refusedContinuation = editor.refusedContinuation - 1;
      return;
    }
    if (editor.length >= ConsoleLineCapacity) return;
  } else {
    // Room for the whole character, or nothing of it is taken.
    const int needed = CharacterLength(byte);
    if (editor.length + needed > ConsoleLineCapacity) {
      editor.refusedContinuation = needed - 1;
      return;
    }
    editor.cursorOnNextRow = false;
  }
  const int before = ColumnAfter(editor, editor.length);
  editor.line[editor.length] = static_cast<char>(byte);
  editor.length = editor.length + 1;
  if (byte == Tab) {
    for (int column = before; column < ColumnAfter(editor, editor.length); ++column) echo(" ", 1);
    return;
  }
  const char shown = static_cast<char>(byte);
  echo(&shown, 1);
}

// Echoes the whole line as typing it did.
void EchoLine(const LineEditor& editor, EchoSink echo) {
  for (int i = 0; i < editor.length; ++i) {
    if (editor.line[i] == static_cast<char>(Tab)) {
      for (int column = ColumnAfter(editor, i); column < ColumnAfter(editor, i + 1); ++column) echo(" ", 1);
    } else {
      echo(editor.line + i, 1);
    }
  }
}

}  // namespace

EscapeStep ScanEscape(EscapeState& state, unsigned char byte) {
  const bool parameter = byte >= 0x20 && byte <= 0x3F;  // parameter and intermediate bytes
  const bool final = byte >= 0x40 && byte <= 0x7E;
  switch (state) {
    case EscapeState::None:
      if (byte != Escape) return EscapeStep::NotEscape;
      state = EscapeState::AfterEscape;
      return EscapeStep::Pending;
    case EscapeState::AfterEscape:
      if (byte == '[') {
        state = EscapeState::CsiStart;
        return EscapeStep::Pending;
      }
      if (byte == 'O') {
        state = EscapeState::Ss3;
        return EscapeStep::Pending;
      }
      state = EscapeState::None;
      // Alt with a printable key (or with Backspace) gives no character either.
      return byte >= 0x20 && byte <= 0x7F ? EscapeStep::Complete : EscapeStep::Aborted;
    case EscapeState::CsiStart:
      if (byte == '[') {
        state = EscapeState::CsiLinuxKey;
        return EscapeStep::Pending;
      }
      [[fallthrough]];
    case EscapeState::CsiBody:
    case EscapeState::Ss3:
      if (parameter) {
        if (state == EscapeState::CsiStart) state = EscapeState::CsiBody;
        return EscapeStep::Pending;
      }
      state = EscapeState::None;
      return final ? EscapeStep::Complete : EscapeStep::Aborted;
    case EscapeState::CsiLinuxKey:
      state = EscapeState::None;
      return final ? EscapeStep::Complete : EscapeStep::Aborted;
  }
  state = EscapeState::None;
  return EscapeStep::Aborted;
}

void StartLineEditor(LineEditor& editor, int startColumn, int width, SignalKeys keys) {
  editor.keys = keys;
  editor.length = 0;
  editor.escape = EscapeState::None;
  editor.refusedContinuation = 0;
  editor.startColumn = startColumn > 0 ? startColumn : 0;
  editor.width = width > 0 ? width : 0;
  editor.cursorOnNextRow = false;
}

EditResult FeedLineEditor(LineEditor& editor, unsigned char byte, EchoSink echo) {
  if (editor.escape != EscapeState::None) {
    const EscapeStep step = ScanEscape(editor.escape, byte);
    if (step == EscapeStep::Pending || step == EscapeStep::Complete) return EditResult::Continue;
    // Aborted: the byte is taken below as a fresh one.
  }
  if (!IsUtf8Continuation(byte)) editor.refusedContinuation = 0;
  // A disabled key (-1) is no byte.
  if (byte == editor.keys.interrupt) return EditResult::Interrupt;
  if (byte == editor.keys.quit) return EditResult::Quit;
  if (byte == editor.keys.suspend) return EditResult::Suspend;
  if (byte == Escape) {
    ScanEscape(editor.escape, byte);
    return EditResult::Continue;
  }
  if (byte == '\r' || byte == '\n') {
    echo("\r\n", 2);
    return EditResult::Enter;
  }
  if (byte == '\b' || byte == 0x7F) {
    EraseLastCharacter(editor, echo);
    return EditResult::Continue;
  }
  if (byte < 0x20 && byte != Tab) return EditResult::Continue;  // other control keys add nothing
  TakeByte(editor, byte, echo);
  return EditResult::Continue;
}

bool LineEditorAwaitsSequence(const LineEditor& editor) { return editor.escape != EscapeState::None; }

void LineEditorSequenceTimedOut(LineEditor& editor) { editor.escape = EscapeState::None; }

LineEnd EditLine(LineEditor& editor, ByteSource source, EchoSink echo) {
  for (;;) {
    if (LineEditorAwaitsSequence(editor) && !source.byteWithin(EscapeWaitMilliseconds)) {
      LineEditorSequenceTimedOut(editor);
      continue;
    }
    const int byte = source.read();
    if (byte == ByteScreenLost) return LineEnd::ScreenLost;
    if (byte < 0) return LineEnd::EndOfInput;
    const EditResult result = FeedLineEditor(editor, static_cast<unsigned char>(byte), echo);
    if (result == EditResult::Enter) return LineEnd::Enter;
    if (result == EditResult::Interrupt) return LineEnd::Interrupt;
    if (result == EditResult::Quit) return LineEnd::Quit;
    if (result == EditResult::Suspend) return LineEnd::Suspend;
  }
}

void RedrawLine(LineEditor& editor, void (*drawPrompt)(), EchoSink echo) {
  // The row of the cursor, counted from the row where the input began: after
  // a character typed into the last column it still stands on that row,
  // waiting to wrap.
  int rows = 0;
  if (editor.width > 0) {
    const int position = ColumnAfter(editor, editor.length);
    const bool wrapPending = !editor.cursorOnNextRow && position > 0 && position % editor.width == 0;
    rows = (wrapPending ? position - 1 : position) / editor.width;
  }
  for (int row = 0; row < rows; ++row) echo("\x1b[A", 3);
  echo("\r\x1b[J", 4);
  if (drawPrompt != nullptr) drawPrompt();
  EchoLine(editor, echo);
  editor.cursorOnNextRow = false;
  editor.escape = EscapeState::None;
}

bool ReadOneKey(ByteSource source) {
  int first = source.read();
  while (first == ByteScreenLost) first = source.read();  // a stop and a continue are no key
  if (first < 0) return false;
  if (first == Escape) {
    EscapeState state = EscapeState::None;
    ScanEscape(state, Escape);
    while (source.byteWithin(EscapeWaitMilliseconds)) {
      const int next = source.read();
      if (next < 0 || ScanEscape(state, static_cast<unsigned char>(next)) != EscapeStep::Pending) break;
    }
    return true;
  }
  for (int more = CharacterLength(static_cast<unsigned char>(first)) - 1;
       more > 0 && source.byteWithin(EscapeWaitMilliseconds); --more) {
    if (source.read() < 0) break;
  }
  return true;
}
