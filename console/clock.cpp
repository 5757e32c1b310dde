#include "console/clock.h"
// Stub: to be written.
Real RunStartStamp;
Real RunStopStamp;
LocalDate GetLocalDate() { return {}; }
TimeOfDay GetLocalTimeOfDay() { return {}; }
Real SecondsOfDay(TimeOfDay) { return 0; }
void StartRunClock() {}
void StopRunClock() {}
void SetClockSourceForTest(ClockSource) {}
