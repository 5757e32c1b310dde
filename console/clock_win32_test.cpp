// The Win32 local clock on the system itself: the reading's offset from UTC
// as the zone in force gives it.
#include <gtest/gtest.h>
#include <windows.h>

#include "console/clock_platform.h"

namespace {

// The offset in force, east positive, as the zone information tells it.
int OffsetInForce() {
  TIME_ZONE_INFORMATION zone{};
  const DWORD which = GetTimeZoneInformation(&zone);
  LONG bias = zone.Bias;
  if (which == TIME_ZONE_ID_STANDARD) bias = bias + zone.StandardBias;
  if (which == TIME_ZONE_ID_DAYLIGHT) bias = bias + zone.DaylightBias;
  return static_cast<int>(-bias * 60);
}

TEST(PlatformClock, TheReadingCarriesTheOffsetInForce) {
  EXPECT_EQ(PlatformLocalTime().utcOffsetSeconds, OffsetInForce());
}

}  // namespace
