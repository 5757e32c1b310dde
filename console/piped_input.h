#pragma once
// The console's input from a pipe or a file (ReadConsoleLine and WaitForKey
// of console/console.h when standard input is no terminal); never included
// outside console/.

#include <string_view>

// The input is taken afresh: what an earlier standard input left read ahead
// is dropped. fromFile: standard input is a file on disk, which gets back at
// the end of the run the bytes read ahead and not taken (a cleanup).
void StartPipedInput(bool fromFile);
// The next line (see ReadConsoleLine), echoed with a line end.
std::string_view ReadPipedLine();
// One byte, or the end of input: either ends the wait for a key.
void TakePipedKey();
