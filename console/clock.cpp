#include "console/clock.h"

#include <cstdint>

#include "base/shutdown.h"
#include "console/clock_platform.h"
#include "console/clock_testing.h"
#include "console/console.h"
#include "numbers/format.h"

Real RunStartStamp = 0;
Real RunStopStamp = 0;

namespace {

// The local time's offset from UTC at the readings of the two stamps.
std::int32_t startOffset = 0;
std::int32_t stopOffset = 0;

ClockSource clockSource = PlatformLocalTime;

LocalDate DateOf(const PlatformTime& now) { return LocalDate{now.year, now.month, now.day, now.dayOfWeek}; }

TimeOfDay TimeOf(const PlatformTime& now) {
  return TimeOfDay{now.hour, now.minute, now.second, static_cast<std::uint16_t>(now.millisecond / 10)};
}

constexpr Real SecondsPerDay = 86400;

}  // namespace

std::string_view WeekdayName(int dow) {
  if (dow < 0 || dow > 6) RunTimeFault(FaultRangeCheck, "indice del giorno della settimana fuori dai limiti");
  return WeekdayNames[dow];
}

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

void StartRunClock() {
  const PlatformTime now = clockSource();
  RunStartStamp = SecondsOfDay(TimeOf(now));
  startOffset = now.utcOffsetSeconds;
}

Real ElapsedRunSeconds() {
  Real elapsed = RunStopStamp - RunStartStamp;
  const std::int64_t offsetChange = std::int64_t{stopOffset} - std::int64_t{startOffset};
  if (offsetChange != 0) elapsed = elapsed - static_cast<Real>(offsetChange);
  // A run never lasts a day: what passed midnight (or a zone's move across
  // the date line, a whole day's change of the offset) is brought back into
  // the day.
  while (elapsed < 0) elapsed = elapsed + SecondsPerDay;
  while (elapsed >= SecondsPerDay) elapsed = elapsed - SecondsPerDay;
  return elapsed;
}

void StopRunClock() {
  const PlatformTime now = clockSource();
  RunStopStamp = SecondsOfDay(TimeOf(now));
  stopOffset = now.utcOffsetSeconds;
  ConsoleWrite(" >>> Tempo di esecuzione  : ");
  ConsoleWrite(FormatFixed(ElapsedRunSeconds(), 0, 2).View());
  ConsoleWriteLine(" secondi.");
}

void SetClockSourceForTest(ClockSource source) { clockSource = source != nullptr ? source : PlatformLocalTime; }
