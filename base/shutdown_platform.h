#pragma once
// The platform side of the way a run ends: the signals (or their platform's
// equivalent), the error stream and the process end, as narrow as both
// platforms need. One implementation per platform (shutdown_posix.cpp,
// shutdown_win32.cpp), which also carries out the functions of
// base/shutdown.h that are the platform's alone: InstallSignalHandlers,
// MarkRunComplete and CloseRun.

#include <cstddef>

// Writes the bytes to standard error, whole: a short write goes on where it
// stopped, and a standard error that takes nothing for now (non-blocking, a
// full pipe) is waited for, as a blocking one would be. A failure is ignored
// (nobody is left to tell).
void PlatformWriteStandardError(const char* bytes, std::size_t count);

// Ends the process at once with the status: no atexit handlers, no flushing.
[[noreturn]] void PlatformExit(int status);

// Opens the null device on each of standard input, output and error that is
// closed (standard output for reading only, see OpenStandardStreams); false
// when one could not be opened.
bool PlatformOpenStandardStreams();

// The first end recorded, 0 while none is: a signal number (on Windows, a
// console event's number plus one). The signals pending on the run are let in
// first, so that their handler records them. Once the run closes (CloseRun),
// nothing more is let in (on Windows, no end is told any more).
int PlatformRecordedEnd();

// The job control recorded since the last look: a stop first (its record
// cleared, a continue's left for the next look), else a continue (cleared).
// Never anything on Windows, which has no job control.
enum class JobControl : unsigned char { None, Stop, Continue };
JobControl PlatformTakeJobControl();
// Stops the process as SIGTSTP's default action does; returns when it is
// continued (at once in an orphaned process group, which is not stopped).
// Only after a Stop was taken.
void PlatformStopRun();

// A signal key typed at the prompt, recorded as if the terminal had sent its
// signal. True when it was recorded: the interrupt always is (SIGINT is sent
// to the process, and what its disposition at start says follows at the next
// known point); the quit only when SIGQUIT was at its default at start and
// not blocked; the suspend only when SIGTSTP was at its default at start.
// Windows records the interrupt as the console's Ctrl-C event and has no quit
// or suspend key.
enum class SignalKey : unsigned char { Interrupt, Quit, Suspend };
bool PlatformRecordSignalKey(SignalKey key);

// The end that is the terminal's hang-up (SIGHUP; on Windows, the closing of
// the console), as PlatformRecordedEnd tells it.
int PlatformHangUpSignal();

// The end is under way: every signal the process can hold back is held back
// for good, so that none cuts a cleanup short.
void PlatformHoldEverySignal();

// Ends the process by the recorded end: with status 0 instead when the run is
// complete.
[[noreturn]] void PlatformEndBySignal(int signalNumber);
