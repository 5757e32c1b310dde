#pragma once
// Fixed identity texts of the program, shared by the console and the report.

#include <string_view>

inline constexpr std::string_view ProgramName = "CALBONESTRIVADUMPEL";
// The author's web address: the console's credit line, and the report footer's
// line of its own between the second hyphen line and the disclaimer.
inline constexpr std::string_view AuthorWebAddress = "https://calbonestrivadumpel.example.org";
