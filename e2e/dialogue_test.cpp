// The run as a user sees it through pipes: the banner, the file name prompt
// and its retries, the closing sequence, and the ends that are not orderly.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>

#include "e2e/harness.h"
#include "e2e/trusses.h"

namespace e2e {
namespace {

const std::string Banner = CrLf(
    "\n"
    "             *---------------------*\n"
    "             | CALBONESTRIVADUMPEL |\n"
    "             *---------------------*\n"
    "\n"
    "\n"
    " =============== INSERIMENTO DATI DI INPUT ===============\n"
    "\n");

// Empty names, a missing file, a folder and a FIFO all get their message and
// the prompt again; the FIFO must not block the open. The good file then runs
// to the end, and the key wait ends at the end of input.
TEST(Dialogue, EveryFailedOpenAsksAgainUntilAFileOpens) {
  TempDir dir;
  WriteFile(dir / "capriata.dat", CapriataData("INP"));
  fs::create_directory(dir / "cartella");
  ASSERT_EQ(::mkfifo((dir / "tubo").c_str(), 0600), 0);

  RunResult run = RunPiped(dir.path, "\n\nmanca.dat\ncartella\ntubo\ncapriata.dat\n", {.timeoutMs = 20000});

  ASSERT_TRUE(ExitedWith(run, 0));
  EXPECT_TRUE(TranscriptIs("retry.out", run.out));
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(ReportIs("capriata3_inp.csv", dir / "Relazione.csv"));
}

// The name is used as typed: leading blanks are part of it, and so are
// trailing ones (the file "capriata.dat " does not exist).
TEST(Dialogue, TheNameIsUsedWithItsBlanks) {
  TempDir dir;
  WriteFile(dir / "  capriata.dat", CapriataData("ALL"));

  RunResult run = RunPiped(dir.path, "capriata.dat\n  capriata.dat \n  capriata.dat\n");

  ASSERT_TRUE(ExitedWith(run, 0));
  std::string expected = ReplaceAll(Golden("capriata3_all.out"), Banner + Prompt + "capriata.dat\r\n",
                                    Banner + Prompt + "capriata.dat\r\n" + NoSuchFile + Prompt + "  capriata.dat \r\n" +
                                        NoSuchFile + Prompt + "  capriata.dat\r\n");
  EXPECT_TRUE(SameTranscript("blanks.out", expected, run.out));
  EXPECT_TRUE(ReportIs("capriata3_all.csv", dir / "Relazione.csv"));
}

// The name keeps its first 50 bytes and opens the file of exactly those
// bytes: a name of 65 characters the file named by its first 50; with
// two-byte characters that is 25 whole characters, with three-byte ones it
// ends inside the 17th. The option warning shows the name as kept, the prompt
// line the name as typed.
TEST(Dialogue, ALongNameOpensTheFileNamedByItsFirstFiftyBytes) {
  struct Case {
    const char* label;
    std::string typed;
    const char* option;  // not recognised, so the warning shows the kept name
  };
  auto fifty = [](const std::string& character) {
    std::string name;
    for (int i = 0; i < 50; ++i) name += character;
    return name;
  };
  const Case cases[] = {
      {"65 plain characters", "travatura_di_copertura_capannone_nord_revisione_03.dat_e_il_resto", "Res"},
      {"50 e grave, two bytes each", fifty("\xc3\xa8"), "xyz"},
      {"50 euro signs, three bytes each", fifty("\xe2\x82\xac"), "xyz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_GT(c.typed.size(), 50u);
    const std::string kept = c.typed.substr(0, 50);
    TempDir dir;
    WriteFile(dir / kept, CapriataData(c.option));

    RunResult run = RunPiped(dir.path, c.typed + "\n");

    ASSERT_TRUE(ExitedWith(run, 0));
    std::string expected = Golden("capriata3_unrecognised.out");
    expected = ReplaceAll(expected, Prompt + "capriata.dat", Prompt + c.typed);
    expected = ReplaceAll(expected, " Il file capriata.dat non", " Il file " + kept + " non");
    EXPECT_TRUE(SameTranscript("long_name.out", expected, run.out));
    EXPECT_TRUE(ReportIs("capriata3_all.csv", dir / "Relazione.csv"));
  }
}

// A name line of a megabyte through a pipe: the first 1024 bytes are kept
// and echoed, the name is their first 50 characters, and the next line is the
// next answer. (The line is read in blocks, not a byte at a time.)
TEST(Dialogue, AMegabyteNameLineIsTakenWhole) {
  const std::string line = "manca.dat" + std::string(1024 * 1024, 'x');
  TempDir dir;
  WriteFile(dir / "capriata.dat", CapriataData("ALL"));

  RunResult run = RunPiped(dir.path, line + "\ncapriata.dat\n");

  ASSERT_TRUE(ExitedWith(run, 0));
  const std::string expected =
      ReplaceAll(Golden("capriata3_all.out"), Banner + Prompt + "capriata.dat\r\n",
                 Banner + Prompt + line.substr(0, 1024) + "\r\n" + NoSuchFile + Prompt + "capriata.dat\r\n");
  EXPECT_TRUE(SameTranscript("megabyte_name.out", expected, run.out));
  EXPECT_TRUE(ReportIs("capriata3_all.csv", dir / "Relazione.csv"));
}

// Several runs fed from one file of answers on one shared descriptor, as a
// script does ({ prog; prog; prog; } < answers): each run reads the file
// ahead in a block and at its end gives back what it did not take, so the
// next run finds its own answers where it expects them. The ends: after the
// final key, after bad data, and at the end of the file.
TEST(Dialogue, RunsFedFromOneFileEachTakeTheirOwnAnswers) {
  TempDir dir;
  WriteFile(dir / "capriata.dat", CapriataData("ALL"));
  WriteFile(dir / "errato.dat", "T\n3\n2 0 0 0 0\n2 2 2 0 -10\n3 4 0 0 0\n1 3\nALL\n");
  WriteFile(dir / "travatura5.dat", ReadFile(ExamplesDir() / "travatura_5_nodi.dat"));
  const std::string answers[] = {"capriata.dat\n\n", "errato.dat\r\n\n", "travatura5.dat\nx"};
  WriteFile(dir / "risposte.txt", answers[0] + answers[1] + answers[2]);
  const int fd = ::open((dir / "risposte.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct Step {
    const char* transcript;
    const char* report;
  };
  const Step steps[] = {{"capriata3_all.out", "capriata3_all.csv"},
                        {"bad_data.out", "capriata3_all.csv"},
                        {"truss5_res.out", "truss5_res.csv"}};
  off_t taken = 0;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(answers[i]);
    RunResult run = RunPiped(dir.path, "", {.stdinFd = fd});
    EXPECT_TRUE(ExitedWith(run, 0));
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(TranscriptIs(steps[i].transcript, run.out));
    EXPECT_TRUE(ReportIs(steps[i].report, dir / "Relazione.csv"));
    taken = taken + static_cast<off_t>(answers[i].size());
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), taken) << "the file's position after the run";
  }
  ::close(fd);
}

// Command-line arguments are ignored: the dialogue is the same.
TEST(Dialogue, ArgumentsAreIgnored) {
  TempDir dir;
  WriteFile(dir / "capriata.dat", CapriataData("ALL"));
  WriteFile(dir / "altro.dat", "questo file non va letto\n");

  RunResult run = RunPiped(dir.path, "capriata.dat\n", {.args = {"altro.dat", "--help", "-h"}});

  ASSERT_TRUE(ExitedWith(run, 0));
  EXPECT_TRUE(TranscriptIs("capriata3_all.out", run.out));
  EXPECT_TRUE(ReportIs("capriata3_all.csv", dir / "Relazione.csv"));
}

// The elapsed time is the run's own length: never negative, and no more than
// the time the test saw the run take (the stamps are hundredths of the local
// time of day; a second more allows for a step of the clock meanwhile).
// A start stamp that was never taken would show the stop's time of day.
TEST(Dialogue, TheElapsedTimeIsTheRunsOwnLength) {
  TempDir dir;
  WriteFile(dir / "capriata.dat", CapriataData("ALL"));
  const auto before = std::chrono::steady_clock::now();
  RunResult run = RunPiped(dir.path, "capriata.dat\n");
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  ASSERT_TRUE(ExitedWith(run, 0));
  static const std::regex elapsed(R"( >>> Tempo di esecuzione  : (-?[0-9]+\.[0-9]{2}) secondi\.\r\n)");
  std::smatch shown;
  ASSERT_TRUE(std::regex_search(run.out, shown, elapsed)) << Escaped(run.out);
  const double seconds = std::stod(shown[1].str());
  EXPECT_GE(seconds, 0.0);
  EXPECT_LE(seconds, took + 1.0) << "the run took " << took << " s";
}

// The end of input while the program waits for a name is a read fault: a
// message on standard error and status 217, never an endless prompt loop.
TEST(Dialogue, EndOfInputAtThePromptIsAFault) {
  struct Case {
    const char* label;
    std::string input;
    std::string stdoutBefore;  // what stdout holds when the input runs out
  };
  const std::string empty = CrLf(" Scrivere il nome del file di input corretto (NOME.ESTENSIONE).\n\n");
  const Case cases[] = {
      {"no input at all", "", Banner + Prompt},
      {"one empty line", "\n", Banner + Prompt + "\r\n" + empty + Prompt},
      {"a missing file", "manca.dat\n", Banner + Prompt + "manca.dat\r\n" + NoSuchFile + Prompt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    RunResult run = RunPiped(dir.path, c.input, {.timeoutMs = 20000});
    EXPECT_TRUE(ExitedWith(run, 217));
    EXPECT_NE(run.err, "") << "the fault report goes to standard error";
    EXPECT_TRUE(SameBytes("eof_prompt.out", c.stdoutBefore, run.out));
    EXPECT_TRUE(NoNewReport(dir.path, {}));
  }
}

// Standard output is a pipe nobody reads: the first write fails, which is a
// write fault (status 217), not a signal death and not a hang.
TEST(Dialogue, AClosedStandardOutputIsAFault) {
  TempDir dir;
  WriteFile(dir / "capriata.dat", CapriataData("ALL"));

  RunResult run = RunPiped(dir.path, "capriata.dat\n", {.timeoutMs = 20000, .closedStdout = true});

  EXPECT_TRUE(ExitedWith(run, 217));
  EXPECT_NE(run.err, "");
  EXPECT_TRUE(NoNewReport(dir.path, {"capriata.dat"}));
}

// Standard output closed at start (prog >&-): its number stays taken, so that
// no file of the run receives the console's text, and the first console write
// is the write fault it is; nothing of the run happens, no report is made.
void WithStandardOutputClosed() { ::close(STDOUT_FILENO); }

TEST(Dialogue, StandardOutputClosedAtStartIsAFaultAtTheFirstWrite) {
  TempDir dir;
  WriteFile(dir / "capriata.dat", CapriataData("ALL"));

  RunResult run = RunPiped(dir.path, "capriata.dat\n\n", {.inChild = WithStandardOutputClosed});

  EXPECT_TRUE(ExitedWith(run, 217)) << Describe(run);
  EXPECT_EQ(run.err,
            "Errore di run-time 101 (Write error): scrittura sulla console non riuscita (uscita non aperta)\r\n");
  EXPECT_TRUE(NoNewReport(dir.path, {"capriata.dat"}));
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Hides the null device: a private mount namespace with an empty file system
// over /dev. False when this process may not (no privilege for namespaces).
bool HideTheNullDevice() {
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("none", "/dev", "tmpfs", 0, "size=16k") == 0;
}

// Whether a child may hide the null device from itself.
bool NullDeviceCanBeHidden() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(HideTheNullDevice() && ::access("/dev/null", F_OK) != 0 ? 0 : 1);
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void WithStandardOutputClosedAndNoNullDevice() {
  if (!HideTheNullDevice()) ::_exit(120);
  ::close(STDOUT_FILENO);
}
void WithStandardInputClosedAndNoNullDevice() {
  if (!HideTheNullDevice()) ::_exit(120);
  ::close(STDIN_FILENO);
}

// A standard stream closed at start whose number cannot be taken by the null
// device (there is none): the run ends at once with the fault that says so,
// before anything is shown; it does not try the open again and again.
TEST(Dialogue, AClosedStandardStreamWithoutANullDeviceIsAFault) {
  if (TestingAnotherProgram()) GTEST_SKIP() << "the null device is hidden through a Linux mount namespace";
  if (!NullDeviceCanBeHidden()) GTEST_SKIP() << "no privilege for a private mount namespace (root needed)";
  TempDir dir;
  WriteFile(dir / "capriata.dat", CapriataData("ALL"));
  for (void (*closing)() : {WithStandardOutputClosedAndNoNullDevice, WithStandardInputClosedAndNoNullDevice}) {
    SCOPED_TRACE(closing == WithStandardOutputClosedAndNoNullDevice ? "standard output" : "standard input");
    RunResult run = RunPiped(dir.path, "capriata.dat\n\n", {.timeoutMs = 20000, .inChild = closing});
    EXPECT_TRUE(ExitedWith(run, 217)) << Describe(run);
    EXPECT_EQ(run.err,
              "Errore di run-time 103 (File not open): flusso standard chiuso e dispositivo nullo non disponibile\r\n");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(NoNewReport(dir.path, {"capriata.dat"}));
  }
}

// Standard input a pipe that stays empty (its writer is the program itself,
// which never writes), and a timer set before the start: SIGALRM comes while
// the prompt waits for a line, or just before, and ends the run by itself,
// with the banner and the prompt shown and nothing else.
void WithAnEmptyPipeForInputAndATimer() {
  int ends[2];
  if (::pipe(ends) != 0 || ::dup2(ends[0], STDIN_FILENO) != STDIN_FILENO) ::_exit(120);
  ::alarm(1);  // kept across the start of the program, as the write end is
}

TEST(Dialogue, ASignalWhileThePromptWaitsOnAnEmptyPipeEndsTheRun) {
  if (TestingAnotherProgram()) GTEST_SKIP() << "the end by a POSIX signal is the Linux program's";
  TempDir dir;
  WriteFile(dir / "capriata.dat", CapriataData("ALL"));
  RunResult run = RunPiped(dir.path, "", {.timeoutMs = 30000, .inChild = WithAnEmptyPipeForInputAndATimer});
  EXPECT_FALSE(run.timedOut) << "the wait for a line was not ended";
  EXPECT_FALSE(run.exited) << Describe(run);
  EXPECT_EQ(run.signal, SIGALRM) << Describe(run);
  EXPECT_EQ(run.out, Banner + Prompt);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(NoNewReport(dir.path, {"capriata.dat"}));
}

}  // namespace
}  // namespace e2e
