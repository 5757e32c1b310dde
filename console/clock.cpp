#include "console/clock.h"

#include <cstdint>

#include "console/console.h"
#include "console/format.h"
#include "console/terminal.h"

Real RunStartStamp = 0;
Real RunStopStamp = 0;

namespace {

ClockSource clockSource = PlatformLocalTime;

LocalDate DateOf(const PlatformTime& now) { return LocalDate{now.year, now.month, now.day, now.dayOfWeek}; }

TimeOfDay TimeOf(const PlatformTime& now) {
  return TimeOfDay{now.hour, now.minute, now.second, static_cast<std::uint16_t>(now.millisecond / 10)};
}

constexpr Real SecondsPerDay = 86400;

}  // namespace

LocalDate GetLocalDate() { return DateOf(clockSource()); }

TimeOfDay GetLocalTimeOfDay() { return TimeOf(clockSource()); }

LocalDateAndTime GetLocalDateAndTime() {
  const PlatformTime now = clockSource();
  return LocalDateAndTime{DateOf(now), TimeOf(now)};
}

Real SecondsOfDay(TimeOfDay time) {
  // The fields are at most 65535, so the whole seconds stay far inside 32 bits.
  const std::int32_t hours = time.hour;
  const std::int32_t minutes = time.minute;
  const std::int32_t seconds = time.second;
  const std::int32_t whole = hours * 3600 + minutes * 60 + seconds;
  const Real fraction = static_cast<Real>(time.hundredths) * 0.01L;
  return static_cast<Real>(whole) + fraction;
}

void StartRunClock() { RunStartStamp = SecondsOfDay(GetLocalTimeOfDay()); }

Real ElapsedRunSeconds() {
  Real elapsed = RunStopStamp - RunStartStamp;
  if (elapsed < 0) elapsed = elapsed + SecondsPerDay;
  return elapsed;
}

void StopRunClock() {
  RunStopStamp = SecondsOfDay(GetLocalTimeOfDay());
  ConsoleWrite(" >>> Tempo di esecuzione  : ");
  ConsoleWrite(FormatFixed(ElapsedRunSeconds(), 0, 2).View());
  ConsoleWriteLine(" secondi.");
}

void SetClockSourceForTest(ClockSource source) { clockSource = source != nullptr ? source : PlatformLocalTime; }
