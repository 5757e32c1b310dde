#pragma once
// The data file reader: opens the data file and fills the truss model by the
// file's reading rules. A number that cannot be read is a run-time fault
// (error 106), reported with the file name, the line and the token; so is a
// number token longer than MaxTokenLength (numbers/convert.h). The conversion of
// the tokens is numbers/convert.h's, the operating system's side of the file
// model/data_file.h's.

#include <cstdint>
#include <string_view>

#include "base/real.h"

// Opens the named file for reading, relative to the working directory. Only a
// regular file counts as opened, and only a regular file is ever opened: a
// FIFO, a device or a folder is refused by its name alone, without an open
// that could block or have an effect on it. False when it cannot be opened,
// whatever the reason. The name is used as typed; one holding a NUL byte
// names no file.
bool OpenInputDataFile(std::string_view name);
// Reads from bytes held in memory instead of a file (tests, fuzzing,
// benchmarks); the name is the one given in error reports. The bytes must
// outlive the reading.
void OpenInputDataMemory(std::string_view bytes, std::string_view name);
// Closes the data file (nothing happens when none is open). Reading with no
// data file open is a run-time fault (error 103).
void CloseInputDataFile();

// The three reading operations, in this order.
// Title and node count; false when NodeCount is above MaxNodes. A UTF-8 byte
// order mark at the very start of the data is dropped before the title.
bool ReadDataHeader();
void ReadNodeRecords();
void ReadSupportsAndOption();

// Reading primitives.
int ReadText(char* destination, int maxLength);  // returns the length copied
void SkipRestOfLine();
std::int32_t ReadInteger();
Real ReadReal();

// The line of the data file the reader stands on, from 1; a CR, an LF and a
// CR LF each end one line.
std::uint64_t CurrentInputLine();
