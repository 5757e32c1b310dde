#pragma once
// End-to-end harness: runs the real program in a fresh temporary directory,
// through pipes or through a pseudo-terminal, and compares what it writes with
// the expected files of e2e/golden.
//
// Two switches in the environment of the test binary (the program under test
// never reads them):
//   CALBONE_REFRESH_GOLDEN=1  every comparison with an expected file of
//     e2e/golden that finds other bytes (GoldenIs, TranscriptIs, ReportIs)
//     rewrites that file with the actual bytes, normalised as compared, and
//     passes with a notice "[ refreshed ] <name>" on standard output; an
//     expected file that does not exist yet is written the same way.
//     Expectations derived from an expected file (a transcript adapted to
//     another file name) cannot be refreshed and still fail. Run the binary
//     itself, not ctest, so that one process sees every comparison (two that
//     disagree on one file fail), then read the change with git diff:
//       CALBONE_REFRESH_GOLDEN=1 build/release/e2e/e2e_tests
//   CALBONE_E2E_PROGRAM=<path>  the pipe tests run this program, or a wrapper
//     script that runs it (another build of the program, say), instead of the
//     one built with the tests; a relative path is taken from the directory
//     the tests start in. The pseudo-terminal tests always run the program
//     built with the tests.

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/pty.h"
#include "testsupport/temp_folder.h"

namespace e2e {

namespace fs = std::filesystem;

// The program under test (CALBONE_E2E_PROGRAM, or else the program built with
// the tests), the expected files and the example data files.
fs::path ProgramPath();
fs::path GoldenDir();
fs::path ExamplesDir();
// The program built with the tests, whatever CALBONE_E2E_PROGRAM says.
fs::path BuiltProgramPath();
// Whether CALBONE_E2E_PROGRAM names another program than the built one (a
// test that only the built program can pass may skip then).
bool TestingAnotherProgram();

// Texts that many tests put together expectations from or wait for: the data
// file prompt, the message for a name that opens no file with its blank line,
// and the closing prompt (the last bytes of an orderly run).
inline const std::string Prompt = " Nome file dati input = ";
inline const std::string NoSuchFile = " Il file indicato non esiste, controllare e riprovare.\r\n\r\n";
inline const std::string FinalPrompt = " Premi INVIO per chiudere il programma.";

// A report of an earlier run, put in place before a run that must leave it
// alone.
inline const std::string OldReport = "Relazione di una corsa precedente\r\n;1;2;3";

// No new report: the directory holds exactly the given entries (no report
// file, no temporary file left over), and when "Relazione.csv" is one of them
// it still holds OldReport byte for byte.
::testing::AssertionResult NoNewReport(const fs::path& dir, std::vector<std::string> entries);

// A fresh directory under the system temp directory, removed with its whole
// content when the value goes (testsupport/temp_folder.h), with its path and
// its names as paths.
struct TempDir : ScopedTempFolder {
  const fs::path& path = Path();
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

// The bytes equal the expected file of that name (SameBytes, labelled with the
// name); the refresh switch above rewrites the file instead of failing.
::testing::AssertionResult GoldenIs(std::string_view goldenName, std::string_view actual);

// The transcript, normalised, equals the expected file of that name.
::testing::AssertionResult TranscriptIs(std::string_view goldenName, std::string_view out);
// The report file exists and, normalised, equals the expected file.
::testing::AssertionResult ReportIs(std::string_view goldenName, const fs::path& report);

// The same for an expectation put together in the test: the transcript, or
// the report file, is normalised without a problem and equals expected
// (SameBytes under the given label).
::testing::AssertionResult SameTranscript(std::string_view label, std::string_view expected, std::string_view out);
::testing::AssertionResult SameReport(std::string_view label, std::string_view expected, const fs::path& report);

// The program as another user runs it: a copy of ProgramPath() that the given
// user and group can execute, for a run that gives up root's privileges. Root
// may test from a clone in a folder that others cannot enter (a private
// mktemp -d, /root), where that user cannot reach the built program. The copy
// (mode 0755) sits in a folder of mode 0755 under the system temp directory,
// where the tests' own folders are, made on the first call and removed when
// the test binary ends. Empty, with the reason in *whyNot, when that user
// still cannot execute it or cannot enter the temp directory (a mount without
// execution, a temp directory of root's alone).
fs::path ProgramRunnableBy(uid_t uid, gid_t gid, std::string* whyNot);

// The user nobody and its group, for a run without root's privileges.
constexpr uid_t Nobody = 65534;
// For PipeOptions::inChild: root may write in any folder, so the run gives up
// its privileges and runs as nobody (the child ends with status 125 where it
// cannot); an ordinary user's run stays as it is.
void AsUnprivilegedUser();

// Pipes ---------------------------------------------------------------------

struct PipeOptions {
  int timeoutMs = 30000;
  bool closedStdout = false;        // standard output is a pipe whose reader has gone
  std::vector<std::string> env{};   // NAME=value settings added to the environment
  std::vector<std::string> args{};  // command-line arguments after the program name
  void (*inChild)() = nullptr;      // runs in the child just before the program starts (a limit, another user)
  fs::path program{};               // the program (or a wrapper) to run; empty: ProgramPath()
  int stdinFd = -1;                 // a descriptor that is standard input instead of the pipe (input unused),
                                    // shared with the caller: its position moves with the program's reads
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
// of input), capturing standard output and standard error separately. The
// program is ProgramPath(), or options.program (two builds compared run by
// run, say).
RunResult RunPiped(const fs::path& dir, std::string_view input, const PipeOptions& options = {});

// A readable summary of how a run ended, for assertion messages.
std::string Describe(const RunResult& run);

// A run that ended by exit with the given status.
::testing::AssertionResult ExitedWith(const RunResult& run, int status);

// Pseudo-terminal --------------------------------------------------------------

// The program on the slave side of a pty (its controlling terminal, standard
// input and output, a terminal of 25 rows and 80 columns); standard error goes
// to a pipe. The harness keeps the slave open so that the terminal mode can be
// read before and after the run. The fields of pty::Process: pid, master,
// slave, out (everything the program wrote to the terminal so far), err,
// finished, status.
struct PtySession : pty::Process {
  termios before{};  // the terminal mode before the program started
};

// Starts the program built with the tests in dir.
void StartPty(PtySession* session, const fs::path& dir);
// Starts a command instead (command[0] a path, then its arguments), with the
// NAME=value settings added to its environment: another program on the
// terminal, or one run through a wrapper.
void StartPtyCommand(PtySession* session, const fs::path& dir, const std::vector<std::string>& command,
                     const std::vector<std::string>& env = {});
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
