// The example data files that users try first: each one is a valid data file
// that runs to the end with its intended option and outcome.

#include <cstdio>
#include <string>

#include "e2e/harness.h"
#include "testsupport/strip_file.h"

namespace e2e {
namespace {

// Runs an example copied into a fresh directory, as the README's command
// does in examples/.
RunResult RunExample(const TempDir& dir, const std::string& name) {
  WriteFile(dir / name, ReadFile(ExamplesDir() / name));
  return RunPiped(dir.path, name + "\n");
}

struct ExampleCase {
  const char* file;
  const char* transcript;  // expected file, written for the data file name below
  const char* typedName;
  const char* report;
};

// The small examples give the worked examples' reports exactly.
TEST(Examples, TheWorkedExamplesGiveTheirReports) {
  const ExampleCase cases[] = {
      {"capriata_3_nodi.dat", "capriata3_all.out", "capriata.dat", "capriata3_all.csv"},
      {"travatura_5_nodi.dat", "truss5_res.out", "travatura5.dat", "truss5_res.csv"},
      {"verifica_negativa.dat", "negative_all.out", "fuori_scala.dat", "negative_all.csv"},
  };
  for (const ExampleCase& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    RunResult run = RunExample(dir, c.file);
    ASSERT_TRUE(ExitedWith(run, 0));
    EXPECT_TRUE(
        SameTranscript(std::string(c.file) + ".out", ReplaceAll(Golden(c.transcript), c.typedName, c.file), run.out));
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(ReportIs(c.report, dir / "Relazione.csv"));
  }
}

// The footbridge passes the check with its option ALL and is in equilibrium.
TEST(Examples, TheFootbridgeIsSolvedAndVerified) {
  TempDir dir;
  RunResult run = RunExample(dir, "passerella_31_nodi.dat");
  ASSERT_TRUE(ExitedWith(run, 0));
  EXPECT_NE(run.out.find(CrLf(" OK - Il file di input dei dati e' corretto.\n\n"
                              " Opzione ALL attiva: verra' stampato tutto (dati input e risultati).\n\n"
                              " Somma forze nei nodi =     0.000\n"
                              " >>> OK - VERIFICATO L'EQUILIBRIO NODALE.\n")),
            std::string::npos)
      << Escaped(run.out);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(fs::is_regular_file(dir / "Relazione.csv"));
}

// The timing scripts run the strip that bench/make_strip.sh writes, the
// benchmarks and the Windows comparison the one testsupport/strip_file.h
// makes in memory: the same bytes, so that both measure the same file.
TEST(Examples, TheStripOfTheScriptsIsTheStripOfTheBenchmarks) {
  const fs::path script = ExamplesDir().parent_path() / "bench" / "make_strip.sh";
  for (const int n : {3, 9999}) {
    SCOPED_TRACE(n);
    std::FILE* pipe = ::popen(("bash '" + script.string() + "' " + std::to_string(n)).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string written;
    char block[65536];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;) written.append(block, got);
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(written, StripDataFile(n));
  }
}

}  // namespace
}  // namespace e2e
