// A signal from outside at every stage of a run on a terminal: the prompt,
// the reading of a large data file, the computation, the report's writing and
// the final key. Before the report is in place the run ends by the signal and
// leaves the old report byte for byte; at the final key it ends in order,
// with status 0, and the new report stands. Either way the terminal has its
// mode and its default colour back and nothing else is left in the folder.

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/harness.h"
#include "e2e/trusses.h"
#include "testsupport/pty.h"
#include "testsupport/syscall_stop.h"

namespace e2e {
namespace {

// The signals that end a run from outside.
const std::vector<int>& OutsideSignals() {
  static const std::vector<int> signals = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1,  SIGUSR2, SIGALRM,
                                           SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR,  SIGRTMIN, SIGRTMAX};
  return signals;
}

std::string Name(int signalNumber) {
  if (signalNumber == SIGRTMIN) return "SIGRTMIN";
  if (signalNumber == SIGRTMAX) return "SIGRTMAX";
  return std::string("SIG") + sigabbrev_np(signalNumber);
}

// A data file of NUL bytes with no line end, as large as given, that takes no
// room on disk: the reader goes through all of it.
void WriteSparseFile(const fs::path& path, off_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::ftruncate(fd, size), 0) << std::strerror(errno);
  ::close(fd);
}

// The last colour the terminal was sent is its default one.
bool DefaultColourLast(const std::string& out) {
  const std::vector<int> codes = SgrCodes(out);
  return !codes.empty() && (codes.back() == 39 || codes.back() == 0);
}

enum class Stage { Prompt, DataFileOpen, Reading, Computation, ReportWriting, FinalKey };

// The three stages that are over in a few milliseconds are marked by a system
// call at its entry, where the run is stopped from outside while the signal is
// sent. The data file's opening is the open of the name typed. The report's
// writing starts with the creation of its new file (an open that makes a file),
// before its header and its input section go into the report's buffer: the run
// meets the signal at its known point between the input section and the
// computation. The computation's first system calls are the console write of
// its residual line (a terminal that takes the bytes lets no signal in):
// stopped at that write, the run meets the signal at its known point between
// the computation and the report's footer. In none of the three is the report
// yet in place.
bool MarksTheStage(Stage stage, const syscall_stop::Call& call, const syscall_stop::Tracer& tracer) {
  if (stage == Stage::DataFileOpen) {
    static constexpr std::string_view name = "capriata.dat";
    const bool open = call.number == SYS_openat || call.number == SYS_open;
    const std::uint64_t path = call.number == SYS_open ? call.args[0] : call.args[1];
    return open && tracer.Read(path, name.size() + 1) == std::string(name) + '\0';
  }
  if (stage == Stage::ReportWriting) {
    const auto makesAFile = [](std::uint64_t flags) {
      return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    };
    if (call.number == SYS_openat) return makesAFile(call.args[2]);
    return call.number == SYS_open ? makesAFile(call.args[1]) : call.number == SYS_creat;
  }
  static constexpr std::string_view residualLine = " Somma forze nei nodi";
  return call.number == SYS_write && call.args[0] == STDOUT_FILENO &&
         tracer.Read(call.args[1], residualLine.size()) == residualLine;
}

// Starts the run in a folder with an old report and takes it to the stage,
// where the signal is sent (when not 0). For the three short stages the run is
// taken under trace at the prompt and let go, untraced, once the signal is
// pending: it meets the signal at its next known point, as it would without
// the trace. Where the system refuses the trace, the test is skipped.
void RunToStage(PtySession* session, const fs::path& dir, Stage stage, int signalNumber = 0) {
  StartPty(session, dir);
  ASSERT_TRUE(PtyWaitFor(session, Prompt)) << Escaped(session->out);
  ASSERT_TRUE(PtyWaitForRawMode(session)) << "the program does not read keys at the prompt";
  switch (stage) {
    case Stage::Prompt:
      PtySend(session, "capr");
      break;
    case Stage::Reading:
      PtySend(session, "grande.dat\r", 0);
      // Out of the reading mode: the name is taken, the file is being read.
      ASSERT_TRUE(pty::WaitForRaw(session, false, 20000)) << "the name was not taken";
      break;
    case Stage::DataFileOpen:
    case Stage::Computation:
    case Stage::ReportWriting: {
      syscall_stop::Tracer tracer(session->pid);
      bool reached = false;
      int endStatus = 0;
      if (tracer.refusal().empty()) {
        PtySend(session, "capriata.dat\r", 0);
        reached = tracer.RunTo([&](const syscall_stop::Call& call) { return MarksTheStage(stage, call, tracer); },
                               [&] { pty::Read(session, 0); }, 60000, &endStatus);
      }
      if (!tracer.refusal().empty()) GTEST_SKIP() << "the run cannot be stopped inside the stage: " << tracer.refusal();
      ASSERT_TRUE(reached) << "the run did not reach the stage; wait status " << endStatus << "; "
                           << Escaped(session->out);
      ::kill(session->pid, signalNumber);
      return;  // the tracer lets the run go
    }
    case Stage::FinalKey:
      PtySend(session, "capriata.dat\r", 0);
      ASSERT_TRUE(PtyWaitFor(session, FinalPrompt)) << Escaped(session->out);
      ASSERT_TRUE(PtyWaitForRawMode(session)) << "the program does not wait for a key";
      break;
  }
  if (signalNumber != 0) ::kill(session->pid, signalNumber);
}

void SignalAtEveryStage(Stage stage, const std::vector<int>& signals = OutsideSignals()) {
  for (int signalNumber : signals) {
    SCOPED_TRACE(Name(signalNumber));
    TempDir dir;
    WriteFile(dir / "capriata.dat", CapriataData("ALL"));
    WriteFile(dir / "Relazione.csv", OldReport);
    if (stage == Stage::Reading) WriteSparseFile(dir / "grande.dat", off_t{1} << 30);
    PtySession session;
    RunToStage(&session, dir.path, stage, signalNumber);
    if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) return;
    ASSERT_TRUE(PtyFinish(&session, 60000)) << "the run did not end";

    EXPECT_EQ(session.err, "");
    EXPECT_TRUE(SameMode(session.before, PtyMode(session)));
    EXPECT_TRUE(DefaultColourLast(session.out)) << Escaped(session.out.substr(session.out.size() - 40));
    std::vector<std::string> left = {"capriata.dat", "Relazione.csv"};
    if (stage == Stage::Reading) left.push_back("grande.dat");
    if (stage == Stage::FinalKey) {
      EXPECT_TRUE(PtyExitedWith(session, 0)) << "status " << session.status;
      EXPECT_TRUE(ReportIs("capriata3_all.csv", dir / "Relazione.csv"));
      std::sort(left.begin(), left.end());
      EXPECT_EQ(ListDir(dir.path), left);
    } else {
      EXPECT_TRUE(PtyKilledBy(session, signalNumber)) << "status " << session.status;
      EXPECT_TRUE(NoNewReport(dir.path, left));
    }
  }
}

TEST(SignalFromOutside, AtThePrompt) { SignalAtEveryStage(Stage::Prompt); }
TEST(SignalFromOutside, WhileALargeDataFileIsRead) { SignalAtEveryStage(Stage::Reading); }
TEST(SignalFromOutside, DuringTheComputation) { SignalAtEveryStage(Stage::Computation); }
TEST(SignalFromOutside, WhileTheReportIsWritten) { SignalAtEveryStage(Stage::ReportWriting); }
TEST(SignalFromOutside, AtTheFinalKey) { SignalAtEveryStage(Stage::FinalKey); }

// The processor's fault signals sent by another process (kill -SEGV) cannot
// be blocked, so they cannot wait for a known point: before the report is in
// place they end the run by the signal at once, the terminal restored and the
// old report left; at the final key, with the report complete, they end it in
// order with status 0, as every other signal from outside does there.
const std::vector<int>& FaultSignals() {
#ifdef CALBONE_SANITIZED_PROGRAM
  // The sanitizer's handler, in place before main, keeps SIGSEGV, SIGBUS and
  // SIGFPE (and reports them itself), as the program leaves a handler it finds.
  static const std::vector<int> signals = {SIGILL, SIGTRAP, SIGABRT, SIGSYS};
#else
  static const std::vector<int> signals = {SIGSEGV, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSYS};
#endif
  return signals;
}
TEST(SignalFromOutside, AFaultSignalAtThePrompt) { SignalAtEveryStage(Stage::Prompt, FaultSignals()); }
TEST(SignalFromOutside, AFaultSignalAtTheFinalKey) { SignalAtEveryStage(Stage::FinalKey, FaultSignals()); }

// A signal that comes as the typed name is taken (the run stopped from
// outside at the opening of the data file, and the signal sent there) ends
// the run at the known point right after the prompt: nothing more is shown,
// not even the blank line after the node records, and no report is made.
TEST(SignalFromOutside, AsTheDataFileOpens) {
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(Name(signalNumber));
    TempDir dir;
    WriteFile(dir / "capriata.dat", CapriataData("ALL"));
    WriteFile(dir / "Relazione.csv", OldReport);
    PtySession session;
    RunToStage(&session, dir.path, Stage::DataFileOpen, signalNumber);
    if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) return;
    ASSERT_TRUE(PtyFinish(&session, 60000)) << "the run did not end";
    EXPECT_TRUE(PtyKilledBy(session, signalNumber)) << "status " << session.status;
    EXPECT_EQ(session.err, "");
    EXPECT_TRUE(SameMode(session.before, PtyMode(session)));
    EXPECT_TRUE(NoNewReport(dir.path, {"capriata.dat", "Relazione.csv"}));
    // After the echo of the name and its line end: colour codes only.
    const std::string echo = "capriata.dat\r\r\n";
    const std::size_t at = session.out.rfind(echo);
    ASSERT_NE(at, std::string::npos) << Escaped(session.out);
    const std::string after = session.out.substr(at + echo.size());
    EXPECT_EQ(std::regex_replace(after, std::regex("\x1b\\[[0-9;]*m"), ""), "") << Escaped(after);
  }
}

// Ctrl-C typed while a data file of 1 GB is read ends the run by SIGINT, with
// the terminal restored and no report made; the run does not read the file
// to its end first. The bound on the wait is generous: the test does not time
// the run.
TEST(SignalFromOutside, CtrlCEndsTheReadingOfAGigabyteFile) {
  TempDir dir;
  WriteSparseFile(dir / "grande.dat", off_t{1} << 30);
  PtySession session;
  RunToStage(&session, dir.path, Stage::Reading);
  if (::testing::Test::HasFatalFailure()) return;
  PtySend(&session, "\x03", 0);
  ASSERT_TRUE(PtyFinish(&session, 120000)) << "Ctrl-C did not end the run";
  EXPECT_TRUE(PtyKilledBy(session, SIGINT)) << "status " << session.status << "; stderr: " << session.err;
  EXPECT_TRUE(SameMode(session.before, PtyMode(session)));
  EXPECT_EQ(session.out.find("ERRORE"), std::string::npos) << "the file was read to its end";
  EXPECT_TRUE(NoNewReport(dir.path, {"grande.dat"}));
}

// A console write that waits stays endable: standard output a pipe that is
// full from the start and that nobody reads (the timer, set before the
// program starts, sends SIGALRM while the first write waits), and a terminal
// stopped as by Ctrl-S while the name's echo waits.
void WithAFullPipeForOutputAndATimer() {
  int ends[2];
  if (::pipe(ends) != 0) _exit(125);
  ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  static const char filler[4096] = {};
  while (::write(ends[1], filler, sizeof filler) > 0) {
  }
  ::fcntl(ends[1], F_SETFL, 0);
  if (::dup2(ends[1], STDOUT_FILENO) != STDOUT_FILENO) _exit(125);
  ::alarm(1);  // kept across the start of the program; the read end stays open here
}

TEST(SignalFromOutside, EndsAConsoleWriteThatWaits) {
  {
    TempDir dir;
    RunResult run =
        RunPiped(dir.path, "capriata.dat\n\n", {.timeoutMs = 60000, .inChild = WithAFullPipeForOutputAndATimer});
    EXPECT_FALSE(run.timedOut) << "the write that waited was not ended";
    EXPECT_FALSE(run.exited) << Describe(run);
    EXPECT_EQ(run.signal, SIGALRM) << Describe(run);
    EXPECT_EQ(run.err, "");
  }
  {
    TempDir dir;
    WriteFile(dir / "capriata.dat", CapriataData("ALL"));
    PtySession session;
    RunToStage(&session, dir.path, Stage::Prompt);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(::tcflow(session.slave, TCOOFF), 0) << std::strerror(errno);
    PtySend(&session, "i", 0);
    ::kill(session.pid, SIGTERM);
    const bool finished = PtyFinish(&session, 60000);
    ::tcflow(session.slave, TCOON);
    ASSERT_TRUE(finished) << "the write that waited was not ended";
    EXPECT_TRUE(PtyKilledBy(session, SIGTERM)) << "status " << session.status;
    EXPECT_TRUE(SameMode(session.before, PtyMode(session)));
    EXPECT_TRUE(NoNewReport(dir.path, {"capriata.dat"}));
  }
}

}  // namespace
}  // namespace e2e
