/*
 * Computes the cursor column, fault texts and colour sequences for callers that do the actual
 * writing. The column state belongs to the caller, who passes the same one for successive pieces
 * in order.
 */
#include "console/terminal_output.h"

#include "base/decimal.h"
#include "base/utf8.h"

void TrackOutputColumn(OutputColumn& state, const char* bytes, std::size_t count) {
  // Local copies are stored back once, so a signal handler interrupting the loop sees the state
  // from before this piece.
  int column = state.column;
  int escape = state.escape;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (escape == 1) {
      escape = b == '[' ? 2 : 0;
    } else if (escape == 2) {
      // Digits and ';' lie below 0x40, so in ESC [ 93m only the 'm' returns to text.
      if (b >= 0x40 && b <= 0x7E) escape = 0;
    } else if (b == 0x1B) {
      escape = 1;
    } else if (b == '\n' || b == '\r') {
      column = 0;
    } else if (b == '\b') {
      if (column > 0) column = column - 1;
    } else if (b >= 0x20 && b != 0x7F && !IsUtf8Continuation(b)) {
      // The cap keeps endless unbroken output from overflowing the int.
      if (column < 1000000) column = column + 1;
    }
  }
  state.column = column;
  state.escape = escape;
}

std::string_view ConsoleWriteFaultDetail(ConsoleWriteFailure failure) {
  switch (failure) {
    case ConsoleWriteFailure::OutputClosed:
      return "scrittura sulla console non riuscita (uscita chiusa)";
    case ConsoleWriteFailure::TerminalGone:
      return "scrittura sulla console non riuscita (terminale non disponibile)";
    case ConsoleWriteFailure::OutputNotOpen:
      return "scrittura sulla console non riuscita (uscita non aperta)";
    case ConsoleWriteFailure::NoSpace:
      return "scrittura sulla console non riuscita (spazio esaurito)";
    case ConsoleWriteFailure::Other:
      break;
  }
  return "scrittura sulla console non riuscita";
}

int SgrForegroundCode(int colour) {
  static constexpr int codes[16] = {30, 34, 32, 36, 31, 35, 33, 39, 90, 94, 92, 96, 91, 95, 93, 97};
  // The mask keeps the index within the table: 0x1E gives 14, hence 93.
  return codes[colour & 0x0F];
}

int WriteSgrSequence(int code, char* out) {
  out[0] = '\x1b';
  out[1] = '[';
  int length = 2 + WriteDecimal(code, out + 2);
  // No terminating NUL follows; code 93 gives length 5.
  out[length++] = 'm';
  return length;
}
