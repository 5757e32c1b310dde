#pragma once
// The fixed text forms of numbers and day names: the only forms in which the
// program writes them.

#include <cstdint>
#include <string_view>

#include "console/real.h"

// A formatted number: right-aligned text, no allocation. The fixed form never
// exceeds 255 characters (a longer one falls back to the scientific form), and
// widths are honoured up to MaxFieldWidth.
inline constexpr int MaxFieldWidth = 255;
struct FormattedText {
  char chars[2 * MaxFieldWidth + 2];
  int length;
  std::string_view View() const { return {chars, static_cast<std::size_t>(length)}; }
};

// x in fixed-point form with d decimals (0 to MaxFieldWidth), right-aligned in
// a field of w characters (w = 0: no alignment).
FormattedText FormatFixed(Real x, int w, int d);

// v in decimal, "-" for negatives, right-aligned in w.
FormattedText FormatInteger(std::int64_t v, int w);

// Day names indexed by the day of the week, 0 = Sunday.
inline constexpr std::string_view WeekdayNames[7] = {"Domenica", "Lunedi'",  "Martedi'", "Mercoledi'",
                                                     "Giovedi'", "Venerdi'", "Sabato"};
// The day name for dow, with the table's bounds checked (a fault otherwise).
std::string_view WeekdayName(int dow);

// The alignment rule shared by every written item: text shorter than w is
// preceded by w minus its length spaces; a longer one is returned whole.
FormattedText AlignText(std::string_view text, int w);
