#include "console/console.h"
// Stub: to be written.
std::uint8_t TextAttribute = 7;
void InitConsole() {}
void SetTextColor(int) {}
void ConsoleWrite(std::string_view) {}
void ConsoleWriteLine(std::string_view) {}
std::string_view ReadConsoleLine() { return {}; }
void WaitForKey() {}
void FinishConsole() {}
