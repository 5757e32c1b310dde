#pragma once
// The data file reader: opens the data file and fills the truss model by the
// file's reading rules. A number that cannot be read is a run-time fault
// (error 106), reported with the file name, the line and the token.

#include <cstdint>
#include <string_view>

#include "console/real.h"

// Opens the named file for reading, relative to the working directory. Only a
// regular file counts as opened; the open never blocks (a FIFO or a device is
// refused). False when it cannot be opened, whatever the reason.
bool OpenInputDataFile(std::string_view name);
// Reads from bytes held in memory instead of a file (tests, fuzzing,
// benchmarks); the name is the one given in error reports. The bytes must
// outlive the reading.
void OpenInputDataMemory(std::string_view bytes, std::string_view name);
// Closes the data file (nothing happens when none is open).
void CloseInputDataFile();

// The three reading operations, in this order.
// Title and node count; false when NodeCount is above MaxNodes.
bool ReadDataHeader();
void ReadNodeRecords();
void ReadSupportsAndOption();

// Reading primitives.
int ReadText(char* destination, int maxLength);  // returns the length copied
void SkipRestOfLine();
std::int32_t ReadInteger();
Real ReadReal();

// Token conversions (whole token; false on an input error).
bool ConvertIntegerToken(std::string_view token, std::int32_t* value);
bool ConvertRealToken(std::string_view token, Real* value);
