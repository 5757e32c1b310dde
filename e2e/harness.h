#pragma once
// End-to-end harness: runs the real program in a fresh temporary directory,
// through pipes or through a pseudo-terminal, and compares what it writes with
// the expected files of e2e/golden.

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

// The program under test, the expected files and the example data files.
fs::path ProgramPath();
fs::path GoldenDir();
fs::path ExamplesDir();

// A fresh directory under the system temp directory, removed with its whole
// content when the value goes (write bits are given back first, so a test may
// make it read-only).
struct TempDir {
  fs::path path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  fs::path operator/(std::string_view name) const { return path / std::string(name); }
};

void WriteFile(const fs::path& file, std::string_view bytes);
// The whole file; an empty string and a test failure when it cannot be read.
std::string ReadFile(const fs::path& file);
// The names of the entries of a directory, sorted.
std::vector<std::string> ListDir(const fs::path& dir);

// An expected file of e2e/golden.
std::string Golden(std::string_view name);

// Every occurrence of what in text replaced by with (an expected transcript
// adapted to another file name, say).
std::string ReplaceAll(std::string text, std::string_view what, std::string_view with);

// Every "\n" of text written with plain line ends becomes CR LF.
std::string CrLf(std::string_view text);

// Bytes made readable: CR, LF, tab, ESC and other control bytes escaped.
std::string Escaped(std::string_view bytes);

// Byte-exact comparison. On a mismatch: the first differing line of both
// sides, escaped, the line counts, and the actual bytes are kept under the
// build tree (e2e/actual/<label>) for a closer look.
::testing::AssertionResult SameBytes(std::string_view label, std::string_view expected, std::string_view actual);

// The elapsed-time line " >>> Tempo di esecuzione  : 0.00 secondi." is checked
// for its shape (a signed number with two decimals) and its number replaced by
// <SECONDI> (the line may end with CR LF, or with LF in a rendered screen). Problems (a missing line, a malformed one)
// are added to *problems.
std::string NormaliseTranscript(std::string_view out, std::vector<std::string>* problems);

// The report's stamp line is checked for its shape (a day name that agrees with
// the date, fields in range, no leading zeros, no line end after the ".") and
// its date and time replaced by "<GIORNO> <DATA>  <ORA>".
std::string NormaliseReport(std::string_view report, std::vector<std::string>* problems);

// The transcript, normalised, equals the expected file of that name.
::testing::AssertionResult TranscriptIs(std::string_view goldenName, std::string_view out);
// The report file exists and, normalised, equals the expected file.
::testing::AssertionResult ReportIs(std::string_view goldenName, const fs::path& report);

// Pipes ---------------------------------------------------------------------

struct PipeOptions {
  int timeoutMs = 30000;
  bool closedStdout = false;        // standard output is a pipe whose reader has gone
  std::vector<std::string> env{};   // NAME=value settings added to the environment
  std::vector<std::string> args{};  // command-line arguments after the program name
  void (*inChild)() = nullptr;      // runs in the child just before the program starts (a limit, another user)
};

struct RunResult {
  std::string out;
  std::string err;
  bool exited = false;  // ended by exit (status in exitCode), not by a signal
  int exitCode = -1;
  int signal = 0;
  bool timedOut = false;  // killed by the harness at the timeout
};

// Runs the program in dir with the given bytes on standard input (then end
// of input), capturing standard output and standard error separately.
RunResult RunPiped(const fs::path& dir, std::string_view input, PipeOptions options = {});

// A readable summary of how a run ended, for assertion messages.
std::string Describe(const RunResult& run);

// A run that ended by exit with the given status.
::testing::AssertionResult ExitedWith(const RunResult& run, int status);

// Pseudo-terminal --------------------------------------------------------------

// The program on the slave side of a pty (its controlling terminal, standard
// input and output); standard error goes to a pipe. The harness keeps the slave
// open so that the terminal mode can be read before and after the run.
struct PtySession {
  pid_t pid = -1;
  int master = -1;
  int slave = -1;
  int errPipe = -1;
  std::string out;  // everything the program wrote to the terminal so far
  std::string err;
  termios before{};
  bool finished = false;
  int status = 0;
  PtySession() = default;
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
};

void StartPty(PtySession* session, const fs::path& dir);
// Reads until the output (from its start) contains text; false at the timeout
// or when the program ends first.
bool PtyWaitFor(PtySession* session, std::string_view text, int timeoutMs = 20000);
// Waits until the program has put the terminal in its raw reading mode (no
// canonical line editing), that is until it is reading keys; false at the
// timeout or when the program ends first.
bool PtyWaitForRawMode(PtySession* session, int timeoutMs = 20000);
// Reads what arrives within the given time.
void PtyPause(PtySession* session, int milliseconds);
// Writes bytes as typed keys, then pauses a little so the program takes them
// one by one.
void PtySend(PtySession* session, std::string_view keys, int pauseMs = 60);
// Whether the program is still running (reaps it when it has ended).
bool PtyRunning(PtySession* session);
// Waits for the end of the run and reads the rest of the output; false at the
// timeout (the program is then killed).
bool PtyFinish(PtySession* session, int timeoutMs = 20000);
// The terminal mode now.
termios PtyMode(const PtySession& session);
::testing::AssertionResult SameMode(const termios& before, const termios& after);
// How the finished run ended.
bool PtyExitedWith(const PtySession& session, int status);
bool PtyKilledBy(const PtySession& session, int signalNumber);

// A small terminal: applies the bytes the program wrote (printable bytes, CR,
// LF, BS, and the CSI sequences m, K, C and D) to a screen of unlimited height
// and renders it as text, one screen line per line ending in "\n". A non-blank
// character whose colour differs from that of the previous non-blank character
// is preceded by {N}, N being its SGR foreground code (30-37, 90-97) or 39 for
// the default colour; blanks carry no colour. Anything the small terminal does
// not know is added to *unknown.
std::string RenderScreen(std::string_view bytes, std::vector<std::string>* unknown);

// The SGR parameters in the order they were written.
std::vector<int> SgrCodes(std::string_view bytes);

}  // namespace e2e
