/*
 * Keeps one line's output as an ordered list of pieces, colour changes and texts, with the texts
 * packed end to end in one fixed buffer. Starting a record empties both and puts the current
 * colour first. Drawing walks the pieces in order.
 */
#include "console/line_record.h"

#include <cstddef>
#include <cstring>

#include "console/console.h"
#include "console/terminal.h"

namespace {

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

}  // namespace

void RecordPiece(int colour, std::string_view text) {
  if (linePieceCount >= LinePieceCapacity) return;
  // A colour that no text followed counts no more.
  if (colour >= 0 && linePieceCount > 0 && linePieces[linePieceCount - 1].colour >= 0)
    linePieceCount = linePieceCount - 1;
  if (colour < 0) {
    // Adding no piece leaves a colour before it last, so the next colour can still replace it.
    if (text.empty()) return;
    if (text.size() > static_cast<std::size_t>(LineTextCapacity - lineTextLength)) {
      linePieceCount = LinePieceCapacity;  // full: nothing more is recorded on this line
      return;
    }
    std::memcpy(lineText + lineTextLength, text.data(), text.size());
  }
  // After "ab", the text "cde" gets start 2 and length 3, and the total becomes 5.
  linePieces[linePieceCount++] = {colour, lineTextLength, static_cast<int>(text.size())};
  lineTextLength = lineTextLength + static_cast<int>(text.size());
}

void StartLineRecord() {
  linePieceCount = 0;
  lineTextLength = 0;
  // Comes after the resets, since RecordPiece returns at once while the count is at capacity. The
  // mask keeps the low four bits: 0x1E gives 14.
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
