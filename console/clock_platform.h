#pragma once
// The platform boundary of the clock: one reading of the local clock. One
// implementation per platform (clock_posix.cpp, clock_win32.cpp), holding the
// system calls; the run clock and the stamps are console/clock.h.

#include <cstdint>

// The local clock, with the local time's offset from UTC at that reading in
// seconds (east positive: 3600 for winter in Rome, 7200 for its summer), so
// that a change of the offset between two readings (daylight saving time)
// can be told from time that passed. A leap second reads as second 59.
struct PlatformTime {
  std::uint16_t year, month, day, dayOfWeek;  // dayOfWeek 0 = Sunday
  std::uint16_t hour, minute, second, millisecond;
  std::int32_t utcOffsetSeconds = 0;
};
PlatformTime PlatformLocalTime();
