// The report is never lost or stale: the new report stands as soon as the
// verdict is shown, whatever ends the run after that; an end before it leaves
// the old report byte for byte; replacing the report keeps what was set on it
// (its mode, its links, its owner); nothing but the report is left behind.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/trusses.h"

namespace e2e {
namespace {

// Names in dir that look like a temporary report.
std::vector<std::string> TemporaryFiles(const fs::path& dir) {
  std::vector<std::string> names;
  for (const std::string& name : ListDir(dir))
    if (name.rfind(".Relazione.csv.", 0) == 0) names.push_back(name);
  return names;
}

struct stat StatusOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

void WithSmallFileSizeLimit() {
  const rlimit limit{512, 512};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
}

void WithStandardErrorClosed() { ::close(STDERR_FILENO); }

// On a terminal: the name typed, then the run up to the final key wait.
void RunToTheFinalKey(PtySession* session, const fs::path& dir) {
  StartPty(session, dir);
  ASSERT_TRUE(PtyWaitFor(session, Prompt)) << Escaped(session->out);
  ASSERT_TRUE(PtyWaitForRawMode(session)) << "the program does not read keys at the prompt";
  PtySend(session, "capriata.dat\r");
  ASSERT_TRUE(PtyWaitFor(session, FinalPrompt)) << Escaped(session->out);
  ASSERT_TRUE(PtyWaitForRawMode(session)) << "the program does not wait for a key";
  ASSERT_TRUE(PtyRunning(session));
}

// While the program waits for the last key, "Relazione.csv" already holds the
// new report, and no temporary file stands beside it.
TEST(ReportReplacement, TheNewReportIsInPlaceWhileTheFinalKeyIsAwaited) {
  TempDir dir;
  WriteFile(dir / "capriata.dat", CapriataData("ALL"));
  WriteFile(dir / "Relazione.csv", OldReport);
  PtySession session;
  RunToTheFinalKey(&session, dir.path);

  EXPECT_TRUE(ReportIs("capriata3_all.csv", dir / "Relazione.csv"));
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"Relazione.csv", "capriata.dat"}));

  PtySend(&session, "x", 0);
  ASSERT_TRUE(PtyFinish(&session)) << "the run did not end on a key";
  EXPECT_TRUE(PtyExitedWith(session, 0)) << "status " << session.status << "; stderr: " << session.err;
  EXPECT_TRUE(ReportIs("capriata3_all.csv", dir / "Relazione.csv"));
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"Relazione.csv", "capriata.dat"}));
}

// A signal at the final key wait (the user ends the program there, or the
// terminal hangs up) ends the run in order, with status 0 as the run lost
// nothing, and the terminal restored; the new report stands and nothing else
// is left.
TEST(ReportReplacement, ASignalAtTheFinalKeyWaitLeavesTheNewReport) {
  for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGUSR1}) {
    SCOPED_TRACE(strsignal(signalNumber));
    TempDir dir;
    WriteFile(dir / "capriata.dat", CapriataData("ALL"));
    WriteFile(dir / "Relazione.csv", OldReport);
    PtySession session;
    RunToTheFinalKey(&session, dir.path);

    ::kill(session.pid, signalNumber);
    ASSERT_TRUE(PtyFinish(&session)) << "the signal did not end the run";
    EXPECT_TRUE(PtyExitedWith(session, 0)) << "status " << session.status << "; stderr: " << session.err;
    EXPECT_EQ(session.err, "");
    EXPECT_TRUE(SameMode(session.before, PtyMode(session)));
    EXPECT_TRUE(ReportIs("capriata3_all.csv", dir / "Relazione.csv"));
    EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"Relazione.csv", "capriata.dat"}));
  }
}

// A strip of 3000 nodes whose last load overflows the reactions: the input
// section (more than the report buffer holds, so part of it is in the
// temporary file on disk) is written before the fault. The old report stays
// byte for byte and the temporary file goes.
TEST(ReportReplacement, AFaultBeforeTheFooterLeavesTheOldReport) {
  constexpr int n = 3000;
  std::string data = StripData(n, "ALL", [](int) { return std::pair<long long, long long>{0, 0}; });
  data = ReplaceAll(data, "3000 8997.000 4.000 0.000 0.000", "3000 8997.000 4.000 0.000 -1e4932");
  TempDir dir;
  WriteFile(dir / "capriata.dat", data);
  WriteFile(dir / "Relazione.csv", OldReport);
  RunResult run = RunPiped(dir.path, "capriata.dat\n\n");
  ASSERT_TRUE(ExitedWith(run, 217));
  EXPECT_NE(run.err.find("205 (Floating point overflow)"), std::string::npos) << Escaped(run.err);
  EXPECT_TRUE(NoNewReport(dir.path, {"Relazione.csv", "capriata.dat"}));
}

// Standard error closed at start (prog 2>&-): the report file, opened later,
// must not take its number, or the report of a fault would be written into
// it. The fault comes after the report was made ready (the bar to a node far
// out overflows in the sweep): the old report stays byte for byte, replaced
// or written in place (a report with a second hard link), and nothing else is
// left.
TEST(ReportReplacement, AFaultWithStandardErrorClosedLeavesTheOldReport) {
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "written in place" : "replaced");
    TempDir dir;
    WriteFile(dir / "corta.dat", "Corta\n3\n1 0 0 0 0\n2 1e2500 1 0 -10\n3 4 0 0 0\n1 3\nALL\n");
    const fs::path old = dir / "Relazione.csv";
    WriteFile(old, OldReport);
    if (linked) fs::create_hard_link(old, dir / "vera.csv");

    RunResult run = RunPiped(dir.path, "corta.dat\n\n", {.inChild = WithStandardErrorClosed});
    ASSERT_TRUE(ExitedWith(run, 217));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(old), OldReport);
    EXPECT_TRUE(linked ? NoNewReport(dir.path, {"Relazione.csv", "corta.dat", "vera.csv"})
                       : NoNewReport(dir.path, {"Relazione.csv", "corta.dat"}));
  }
}

// The new report replaces the old one, or is written into it, keeping what
// was set on it; the console dialogue is the usual one. The cases of a run
// without privileges on root's report need root to set up: they run only as
// root, the others for every user.
TEST(ReportReplacement, TheNewReportKeepsWhatWasSetOnTheOldOne) {
  struct Case {
    const char* label;
    void (*setUp)(const fs::path& dir);
    void (*inChild)();
    const char* report;  // the file that holds the new report
    void (*check)(const fs::path& dir, const struct stat& old);
  };
  const Case cases[] = {
      {"a private report stays private", [](const fs::path& dir) { ::chmod((dir / "Relazione.csv").c_str(), 0600); },
       nullptr, "Relazione.csv",
       [](const fs::path& dir, const struct stat&) {
         EXPECT_EQ(StatusOf(dir / "Relazione.csv").st_mode & 07777, 0600u);
       }},
      {"a symbolic link's target is replaced in its own folder, and the link stays",
       [](const fs::path& dir) {
         fs::create_directory(dir / "archivio");
         fs::rename(dir / "Relazione.csv", dir / "archivio" / "vera.csv");
         fs::create_symlink("archivio/vera.csv", dir / "Relazione.csv");
       },
       nullptr, "archivio/vera.csv",
       [](const fs::path& dir, const struct stat& old) {
         EXPECT_EQ(fs::read_symlink(dir / "Relazione.csv"), "archivio/vera.csv");
         EXPECT_NE(StatusOf(dir / "archivio" / "vera.csv").st_ino, old.st_ino);
         EXPECT_EQ(TemporaryFiles(dir / "archivio"), std::vector<std::string>{});
       }},
      {"a report with two hard links is written in place",
       [](const fs::path& dir) { fs::create_hard_link(dir / "Relazione.csv", dir / "copia.csv"); }, nullptr,
       "copia.csv",
       [](const fs::path& dir, const struct stat& old) {
         EXPECT_EQ(StatusOf(dir / "Relazione.csv").st_ino, old.st_ino);
         EXPECT_TRUE(ReportIs("capriata3_all.csv", dir / "Relazione.csv"));
       }},
      {"a writable report in a read-only folder is written in place",
       [](const fs::path& dir) {
         ::chmod((dir / "Relazione.csv").c_str(), 0666);
         ::chmod(dir.c_str(), 0555);
       },
       AsUnprivilegedUser, "Relazione.csv",
       [](const fs::path& dir, const struct stat& old) {
         EXPECT_EQ(StatusOf(dir / "Relazione.csv").st_ino, old.st_ino);
       }},
      {"another user's writable report in a sticky shared folder is written in place",
       [](const fs::path& dir) {
         ::chmod((dir / "Relazione.csv").c_str(), 0666);
         ::chmod(dir.c_str(), 01777);
       },
       AsUnprivilegedUser, "Relazione.csv",
       [](const fs::path& dir, const struct stat& old) {
         const struct stat now = StatusOf(dir / "Relazione.csv");
         EXPECT_EQ(now.st_ino, old.st_ino);
         EXPECT_EQ(now.st_uid, old.st_uid);
       }},
      {"a dangling link is replaced by a regular file",
       [](const fs::path& dir) {
         fs::remove(dir / "Relazione.csv");
         fs::create_symlink("manca/altrove.csv", dir / "Relazione.csv");
       },
       nullptr, "Relazione.csv",
       [](const fs::path& dir, const struct stat&) {
         EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "Relazione.csv")));
         EXPECT_FALSE(fs::exists(dir / "manca"));
       }},
  };
  std::string whyNot = "they need root";
  const fs::path programForNobody = ::geteuid() == 0 ? ProgramRunnableBy(Nobody, Nobody, &whyNot) : fs::path();
  if (programForNobody.empty()) std::printf("the cases of a run without privileges left out: %s\n", whyNot.c_str());
  for (const Case& c : cases) {
    if (c.inChild != nullptr && programForNobody.empty()) continue;
    SCOPED_TRACE(c.label);
    TempDir dir;
    ::chmod(dir.path.c_str(), 0755);  // the unprivileged user may enter
    WriteFile(dir / "capriata.dat", CapriataData("ALL"));
    WriteFile(dir / "Relazione.csv", OldReport);
    c.setUp(dir.path);
    struct stat old {};
    ::stat((dir / "Relazione.csv").c_str(), &old);

    RunResult run = RunPiped(dir.path, "capriata.dat\n\n",
                             {.inChild = c.inChild, .program = c.inChild != nullptr ? programForNobody : fs::path()});
    ASSERT_TRUE(ExitedWith(run, 0));
    EXPECT_TRUE(TranscriptIs("capriata3_all.out", run.out));
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(ReportIs("capriata3_all.csv", dir / c.report));
    c.check(dir.path, old);
    EXPECT_EQ(TemporaryFiles(dir.path), std::vector<std::string>{});
  }
}

// A file-size limit below the report's size is a write error, not a signal
// that ends the run: fault 101 naming the report, with the reason in Italian.
// The old report stays whole, in place too, and nothing else is left.
TEST(ReportReplacement, AFileSizeLimitIsAWriteFaultThatKeepsTheOldReport) {
  struct Case {
    const char* label;
    bool hardLink;
    const char* fault;
  };
  const Case cases[] = {
      {"replaced", false, "101 (Write error): scrittura della nuova Relazione.csv: file troppo grande\r\n"},
      {"written in place (a hard link)", true, "101 (Write error): scrittura di Relazione.csv: file troppo grande\r\n"},
  };
  const std::string all = Golden("capriata3_all.out");
  const std::string verdict = " >>> OK - VERIFICATO L'EQUILIBRIO NODALE.\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFile(dir / "capriata.dat", CapriataData("ALL"));
    const fs::path old = dir / "Relazione.csv";
    WriteFile(old, OldReport);
    if (c.hardLink) fs::create_hard_link(old, dir / "vera.csv");

    RunResult run = RunPiped(dir.path, "capriata.dat\n\n", {.inChild = WithSmallFileSizeLimit});
    ASSERT_TRUE(ExitedWith(run, 217));
    // The report's last line comes after the verdict: the dialogue stops there.
    EXPECT_TRUE(SameBytes("size_limit.out", all.substr(0, all.find(verdict) + verdict.size()), run.out));
    EXPECT_EQ(run.err, std::string("Errore di run-time ") + c.fault);
    EXPECT_EQ(ReadFile(old), OldReport);
    EXPECT_TRUE(c.hardLink ? NoNewReport(dir.path, {"Relazione.csv", "capriata.dat", "vera.csv"})
                           : NoNewReport(dir.path, {"Relazione.csv", "capriata.dat"}));
  }
}

}  // namespace
}  // namespace e2e
