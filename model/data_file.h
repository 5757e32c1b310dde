#pragma once
// The data file as the operating system holds it: opened by name, read from
// its start in blocks, closed. One data file at a time; the platform file
// (data_file_posix.cpp) keeps it. Nothing else of the reader touches the
// operating system.

#include <cstddef>
#include <string_view>

// Opens the named file for reading, the name as typed (relative to the working
// directory; no NUL byte in it). Only a regular file is opened: the name is
// judged before any open, so a FIFO, a device or a folder is never opened and
// notices nothing (a writer waiting on a FIFO stays waiting); the open itself
// never blocks, and the file opened is judged again, in case the name changed
// in between. False when the file cannot be opened, whatever the reason.
bool PlatformOpenDataFile(std::string_view name);

// Reads up to `capacity` next bytes into `buffer` and sets *count to their
// number, 0 at the end of the file. False when the read failed;
// PlatformDataFileFailure then tells why.
bool PlatformReadDataFile(unsigned char* buffer, std::size_t capacity, std::size_t* count);

// The system's error code of the last failed read (the reader words it).
unsigned long PlatformDataFileFailure();

// Closes the data file; nothing happens when none is open.
void PlatformCloseDataFile();
