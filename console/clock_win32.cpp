#include "console/clock_platform.h"
// The Win32 local clock: one reading of the system time, made local by the
// zone's offset in force.

#include <windows.h>

namespace {

LONGLONG Ticks(const FILETIME& time) {
  return static_cast<LONGLONG>((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

}  // namespace

PlatformTime PlatformLocalTime() {
  // The local time as GetLocalTime gives it (the system time plus the offset
  // in force), from one reading, so that the offset belongs to that time.
  FILETIME utc{};
  GetSystemTimeAsFileTime(&utc);
  FILETIME localTicks{};
  SYSTEMTIME local{};
  std::int32_t offset = 0;
  if (FileTimeToLocalFileTime(&utc, &localTicks) != 0 && FileTimeToSystemTime(&localTicks, &local) != 0) {
    offset = static_cast<std::int32_t>((Ticks(localTicks) - Ticks(utc)) / 10000000);  // 100 ns ticks
  } else {
    GetLocalTime(&local);
  }
  PlatformTime time{};
  time.year = local.wYear;
  time.month = local.wMonth;
  time.day = local.wDay;
  time.dayOfWeek = local.wDayOfWeek;
  time.hour = local.wHour;
  time.minute = local.wMinute;
  time.second = local.wSecond > 59 ? 59 : local.wSecond;
  time.millisecond = local.wMilliseconds;
  time.utcOffsetSeconds = offset;
  return time;
}
