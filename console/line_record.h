#pragma once
// What the current console line shows, written since its line end: its colour
// changes and its texts, so that the prompt can be drawn again after a stop
// and a continue (console/typed_input.cpp). Kept by the console's output
// (console/console.cpp); never included outside console/. A line longer than
// the record's room is not recorded further.

#include <string_view>

// A colour change (0-15) or, with colour -1, a text written on the line.
void RecordPiece(int colour, std::string_view text);
// A line end was shown: the record starts again, with the colour in force.
void StartLineRecord();
// Writes the line again as recorded: its colours and its texts, in order.
void DrawLineRecord();
