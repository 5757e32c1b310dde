#pragma once
// The platform boundary: everything the console and the clock take from the
// operating system. One implementation per platform (terminal_posix.cpp).

#include <cstddef>
#include <cstdint>

// Whether standard input / standard output are interactive terminals.
bool PlatformStdinIsTerminal();
bool PlatformStdoutIsTerminal();

// Writes every byte to standard output before returning; a failed write
// (EPIPE, EIO, ...) is a run-time fault.
void PlatformWrite(const char* bytes, std::size_t count);

// Raw mode on standard input (no echo, no line discipline, byte by byte), and
// back to the mode found at start. Only entered while reading.
void PlatformEnterRawMode();
void PlatformLeaveRawMode();

// One byte of standard input: 0..255, or -1 at end of input. Blocks without
// busy waiting. A read error is a run-time fault.
int PlatformReadByte();
// Whether a byte arrives within the given milliseconds (to tell a lone Escape
// from the start of an escape sequence).
bool PlatformByteWithin(int milliseconds);

// Async-signal-safe: leaves raw mode and resets the foreground colour.
void PlatformRestoreTerminal();

// The local clock.
struct PlatformTime {
  std::uint16_t year, month, day, dayOfWeek;  // dayOfWeek 0 = Sunday
  std::uint16_t hour, minute, second, millisecond;
};
PlatformTime PlatformLocalTime();
