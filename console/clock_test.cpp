#include "console/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "console/clock_platform.h"
#include "console/clock_testing.h"
#include "numbers/format.h"
#include "testsupport/console_capture.h"

namespace {

// A clock that gives the scripted times one after the other.
PlatformTime scripted[2];
int reads = 0;
PlatformTime ScriptedClock() { return scripted[reads++ % 2]; }

PlatformTime At(std::uint16_t h, std::uint16_t m, std::uint16_t s, std::uint16_t ms, std::int32_t utcOffset = 3600) {
  return PlatformTime{2024, 2, 29, 4, h, m, s, ms, utcOffset};
}

class RunClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reads = 0;
    SetClockSourceForTest(ScriptedClock);
  }
  void TearDown() override { SetClockSourceForTest(nullptr); }

  // Starts at the first time, stops at the second; returns the console text.
  std::string Run(PlatformTime start, PlatformTime stop) {
    scripted[0] = start;
    scripted[1] = stop;
    ConsoleCapture console;
    StartRunClock();
    StopRunClock();
    return console.Transcript();
  }
};

TEST_F(RunClockTest, LocalDateAndTimeOfDay) {
  scripted[0] = PlatformTime{1999, 12, 31, 5, 23, 59, 58, 999};
  const LocalDate date = GetLocalDate();
  EXPECT_EQ(date.year, 1999);
  EXPECT_EQ(date.month, 12);
  EXPECT_EQ(date.day, 31);
  EXPECT_EQ(date.dayOfWeek, 5);
  const std::uint16_t hundredthsOf[][2] = {{999, 99}, {990, 99}, {989, 98}, {10, 1}, {9, 0}, {0, 0}};
  for (const auto& c : hundredthsOf) {
    reads = 0;
    scripted[0] = At(23, 59, 58, c[0]);
    const TimeOfDay time = GetLocalTimeOfDay();
    EXPECT_EQ(time.hundredths, c[1]) << c[0] << " ms";
    EXPECT_EQ(time.hour, 23);
    EXPECT_EQ(time.minute, 59);
    EXPECT_EQ(time.second, 58);
  }
}

TEST(SecondsOfDay, WholeSecondsPlusHundredthsTimesTheNearestHundredth) {
  EXPECT_EQ(SecondsOfDay({0, 0, 0, 0}), 0.0L);
  EXPECT_EQ(SecondsOfDay({10, 0, 0, 25}), 36000.25L);
  EXPECT_EQ(SecondsOfDay({23, 59, 59, 50}), 86399.5L);
  // 10 times the nearest hundredth is not the nearest tenth.
  EXPECT_EQ(SecondsOfDay({0, 0, 0, 10}), 0x3333333333333333p-65L);
  EXPECT_NE(SecondsOfDay({0, 0, 0, 10}), 0.1L);
  EXPECT_EQ(SecondsOfDay({23, 59, 59, 99}), 0xA8BFFEB851EB851Fp-47L);
  // The largest fields still fit the 32-bit whole seconds.
  EXPECT_EQ(SecondsOfDay({65535, 65535, 65535, 0}), 239923635.0L);
}

// The stamps are times of day; the elapsed time is their difference, with
// one day's seconds added when the run passed midnight.
TEST_F(RunClockTest, ElapsedTimeIsTheDifferenceOfTwoTimesOfDay) {
  Run(At(10, 0, 0, 250), At(10, 0, 12, 509));
  EXPECT_EQ(RunStopStamp - RunStartStamp, 12.25L);
  EXPECT_EQ(ElapsedRunSeconds(), 12.25L);
  Run(At(23, 59, 59, 500), At(0, 0, 1, 250));
  EXPECT_EQ(RunStartStamp, 86399.5L);
  EXPECT_EQ(RunStopStamp, 1.25L);
  EXPECT_EQ(RunStopStamp - RunStartStamp, -86398.25L);
  EXPECT_EQ(ElapsedRunSeconds(), 1.75L);
}

TEST_F(RunClockTest, ElapsedTimeLine) {
  struct Case {
    PlatformTime start, stop;
    Real elapsed;
    const char* line;
  };
  const Case cases[] = {
      {At(10, 0, 0, 250), At(10, 0, 12, 500), 12.25L, " >>> Tempo di esecuzione  : 12.25 secondi.\r\n"},
      {At(8, 0, 0, 0), At(8, 0, 0, 9), 0.0L, " >>> Tempo di esecuzione  : 0.00 secondi.\r\n"},
      {At(23, 59, 59, 500), At(23, 59, 59, 500), 0.0L, " >>> Tempo di esecuzione  : 0.00 secondi.\r\n"},
      // Past midnight: the stop stamp 1.25 less the start stamp 86399.50, plus one day.
      {At(23, 59, 59, 500), At(0, 0, 1, 250), 1.75L, " >>> Tempo di esecuzione  : 1.75 secondi.\r\n"},
      // 86400 less the stamp of 23:59:59.99 (exact, the two being this close).
      {At(23, 59, 59, 990), At(0, 0, 0, 0), 0x147AE147AE1p-47L, " >>> Tempo di esecuzione  : 0.01 secondi.\r\n"},
      {At(0, 0, 0, 0), At(23, 59, 59, 990), 0xA8BFFEB851EB851Fp-47L,
       " >>> Tempo di esecuzione  : 86399.99 secondi.\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.start, c.stop), c.line);
    EXPECT_EQ(ElapsedRunSeconds(), c.elapsed) << c.line;
    EXPECT_FALSE(std::signbit(ElapsedRunSeconds())) << c.line;
  }
}

// The clock put forward or back between the two stamps (daylight saving
// time: the offset from UTC changes) takes no time of the run: the change of
// the offset comes off the difference, then a negative one passed midnight.
TEST_F(RunClockTest, ElapsedTimeAcrossAChangeOfTheClock) {
  struct Case {
    const char* name;
    PlatformTime start, stop;
  };
  const Case cases[] = {
      {"spring forward, 02:00 winter time to 03:00 summer time", At(1, 59, 59, 500, 3600), At(3, 0, 1, 250, 7200)},
      {"fall back, 03:00 summer time to 02:00 winter time", At(2, 59, 59, 500, 7200), At(2, 0, 1, 250, 3600)},
      {"midnight, no change of the clock", At(23, 59, 59, 500, 7200), At(0, 0, 1, 250, 7200)},
      {"spring forward at midnight, to 01:00", At(23, 59, 59, 500, -10800), At(1, 0, 1, 250, -7200)},
      {"fall back at midnight, to 23:00 of the day before", At(23, 59, 59, 500, -7200), At(23, 0, 1, 250, -10800)},
      {"half an hour forward, west of UTC", At(1, 59, 59, 500, -34200), At(2, 30, 1, 250, -32400)},
      // A zone moved across the date line: a day left out, or a day twice.
      {"a day forward at midnight", At(23, 59, 59, 500, -36000), At(0, 0, 1, 250, 50400)},
      {"a day back at noon", At(11, 59, 59, 500, 50400), At(12, 0, 1, 250, -36000)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.start, c.stop), " >>> Tempo di esecuzione  : 1.75 secondi.\r\n") << c.name;
    EXPECT_EQ(ElapsedRunSeconds(), 1.75L) << c.name;
  }
  // The same time of day at both stamps, the offset moved by exactly one day:
  // a difference of a whole day either way is no time at all (a day back
  // leaves exactly 86400 s, which is a day and not yet inside it).
  const Case wholeDays[] = {
      {"a day back, the same time of day", At(12, 0, 0, 0, 50400), At(12, 0, 0, 0, -36000)},
      {"a day forward, the same time of day", At(12, 0, 0, 0, -36000), At(12, 0, 0, 0, 50400)},
  };
  for (const Case& c : wholeDays) {
    EXPECT_EQ(Run(c.start, c.stop), " >>> Tempo di esecuzione  : 0.00 secondi.\r\n") << c.name;
    EXPECT_EQ(ElapsedRunSeconds(), 0.0L) << c.name;
  }
}

// The date and the time of the report's stamp come from one reading: a
// reading just before midnight and the next one just after it never mix.
TEST_F(RunClockTest, DateAndTimeFromOneReading) {
  scripted[0] = PlatformTime{1999, 12, 31, 5, 23, 59, 59, 999};
  scripted[1] = PlatformTime{2000, 1, 1, 6, 0, 0, 0, 0};
  const LocalDateAndTime now = GetLocalDateAndTime();
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(now.date.year, 1999);
  EXPECT_EQ(now.date.month, 12);
  EXPECT_EQ(now.date.day, 31);
  EXPECT_EQ(now.date.dayOfWeek, 5);
  EXPECT_EQ(now.time.hour, 23);
  EXPECT_EQ(now.time.minute, 59);
  EXPECT_EQ(now.time.second, 59);
  EXPECT_EQ(now.time.hundredths, 99);
}

}  // namespace
