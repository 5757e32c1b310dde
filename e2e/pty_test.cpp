// The run on a terminal: colours, the editing of the typed name, the final
// key wait and the terminal mode, through a pseudo-terminal.

#include <signal.h>

#include <regex>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/trusses.h"

namespace e2e {
namespace {

const std::string PromptText = " Nome file dati input = ";
const std::string FinalPrompt = " Premi INVIO per chiudere il programma.";
// What the terminal shows of the prompt line while the name is typed: the
// prompt in light grey (the terminal's default colour, 39), then the yellow of
// the typed name (93).
const std::string TypingColour = PromptText + "\x1b[93m";

// Waits for the prompt and the name colour, then until the program reads
// keys, and types.
void TypeName(PtySession* session, std::string_view keys) {
  ASSERT_TRUE(PtyWaitFor(session, TypingColour)) << Escaped(session->out);
  ASSERT_TRUE(PtyWaitForRawMode(session)) << "the program does not read keys at the prompt";
  PtySend(session, keys);
}

// The final key wait: the program is still running after the name has been
// entered and the whole dialogue written, until a key comes; an arrow key
// (no character at all) ends it.
void EndWithArrowKey(PtySession* session) {
  ASSERT_TRUE(PtyWaitFor(session, FinalPrompt)) << Escaped(session->out);
  ASSERT_TRUE(PtyWaitForRawMode(session)) << "the program does not wait for a key";
  PtyPause(session, 400);
  ASSERT_TRUE(PtyRunning(session)) << "the run ended before any key was pressed";
  PtySend(session, "\x1b[B", 0);
  ASSERT_TRUE(PtyFinish(session)) << "the run did not end on an arrow key";
}

std::string Screen(const PtySession& session) {
  std::vector<std::string> unknown;
  std::string screen = RenderScreen(session.out, &unknown);
  for (const std::string& u : unknown) ADD_FAILURE() << "unexpected terminal output: " << u;
  // The elapsed time, after its colour mark, as in a transcript.
  static const std::regex elapsed(R"(>>> Tempo di esecuzione  : -?(0|[1-9][0-9]*)\.[0-9]{2} secondi\.\n)");
  return std::regex_replace(screen, elapsed, ">>> Tempo di esecuzione  : <SECONDI> secondi.\n");
}

// A whole run with the option ALL: every text in its colour, the terminal
// mode as it was, and after the last key the default colour and a line end,
// so the shell prompt starts on a clean line in its own colours.
TEST(Terminal, AWholeRunShowsEveryTextInItsColour) {
  TempDir dir;
  WriteFile(dir / "capriata.dat", CapriataData("ALL"));
  PtySession session;
  StartPty(&session, dir.path);

  TypeName(&session, "capriata.dat\r");
  EndWithArrowKey(&session);

  EXPECT_TRUE(PtyExitedWith(session, 0)) << "status " << session.status << "; stderr: " << session.err;
  EXPECT_TRUE(SameMode(session.before, PtyMode(session)));
  EXPECT_TRUE(SameBytes("capriata3_all.screen", Golden("capriata3_all.screen"), Screen(session)));
  const std::string tail = session.out.substr(session.out.rfind(FinalPrompt) + FinalPrompt.size());
  EXPECT_NE(tail.find("\x1b[39m"), std::string::npos) << Escaped(tail);
  EXPECT_EQ(tail.substr(tail.size() - std::min<std::size_t>(tail.size(), 2)), "\r\n") << Escaped(tail);
  EXPECT_TRUE(ReportIs("capriata3_all.csv", dir / "Relazione.csv"));
}

// The palette: the banner light red (91), the heading light blue (94), the
// prompt light grey (the default colour, 39), the typed name yellow (93), the check's verdict
// light green (92), the messages light magenta (95), the elapsed time light
// cyan (96), the default colour (39) at the very end. The option Inp is not
// recognised, so the run goes on as for ALL.
TEST(Terminal, ColourCodesComeInTheOrderOfTheDialogue) {
  TempDir dir;
  WriteFile(dir / "capriata.dat", CapriataData("Inp"));
  PtySession session;
  StartPty(&session, dir.path);

  TypeName(&session, "\r");
  TypeName(&session, "manca.dat\r");
  TypeName(&session, "capriata.dat\r");
  EndWithArrowKey(&session);

  std::vector<int> codes = SgrCodes(session.out);
  // Repeated settings of one colour are no change that can be seen.
  std::vector<int> changes;
  for (int code : codes)
    if (changes.empty() || changes.back() != code) changes.push_back(code);
  const std::vector<int> expected = {91, 94, 39, 93, 39, 95, 39, 93, 39, 95, 39, 93, 39,
                                     92, 39, 95, 93, 95, 39, 92, 96, 94, 39, 92, 39};
  // The colour may be set just before the text that needs it, so a change
  // with no text after it (a grey between two magentas) may be left out.
  std::vector<int> seen;
  std::size_t e = 0;
  for (int code : changes) {
    while (e < expected.size() && expected[e] != code) ++e;
    if (e == expected.size()) break;
    seen.push_back(code);
    ++e;
  }
  EXPECT_EQ(seen.size(), changes.size()) << "colour changes out of order: " << ::testing::PrintToString(changes);
  EXPECT_EQ(changes.back(), 39);
  std::string screen = Screen(session);
  EXPECT_NE(screen.find(" {95}Scrivere il nome del file di input corretto (NOME.ESTENSIONE).\n"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find(" {95}Il file indicato non esiste, controllare e riprovare.\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" {95}Il file {93}capriata.dat {95}non contiene un set di istruzioni valido\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find(" {96}>>> Tempo di esecuzione  : <SECONDI> secondi.\n"), std::string::npos) << screen;
}

// Editing the name: Backspace on an empty line leaves the prompt alone, a
// Backspace after a character erases it on screen and from the name, keys
// that give no character (arrows, a function key, Page Down, Delete at the
// end) add nothing.
TEST(Terminal, BackspaceAndKeysWithoutACharacterEditTheName) {
  TempDir dir;
  WriteFile(dir / "capriata.dat", CapriataData("RES"));
  PtySession session;
  StartPty(&session, dir.path);

  TypeName(&session, "\x7f");
  PtySend(&session, "capx");
  PtySend(&session, "\x7f");
  PtySend(&session, "ria\x1b[A");
  PtySend(&session, "ta\x1bOP");
  PtySend(&session, ".d\x1b[6~");
  PtySend(&session, "at\x1b[3~");
  PtySend(&session, "\r");
  EndWithArrowKey(&session);

  EXPECT_TRUE(PtyExitedWith(session, 0)) << "status " << session.status << "; stderr: " << session.err;
  EXPECT_TRUE(SameMode(session.before, PtyMode(session)));
  std::string screen = Screen(session);
  EXPECT_NE(screen.find("\n {39}Nome file dati input = {93}capriata.dat\n\n {92}OK - "), std::string::npos) << screen;
  EXPECT_TRUE(ReportIs("capriata3_res.csv", dir / "Relazione.csv"));
}

// Ctrl-C while the name is typed ends the run as an interrupt: the terminal
// gets its mode back and the default colour, and no report is made.
TEST(Terminal, CtrlCAtThePromptRestoresTheTerminal) {
  TempDir dir;
  WriteFile(dir / "capriata.dat", CapriataData("ALL"));
  PtySession session;
  StartPty(&session, dir.path);

  TypeName(&session, "capr");
  const std::size_t before = session.out.size();
  PtySend(&session, "\x03", 0);
  ASSERT_TRUE(PtyFinish(&session)) << "Ctrl-C did not end the run";

  EXPECT_TRUE(PtyKilledBy(session, SIGINT)) << "status " << session.status << "; stderr: " << session.err;
  EXPECT_TRUE(SameMode(session.before, PtyMode(session)));
  EXPECT_NE(session.out.find("\x1b[39m", before), std::string::npos) << Escaped(session.out.substr(before));
  EXPECT_FALSE(fs::exists(dir / "Relazione.csv"));
}

// The key wait after bad data ends on a key too, with the terminal restored.
TEST(Terminal, TheKeyWaitAfterBadDataEndsOnAKey) {
  TempDir dir;
  WriteFile(dir / "errato.dat", "T\n3\n2 0 0 0 0\n2 2 2 0 -10\n3 4 0 0 0\n1 3\nALL\n");
  PtySession session;
  StartPty(&session, dir.path);

  TypeName(&session, "errato.dat\r");
  ASSERT_TRUE(PtyWaitFor(&session, FinalPrompt)) << Escaped(session.out);
  ASSERT_TRUE(PtyWaitForRawMode(&session));
  PtyPause(&session, 400);
  ASSERT_TRUE(PtyRunning(&session));
  PtySend(&session, "z", 0);
  ASSERT_TRUE(PtyFinish(&session));

  EXPECT_TRUE(PtyExitedWith(session, 0)) << "status " << session.status;
  EXPECT_TRUE(SameMode(session.before, PtyMode(session)));
  std::string screen = Screen(session);
  EXPECT_NE(screen.find(" {95}ERRORE - Il file di input dei dati non e' corretto.\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("z"), std::string::npos) << "the key is not shown";
  EXPECT_FALSE(fs::exists(dir / "Relazione.csv"));
}

// A negative verdict: its two lines in light red (91), then light grey
// again (the default colour, 39) before the elapsed time's light cyan (96).
TEST(Terminal, ANegativeVerdictIsLightRed) {
  TempDir dir;
  WriteFile(dir / "fuori_scala.dat", ReadFile(ExamplesDir() / "verifica_negativa.dat"));
  PtySession session;
  StartPty(&session, dir.path);

  TypeName(&session, "fuori_scala.dat\r");
  EndWithArrowKey(&session);

  EXPECT_TRUE(PtyExitedWith(session, 0)) << "status " << session.status << "; stderr: " << session.err;
  std::string screen = Screen(session);
  EXPECT_NE(screen.find("risultati).\n\n Somma forze nei nodi =     0.002\n"
                        " {91}>>> NO - NON E' VERIFICATO L'EQUILIBRIO NODALE.\n"
                        "     Controllare il file di input e riavviare il calcolo.\n"
                        "\n"
                        " {96}>>> Tempo di esecuzione  : <SECONDI> secondi.\n"),
            std::string::npos)
      << screen;
  const std::string raw = session.out;
  const std::size_t red = raw.find("Controllare il file di input e riavviare il calcolo.");
  ASSERT_NE(red, std::string::npos);
  const std::size_t grey = raw.find("\x1b[39m", red), cyan = raw.find("\x1b[96m", red);
  EXPECT_LT(grey, cyan) << "no light grey between the verdict and the elapsed time: " << Escaped(raw.substr(red));
}

}  // namespace
}  // namespace e2e
