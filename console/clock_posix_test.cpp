// The POSIX local clock on the system itself: the reading's offset from UTC
// as the zone rule in force gives it.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "console/clock_platform.h"

namespace {

// The clock reading carries the local time's offset from UTC, east positive,
// as the zone rule in TZ gives it (fixed offsets here, so that the answer does
// not depend on the date of the test run).
TEST(PlatformClock, TheReadingCarriesTheOffsetFromUtc) {
  const char* found = std::getenv("TZ");
  const std::string kept = found != nullptr ? found : "";
  const std::pair<const char*, int> zones[] = {{"UTC0", 0}, {"IST-5:30", 19800}, {"EST5", -18000}, {"XYZ-14", 50400}};
  for (const auto& [zone, offset] : zones) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    EXPECT_EQ(PlatformLocalTime().utcOffsetSeconds, offset) << zone;
  }
  if (found != nullptr) {
    ::setenv("TZ", kept.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
