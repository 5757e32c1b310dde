// Another build of the program (CALBONE_E2E_PROGRAM: the Windows program run
// under Wine, say) against the one built with the tests, run by run over the
// same inputs: the same console bytes, standard error, exit status and report
// bytes, with only the clock's figures normalised, and the same files left in
// the folder. Without another program there is nothing to compare: skipped.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "testsupport/strip_file.h"

namespace e2e {
namespace {

struct Outcome {
  RunResult run;
  std::string transcript;  // normalised
  std::vector<std::string> files;
  std::string report;  // normalised; empty when there is none
};

// What a case does to its folder before the run, and undoes after it.
struct FolderChange {
  bool (*make)(const fs::path& dir) = nullptr;  // false: the case cannot be made here
  void (*undo)(const fs::path& dir) = nullptr;
};

Outcome RunIn(const fs::path& program, const std::vector<std::pair<std::string, std::string>>& files,
              const std::string& input, const FolderChange& change = {}) {
  TempDir dir;
  for (const auto& [name, bytes] : files) WriteFile(dir / name, bytes);
  if (change.make != nullptr && !change.make(dir.path)) return {};
  Outcome outcome;
  PipeOptions options;
  options.program = program;
  options.timeoutMs = 120000;
  outcome.run = RunPiped(dir.path, input, options);
  std::vector<std::string> problems;
  outcome.transcript = NormaliseTranscript(outcome.run.out, &problems);
  outcome.files = ListDir(dir.path);
  if (fs::exists(dir / "Relazione.csv")) {
    std::vector<std::string> reportProblems;
    outcome.report = NormaliseReport(ReadFile(dir / "Relazione.csv"), &reportProblems);
  }
  if (change.undo != nullptr) change.undo(dir.path);
  return outcome;
}

std::string Example(const std::string& name) { return ReadFile(ExamplesDir() / name); }

struct Case {
  std::string label;
  std::vector<std::pair<std::string, std::string>> files;
  std::string input;
  FolderChange change{};
};

// Sets or clears the immutable flag of a file: false where the file system
// keeps no such flag or the process may not set it.
bool SetImmutable(const fs::path& file, bool immutable) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

// A report that may not be written, for either program and for root too:
// read-only (the Windows program sees the attribute "Sola lettura") and
// immutable (the Linux program, run as root, is refused the open).
constexpr FolderChange ReadOnlyReport{
    [](const fs::path& dir) {
      ::chmod((dir / "Relazione.csv").c_str(), 0444);
      return SetImmutable(dir / "Relazione.csv", true);
    },
    [](const fs::path& dir) { SetImmutable(dir / "Relazione.csv", false); },
};

std::vector<Case> Cases() {
  const std::string capriata = Example("capriata_3_nodi.dat");
  std::vector<Case> cases;
  for (const char* name :
       {"capriata_3_nodi.dat", "travatura_5_nodi.dat", "passerella_31_nodi.dat", "verifica_negativa.dat"}) {
    cases.push_back({name, {{name, Example(name)}}, std::string(name) + "\n\n"});
  }
  cases.push_back({"a strip of 9999 nodes", {{"striscia.dat", StripDataFile(9999)}}, "striscia.dat\n\n"});
  cases.push_back({"10000 nodes", {{"troppi.dat", StripDataFile(10000)}}, "troppi.dat\n\n"});
  cases.push_back({"an empty name, a missing file, then one that opens, with CR LF",
                   {{"capriata.dat", capriata}},
                   "\r\nmanca.dat\r\ncapriata.dat\r\n\r\n"});
  cases.push_back({"an unrecognised option and a title of other bytes",
                   {{"dati.dat",
                     "Titolo \xE8 \xC3\xA8; con ;\r\n3\r\n1 0 0 0 0\r\n2 2 2 0 -10\r\n3 4 0 0 0\r\n"
                     "1 3\r\nRes\r\n"}},
                   "dati.dat\n\n"});
  cases.push_back({"bad data",
                   {{"dati.dat", "T\r\n3\r\n1 0 0 0 0\r\n2 2 2 0 -10\r\n3 4 0 0 0\r\n1 1\r\nALL\r\n"}},
                   "dati.dat\n\n"});
  cases.push_back(
      {"unsolvable data", {{"dati.dat", "T\r\n2\r\n1 0 0 0 -1\r\n2 0 1 0 0\r\n1 2\r\nALL\r\n"}}, "dati.dat\n\n"});
  cases.push_back(
      {"a number written wrong", {{"dati.dat", "T\r\n3\r\n1 0 0 0 0\r\n2 1,5 2 0 -10\r\n"}}, "dati.dat\n\n"});
  cases.push_back({"the input ends at the prompt", {}, "manca.dat\n"});
  // A fault of the report, with its reason in the same Italian words.
  cases.push_back({"a report that may not be written",
                   {{"capriata.dat", capriata}, {"Relazione.csv", "the previous report\r\n"}},
                   "capriata.dat\n\n",
                   ReadOnlyReport});
  return cases;
}

TEST(SameBytes, AnotherBuildWritesWhatTheBuiltOneWrites) {
  if (!TestingAnotherProgram()) GTEST_SKIP() << "CALBONE_E2E_PROGRAM names no other program";
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.label);
    const Outcome built = RunIn(BuiltProgramPath(), c.files, c.input, c.change);
    if (c.change.make != nullptr && !built.run.exited && built.run.out.empty()) {
      std::printf("%s: skipped, the immutable flag needs root and a file system that keeps it\n", c.label.c_str());
      continue;
    }
    const Outcome other = RunIn(ProgramPath(), c.files, c.input, c.change);
    ASSERT_TRUE(built.run.exited) << Describe(built.run);
    EXPECT_TRUE(ExitedWith(other.run, built.run.exitCode));
    EXPECT_TRUE(SameBytes(c.label + ".out", built.transcript, other.transcript));
    EXPECT_TRUE(SameBytes(c.label + ".err", built.run.err, other.run.err));
    EXPECT_EQ(other.files, built.files);
    EXPECT_TRUE(SameBytes(c.label + ".csv", built.report, other.report));
  }
}

}  // namespace
}  // namespace e2e
