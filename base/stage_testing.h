#pragma once
// Test hook of the end-to-end tests (never acted on in a user's run): when
// the environment variable CALBONE_TEST_STOP_AT names the stage, the process
// stops itself there (as by SIGSTOP), so that a test can send a signal while
// the run is inside a stage that is otherwise over in a few milliseconds (the
// computation, the report's writing), and then continue it. The stop neither
// adds a known point nor lets a signal in. Nothing happens on Windows.
void StopHereForTest(const char* stage);
