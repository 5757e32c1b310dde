// The user guide (GUIDA.md) held to the program: the data file it gives to
// copy runs as the worked example, its first run is what the console shows,
// and every message of its table is one the program writes, byte for byte, for
// the cause the guide gives. The packages' texts show the guide's code blocks
// as they stand (packaging/make_guide_test.py), so what holds for the page
// holds for a copy from GUIDA.txt.

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace e2e {
namespace {

std::string GuidePage() { return ReadFile(E2E_GUIDE); }

// The lines of the page's fenced code block whose first line is first, each
// ended by a plain line end; empty when there is none.
std::string CodeBlockStartingWith(const std::string& page, const std::string& first) {
  const std::string opening = "```\n" + first + "\n";
  const std::size_t start = page.find(opening);
  if (start == std::string::npos) return {};
  const std::size_t end = page.find("\n```", start + opening.size() - 1);
  if (end == std::string::npos) return {};
  return page.substr(start + 4, end + 1 - (start + 4));
}

// The first cell of every row of the messages' table: a message as the
// program writes it, in a code span.
std::set<std::string> TableMessages(const std::string& page) {
  std::set<std::string> messages;
  const std::size_t table = page.find("\n| Messaggio |");
  if (table == std::string::npos) return messages;
  std::size_t line = page.find('\n', table + 1) + 1;
  while (line < page.size() && page[line] == '|') {
    const std::size_t end = page.find('\n', line);
    const std::string row = page.substr(line, end - line);
    if (row.rfind("| `", 0) == 0) messages.insert(row.substr(3, row.find("` |") - 3));
    line = end + 1;
  }
  return messages;
}

// Whether the output holds the message as a line of its own: on the console
// after its leading blank, in an error report from the line's start.
bool HoldsLine(const std::string& output, const std::string& message) {
  const std::string text = "\n" + output;
  return text.find("\n " + message + "\r\n") != std::string::npos ||
         text.find("\n" + message + "\r\n") != std::string::npos;
}

// The commented example, copied from the guide into a file as it stands,
// gives the worked example's console and report: no option warning, the notes
// left out, a downward load of 10.
TEST(Guide, TheCommentedExampleCopiedAsItStandsGivesTheWorkedExample) {
  const std::string example = CodeBlockStartingWith(GuidePage(), "Capriata di prova");
  ASSERT_FALSE(example.empty()) << "GUIDA.md has no code block that starts with the title \"Capriata di prova\"";
  TempDir dir;
  WriteFile(dir / "copiato.dat", example);
  RunResult run = RunPiped(dir.path, "copiato.dat\n\n");
  ASSERT_TRUE(ExitedWith(run, 0));
  EXPECT_TRUE(
      SameTranscript("guide example", ReplaceAll(Golden("capriata3_all.out"), "capriata.dat", "copiato.dat"), run.out));
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(ReportIs("capriata3_all.csv", dir / "Relazione.csv"));
}

// The first run the guide shows is the console's, but for the elapsed time.
TEST(Guide, TheFirstRunIsTheConsoles) {
  std::string shown = CodeBlockStartingWith(GuidePage(), " OK - Il file di input dei dati e' corretto.");
  ASSERT_FALSE(shown.empty()) << "GUIDA.md shows no first run";
  const std::size_t seconds = shown.find("Tempo di esecuzione  : ");
  ASSERT_NE(seconds, std::string::npos);
  const std::size_t number = seconds + std::string("Tempo di esecuzione  : ").size();
  shown.replace(number, shown.find(" secondi.", number) - number, "<SECONDI>");

  TempDir dir;
  WriteFile(dir / "capriata_3_nodi.dat", ReadFile(ExamplesDir() / "capriata_3_nodi.dat"));
  RunResult run = RunPiped(dir.path, "capriata_3_nodi.dat\n\n");
  ASSERT_TRUE(ExitedWith(run, 0));
  std::vector<std::string> problems;
  const std::string console = NormaliseTranscript(run.out, &problems);
  EXPECT_EQ(problems, std::vector<std::string>{});
  EXPECT_NE(console.find(Prompt + "capriata_3_nodi.dat\r\n\r\n" + CrLf(shown)), std::string::npos) << Escaped(console);
}

// A three-node truss in the guide's example's form, with what a case changes.
std::string Truss(const char* node2, const char* node3, const char* supports, const char* option) {
  return std::string("Ponte\n3\n1 0 0 0 0\n") + node2 + "\n" + node3 + "\n" + supports + "\n" + option + "\n";
}

struct MessageCase {
  const char* label;
  const char* message;    // as the guide's table gives it
  std::string data;       // ponte.dat; none when empty
  const char* typed;      // the keys piped in
  bool unwritableFolder;  // the run may not write in its folder
};

std::vector<MessageCase> MessageCases() {
  const std::string ok2 = "2 2 2 0 -10", ok3 = "3 4 0 0 0";
  return {
      {"an empty name", "Scrivere il nome del file di input corretto (NOME.ESTENSIONE).", "", "\n", false},
      {"a name that opens no file", "Il file indicato non esiste, controllare e riprovare.", "", "manca.dat\n", false},
      {"too many nodes", "Il numero totale dei nodi deve essere <= 9'999.", "Ponte\n10000\n", "ponte.dat\n\n", false},
      {"the last node misnumbered", "ERRORE - Il file di input dei dati non e' corretto.",
       Truss(ok2.c_str(), "4 4 0 0 0", "1 3", "ALL"), "ponte.dat\n\n", false},
      {"an option in mixed case", "Il file ponte.dat non contiene un set di istruzioni valido",
       Truss(ok2.c_str(), ok3.c_str(), "1 3", "Res"), "ponte.dat\n\n", false},
      {"the supports on one vertical", "ERRORE - Cerniera (nodo 1) e appoggio (nodo 3) hanno la stessa coordinata X:",
       Truss(ok2.c_str(), "3 0 5 0 0", "1 3", "ALL"), "ponte.dat\n\n", false},
      {"two joined nodes in one place", "ERRORE - L'asta 1 - 2 ha lunghezza nulla (i nodi 1 e 2 coincidono):",
       Truss("2 0 0 0 -10", ok3.c_str(), "1 3", "ALL"), "ponte.dat\n\n", false},
      {"three nodes in a line", "ERRORE - Le aste 1 - 2 e 1 - 3 hanno la stessa direzione",
       Truss("2 2 0 0 -10", ok3.c_str(), "1 3", "ALL"), "ponte.dat\n\n", false},
      {"a load that is no finite number", "ERRORE - Il valore di PY del nodo 2 non e' un numero finito (Inf o NaN):",
       Truss("2 2 2 0 -inf", ok3.c_str(), "1 3", "ALL"), "ponte.dat\n\n", false},
      {"loads out of scale", ">>> NO - NON E' VERIFICATO L'EQUILIBRIO NODALE.",
       ReadFile(ExamplesDir() / "verifica_negativa.dat"), "ponte.dat\n\n", false},
      {"a decimal comma",
       "Errore di run-time 106 (Invalid input): file \"ponte.dat\", riga 4 (nodo 2, carico PY): numero reale non "
       "valido \"-1,5\"",
       Truss("2 2 2 0 -1,5", ok3.c_str(), "1 3", "ALL"), "ponte.dat\n\n", false},
      {"a folder the run may not write in",
       "Errore di run-time 101 (Write error): creazione della nuova Relazione.csv: permesso negato",
       Truss(ok2.c_str(), ok3.c_str(), "1 3", "ALL"), "ponte.dat\n\n", true},
      {"values beyond the arithmetic",
       "Errore di run-time 205 (Floating point overflow): fase: calcolo delle reazioni vincolari",
       Truss("2 1e4000 1e4000 0 -1e4000", "3 2e4000 0 0 0", "1 3", "ALL"), "ponte.dat\n\n", false},
      {"no name at all", "Errore di run-time 100 (Read error): fine dell'input: nessuna riga da leggere dalla console",
       "", "", false},
  };
}

// Runs a case of the table: its message is a line of the console or of the
// error report.
void ExpectTheMessage(const MessageCase& c, const PipeOptions& options) {
  SCOPED_TRACE(c.label);
  TempDir dir;
  if (!c.data.empty()) WriteFile(dir / "ponte.dat", c.data);
  if (c.unwritableFolder) ::chmod(dir.path.c_str(), 0555);  // may be entered and read, not written
  const RunResult run = RunPiped(dir.path, c.typed, options);
  ::chmod(dir.path.c_str(), 0700);
  EXPECT_TRUE(run.exited) << Describe(run);
  EXPECT_TRUE(HoldsLine(run.out, c.message) || HoldsLine(run.err, c.message))
      << "out: " << Escaped(run.out) << "\nerr: " << Escaped(run.err);
}

// Every message of the guide's table is written by the program for the cause
// the guide gives, and the table leaves none of these out.
TEST(Guide, EveryMessageOfTheTableIsTheProgramsOwn) {
  const std::vector<MessageCase> cases = MessageCases();
  std::set<std::string> messages;
  for (const MessageCase& c : cases) messages.insert(c.message);
  EXPECT_EQ(TableMessages(GuidePage()), messages) << "the guide's table and these cases name other messages";
  for (const MessageCase& c : cases) {
    if (!c.unwritableFolder) ExpectTheMessage(c, {});
  }
}

// The message of a folder the run may not write in, as a user who may not
// (root gives up its privileges for the run).
TEST(Guide, TheMessageOfAFolderThatCannotBeWrittenIsTheProgramsOwn) {
  PipeOptions options;
  if (::geteuid() == 0) {
    std::string whyNot;
    options.program = ProgramRunnableBy(Nobody, Nobody, &whyNot);
    if (options.program.empty()) GTEST_SKIP() << "the program cannot run as an unprivileged user here: " << whyNot;
    options.inChild = AsUnprivilegedUser;
  }
  for (const MessageCase& c : MessageCases()) {
    if (c.unwritableFolder) ExpectTheMessage(c, options);
  }
}

}  // namespace
}  // namespace e2e
