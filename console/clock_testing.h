#pragma once
// The test seams and reference functions of console/clock.h (never used by the
// run): every production header keeps its own in a _testing.h beside it.

// Replaces the local clock (nullptr restores the real one); the
// source returns a PlatformTime of console/clock_platform.h.
struct PlatformTime;
using ClockSource = PlatformTime (*)();
void SetClockSourceForTest(ClockSource source);
