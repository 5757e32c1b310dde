#include "console/clock_platform.h"
// The POSIX local clock: clock_gettime for the time, localtime_r for the
// zone in force.

#include <time.h>

PlatformTime PlatformLocalTime() {
  static bool zoneRead = false;
  if (!zoneRead) {
    ::tzset();
    zoneRead = true;
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  if (::localtime_r(&now.tv_sec, &local) == nullptr) ::gmtime_r(&now.tv_sec, &local);
  PlatformTime time{};
  time.year = static_cast<std::uint16_t>(local.tm_year + 1900);
  time.month = static_cast<std::uint16_t>(local.tm_mon + 1);
  time.day = static_cast<std::uint16_t>(local.tm_mday);
  time.dayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
  time.hour = static_cast<std::uint16_t>(local.tm_hour);
  time.minute = static_cast<std::uint16_t>(local.tm_min);
  time.second = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);  // a leap second
  time.millisecond = static_cast<std::uint16_t>(now.tv_nsec / 1000000L);
  time.utcOffsetSeconds = static_cast<std::int32_t>(local.tm_gmtoff);  // 0 when only UTC was at hand
  return time;
}
