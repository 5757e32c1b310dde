// The example data files that users try first: each one is a valid data file
// that runs to the end with its intended option and outcome.

#include <string>

#include "e2e/harness.h"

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

}  // namespace
}  // namespace e2e
