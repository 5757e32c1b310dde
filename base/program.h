#pragma once
// Fixed identity texts of the program, shared by the console and the report.

#include <string_view>

inline constexpr std::string_view ProgramName = "CALBONESTRIVADUMPEL";
// The author's web address: the credit line of the console and line F6 of the report.
inline constexpr std::string_view AuthorWebAddress = "https://calbonestrivadumpel.example.org";
