// The commit of the report under hard ends and beside other runs. A run
// killed without warning (kill -9, the out-of-memory killer, a power cut as
// far as the report's file is concerned), at random moments and exactly at
// the commit: the report is the old one whole or the new one complete, and no
// hidden file is left once the next run has started. Where the report must be
// written in place (a second hard link), a kill during the last write may
// leave a mixed report, as the user guide says: those are counted. Several
// runs at once in one folder all end well, and one complete report stands.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/trusses.h"

namespace e2e {
namespace {

// Names in dir that look like a temporary report.
std::vector<std::string> HiddenFiles(const fs::path& dir, const std::string& report) {
  std::vector<std::string> names;
  for (const std::string& name : ListDir(dir))
    if (name.rfind("." + report + ".", 0) == 0) names.push_back(name);
  return names;
}

// Starts the program (or a wrapper, with its arguments) in dir, in a process
// group of its own, with the input on a pipe and its output thrown away.
pid_t Start(const fs::path& dir, const std::vector<std::string>& command, const std::string& input) {
  int in[2];
  if (::pipe(in) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    if (::chdir(dir.c_str()) != 0) _exit(126);
    ::dup2(in[0], STDIN_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(in[0]);
    ::close(in[1]);
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  ::setpgid(child, child);
  ::close(in[0]);
  const ssize_t written = ::write(in[1], input.data(), input.size());
  static_cast<void>(written);
  ::close(in[1]);
  return child;
}

void KillAndReap(pid_t child) {
  ::kill(-child, SIGKILL);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
}

bool IsNewReport(const std::string& bytes) {
  std::vector<std::string> problems;
  const std::string normalised = NormaliseReport(bytes, &problems);
  return problems.empty() && normalised == Golden("capriata3_all.csv");
}

// The folder of a case: the data file, and an old report (a real report of
// another truss, with another title and length) under the report's name,
// as a plain file, behind a symbolic link, or with a second hard link.
enum class Kind { Plain, SymbolicLink, HardLink };
struct Case {
  const char* label;
  Kind kind;
};
constexpr Case Cases[] = {
    {"a plain report", Kind::Plain},
    {"a symbolic link to the report", Kind::SymbolicLink},
    {"a report with a second hard link", Kind::HardLink},
};

// The report's file (where the bytes are) and its folder.
fs::path ReportFileOf(const TempDir& dir, Kind kind) {
  return kind == Kind::SymbolicLink ? dir / "archivio" / "vera.csv" : dir / "Relazione.csv";
}

std::string MakeFolder(const TempDir& dir, Kind kind) {
  WriteFile(dir / "capriata.dat", CapriataData("ALL"));
  WriteFile(dir / "travatura.dat", ReadFile(ExamplesDir() / "travatura_5_nodi.dat"));
  const RunResult first = RunPiped(dir.path, "travatura.dat\n\n");
  EXPECT_TRUE(ExitedWith(first, 0));
  const std::string old = ReadFile(dir / "Relazione.csv");
  if (kind == Kind::SymbolicLink) {
    fs::create_directory(dir / "archivio");
    fs::rename(dir / "Relazione.csv", dir / "archivio" / "vera.csv");
    fs::create_symlink("archivio/vera.csv", dir / "Relazione.csv");
  } else if (kind == Kind::HardLink) {
    fs::create_hard_link(dir / "Relazione.csv", dir / "copia.csv");
  }
  return old;
}

// A few hundred runs killed at random moments over the length of a run.
TEST(KilledRun, AtRandomMomentsTheReportIsTheOldOneOrTheNewOne) {
#if defined(CALBONE_SANITIZED_PROGRAM)
  constexpr int Runs = 60;  // a sanitized program starts slowly
#else
  constexpr int Runs = 300;
#endif
  std::mt19937 random(20260101);
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string old = MakeFolder(dir, c.kind);
    const fs::path report = ReportFileOf(dir, c.kind);
    const fs::path folder = report.parent_path();

    // The length of a whole run, to spread the kills over.
    const auto started = std::chrono::steady_clock::now();
    const RunResult whole = RunPiped(dir.path, "capriata.dat\n\n");
    ASSERT_TRUE(ExitedWith(whole, 0));
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    ASSERT_TRUE(IsNewReport(ReadFile(report)));

    int olds = 0, news = 0, mixed = 0, leftovers = 0;
    std::string current = old;
    WriteFile(report, old);
    for (int run = 0; run < Runs; ++run) {
      const pid_t child = Start(dir.path, {ProgramPath().string()}, "capriata.dat\n\n");
      ASSERT_GT(child, 0);
      const long wait = std::uniform_int_distribution<long>(0, span.count() * 12 / 10)(random);
      const timespec pause{wait / 1000000, (wait % 1000000) * 1000};
      ::nanosleep(&pause, nullptr);
      KillAndReap(child);
      const std::string now = ReadFile(report);
      if (now == old) {
        ++olds;
      } else if (IsNewReport(now)) {
        ++news;
        WriteFile(report, old);  // the old report again, for the next run (same file: the links stay)
      } else {
        ++mixed;
        if (c.kind != Kind::HardLink) ADD_FAILURE() << "run " << run << ": a mixed report: " << Escaped(now);
        WriteFile(report, old);
      }
      if (!HiddenFiles(folder, "Relazione.csv").empty()) ++leftovers;
    }
    // The next run's start clears what the killed ones left.
    const RunResult last = RunPiped(dir.path, "capriata.dat\n\n");
    ASSERT_TRUE(ExitedWith(last, 0));
    EXPECT_TRUE(IsNewReport(ReadFile(report)));
    EXPECT_EQ(HiddenFiles(folder, "Relazione.csv"), std::vector<std::string>{});
    if (c.kind == Kind::SymbolicLink) {
      EXPECT_TRUE(fs::is_symlink(dir / "Relazione.csv"));
    }
    if (c.kind == Kind::HardLink) {
      EXPECT_EQ(fs::hard_link_count(dir / "Relazione.csv"), 2u);
    }
    std::printf("%s: %d runs, %d old reports, %d new, %d mixed, %d with a hidden file left after the kill\n", c.label,
                Runs, olds, news, mixed, leftovers);
  }
}

// Where the program is: strace, which delays the rename of the commit so that
// the kill lands exactly there.
std::string Strace() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace"})
    if (::access(path, X_OK) == 0) return path;
  return "";
}

// A kill exactly at the commit: the new report is complete under its hidden
// name and the rename over the report is delayed. The old report stands
// whole; the hidden file the kill left goes at the next run's start. The
// test waits for the hidden name (or the end of the run), and after the kill
// for the end of every process of the run: the program traced by strace is
// taken in as this process's child, so that its end (and the end of its lock
// on the hidden file) is seen before the next run starts.
TEST(KilledRun, AKillAtTheCommitLeavesTheOldReportAndTheNextRunClearsTheRest) {
  const std::string strace = Strace();
  if (strace.empty()) GTEST_SKIP() << "strace, which delays the commit's rename, is not installed";
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  constexpr int Runs = 20;
  for (const Case& c : Cases) {
    if (c.kind == Kind::HardLink) continue;  // written in place: no rename
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string old = MakeFolder(dir, c.kind);
    const fs::path report = ReportFileOf(dir, c.kind);
    const fs::path folder = report.parent_path();  // the temporary file is made beside the report's file
    std::string previous;                          // the hidden file the last kill left
    for (int run = 0; run < Runs; ++run) {
      SCOPED_TRACE(run);
      const pid_t child = Start(dir.path,
                                {strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=renameat,renameat2,rename", "-e",
                                 "inject=renameat,renameat2,rename:delay_enter=30000000", ProgramPath().string()},
                                "capriata.dat\n\n");
      ASSERT_GT(child, 0);
      // This run's hidden name, given just before the rename (the run's start
      // has cleared the one the last kill left); then the kill.
      std::vector<std::string> hidden;
      bool ended = false;
      for (;;) {
        hidden = HiddenFiles(folder, "Relazione.csv");
        if ((hidden.size() == 1 && hidden[0] != previous) || ended) break;
        int status = 0;
        ended = ::waitpid(child, &status, WNOHANG) == child;  // one more look after the end
        const timespec poll{0, 1000000};
        ::nanosleep(&poll, nullptr);
      }
      ::kill(-child, SIGKILL);
      for (int status = 0; ::waitpid(-child, &status, 0) > 0 || errno == EINTR;) {
      }
      ASSERT_FALSE(ended) << "the run ended without a hidden name at the commit";
      ASSERT_EQ(hidden.size(), 1u) << "the last kill's hidden file was not cleared";
      EXPECT_EQ(ReadFile(report), old);
      // What was left is the complete new report, under the hidden name.
      EXPECT_TRUE(IsNewReport(ReadFile(folder / hidden[0])));
      previous = hidden[0];
    }
    const RunResult next = RunPiped(dir.path, "capriata.dat\n\n");
    ASSERT_TRUE(ExitedWith(next, 0));
    EXPECT_TRUE(IsNewReport(ReadFile(report)));
    EXPECT_EQ(HiddenFiles(folder, "Relazione.csv"), std::vector<std::string>{});
  }
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 0), 0);
}

// Four runs at once in one folder, again and again: every run ends with
// status 0, the report is one complete new report, and nothing else is left.
void RunRoundsAtOnce(Kind kind) {
  constexpr int Rounds = 15;
  constexpr int AtOnce = 4;
  TempDir dir;
  MakeFolder(dir, kind);
  const fs::path report = ReportFileOf(dir, kind);
  const std::vector<std::string> entries = ListDir(dir.path);
  for (int round = 0; round < Rounds; ++round) {
    SCOPED_TRACE(round);
    pid_t children[AtOnce];
    for (pid_t& child : children) child = Start(dir.path, {ProgramPath().string()}, "capriata.dat\n\n");
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    EXPECT_TRUE(IsNewReport(ReadFile(report)));
    EXPECT_EQ(ListDir(dir.path), entries);
    EXPECT_EQ(HiddenFiles(report.parent_path(), "Relazione.csv"), std::vector<std::string>{});
  }
}

TEST(RunsAtOnce, InOneFolderEveryRunEndsWellAndOneCompleteReportStands) { RunRoundsAtOnce(Kind::Plain); }

TEST(RunsAtOnce, ThroughLinksEveryRunEndsWellAndOneCompleteReportStands) {
  for (Kind kind : {Kind::SymbolicLink, Kind::HardLink}) {
    SCOPED_TRACE(kind == Kind::SymbolicLink ? "a symbolic link" : "a second hard link");
    RunRoundsAtOnce(kind);
  }
}

}  // namespace
}  // namespace e2e
