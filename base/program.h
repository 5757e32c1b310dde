#pragma once
// Fixed texts of the program: its identity, shared by the console and the
// report, and the closing prompt.

#include <string_view>

inline constexpr std::string_view ProgramName = "CALBONESTRIVADUMPEL";
// The author's web address: the console's credit line, and the report footer's
// line of its own between the second hyphen line and the disclaimer.
inline constexpr std::string_view AuthorWebAddress = "https://calbonestrivadumpel.example.org";
// The last console line of a run that ends by waiting for a key, in light
// green and with no line end: after the results, and after refused data.
inline constexpr std::string_view ClosingPrompt = " Premi INVIO per chiudere il programma.";
