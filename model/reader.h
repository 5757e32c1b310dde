#pragma once
// The data file reader: opens the data file and fills the truss model by the
// file's reading rules. A number that cannot be read is a run-time fault
// (error 106), reported with the file name, the line and the token.

#include <cstdint>
#include <string_view>

#include "base/real.h"

// A number token holds at most this many characters; a longer run of
// characters above code 32 is cut there and the rest is the next token.
inline constexpr int MaxTokenLength = 255;

// Opens the named file for reading, relative to the working directory. Only a
// regular file counts as opened; the open never blocks (a FIFO or a device is
// refused). False when it cannot be opened, whatever the reason. The name is
// used as typed; one holding a NUL byte names no file.
bool OpenInputDataFile(std::string_view name);
// Reads from bytes held in memory instead of a file (tests, fuzzing,
// benchmarks); the name is the one given in error reports. The bytes must
// outlive the reading.
void OpenInputDataMemory(std::string_view bytes, std::string_view name);
// Reads from a descriptor that is already open, which the reader then owns
// and closes (tests: a descriptor whose reads fail).
void OpenInputDataDescriptor(int descriptor, std::string_view name);
// Closes the data file (nothing happens when none is open). Reading with no
// data file open is a run-time fault (error 103).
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

// The line of the data file the reader stands on, from 1; a CR, an LF and a
// CR LF each end one line.
std::uint64_t CurrentInputLine();

// Token conversions (whole token; false on an input error, and on a token
// longer than MaxTokenLength, which the reader never hands over).
bool ConvertIntegerToken(std::string_view token, std::int32_t* value);
bool ConvertRealToken(std::string_view token, Real* value);
// The reference conversion of a Real token: the same grammar, the value
// converted by the C library's strtold from a normalised form of the token
// (digits and a decimal exponent only). ConvertRealToken must agree with it
// on every token.
bool ConvertRealTokenReference(std::string_view token, Real* value);
