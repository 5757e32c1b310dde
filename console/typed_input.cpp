#include "console/typed_input.h"

#include <cstddef>

#include "base/shutdown.h"
#include "console/line_editor.h"
#include "console/line_record.h"
#include "console/terminal.h"

namespace {

LineEditor editor;  // the line typed

constexpr ByteSource TerminalInput{PlatformReadByte, PlatformByteWithin};
constexpr ByteSource TerminalKeys{PlatformReadKeyByte, PlatformByteWithin};

// On a terminal the input ends only when the terminal goes away (a hang-up,
// also under nohup): neither a key nor an Enter.
[[noreturn]] void TerminalGone() {
  RunTimeFault(FaultReadError, "lettura dalla console non riuscita (terminale non disponibile)");
}

// After a stop and a continue, with the run in the foreground again: the
// prompt and the line typed so far, where they stood.
void RedrawTypedLine() {
  RedrawLine(editor, DrawLineRecord, PlatformWrite);
  const int width = PlatformTerminalWidth();  // from here the line wraps at the width the terminal has now
  editor.width = width > 0 ? width : 0;
}

}  // namespace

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

bool WaitForTypedKey() {
  PlatformEnterRawMode();
  // Every byte is a key here, Ctrl-C and Ctrl-Z included.
  const bool pressed = ReadOneKey(TerminalKeys);
  PlatformLeaveRawMode();
  return pressed;
}
