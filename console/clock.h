#pragma once
// The local date and time of day, the day names, and the run clock.

#include <cstdint>
#include <string_view>

#include "base/real.h"

struct LocalDate {
  std::uint16_t year, month, day, dayOfWeek;  // dayOfWeek 0 = Sunday
};

// Day names indexed by the day of the week, 0 = Sunday: the only form in which
// the program writes a day.
inline constexpr std::string_view WeekdayNames[7] = {"Domenica", "Lunedi'",  "Martedi'", "Mercoledi'",
                                                     "Giovedi'", "Venerdi'", "Sabato"};
// The day name for dow, with the table's bounds checked: a dow outside 0 to 6 is
// a range check fault.
std::string_view WeekdayName(int dow);
struct TimeOfDay {
  std::uint16_t hour, minute, second, hundredths;  // hundredths = milliseconds / 10, rounded down
};

LocalDate GetLocalDate();
TimeOfDay GetLocalTimeOfDay();

// The date and the time of day from one reading of the clock, so that a stamp
// taken at midnight cannot join one day's date to the next day's time.
struct LocalDateAndTime {
  LocalDate date;
  TimeOfDay time;
};
LocalDateAndTime GetLocalDateAndTime();

// (h * 3600 + m * 60 + s) in 32-bit integers, plus hs * 0.01 in Real.
Real SecondsOfDay(TimeOfDay time);

extern Real RunStartStamp;
extern Real RunStopStamp;

void StartRunClock();
// Takes the stop stamp and writes " >>> Tempo di esecuzione  : <elapsed> secondi." in the current colour.
void StopRunClock();

// The run's length in seconds: RunStopStamp less RunStartStamp, less the
// change of the local time's offset from UTC between the two readings (the
// clock put forward or back for daylight saving time), and one day's seconds
// (86400) added when that is negative, as the run then passed midnight (a run
// never lasts a day: a result of a day or more, after a zone's move across the
// date line, has a day taken off).
Real ElapsedRunSeconds();
