#pragma once
// The console's input typed on a terminal (ReadConsoleLine and WaitForKey of
// console/console.h when standard input is a terminal): the line editor in
// raw mode, only while it reads; never included outside console/.

#include <string_view>

// The line typed and edited (see ReadConsoleLine).
std::string_view ReadTypedLine();
// One key press; false when the terminal has gone instead (end of input, EIO,
// a hang-up), which ends the wait too.
bool WaitForTypedKey();
