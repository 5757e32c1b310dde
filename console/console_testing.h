#pragma once
// The test seams and reference functions of console/console.h (never used by the
// run): every production header keeps its own in a _testing.h beside it.

#include <string_view>

// While a recorder is set, SetTextColor, ConsoleWrite, ConsoleWriteLine and
// WaitForKey report to it and touch no terminal (a line end comes as the text
// "\r\n"); nullptr goes back to the console.
struct ConsoleRecorder {
  void (*colour)(int colour);
  void (*text)(std::string_view text);
  void (*key)();
};
void SetConsoleRecorderForTest(const ConsoleRecorder* recorder);
