// The run on a terminal: colours, the editing of the typed name, the final
// key wait and the terminal mode, through a pseudo-terminal.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/trusses.h"

namespace e2e {
namespace {

// What the terminal shows of the prompt line while the name is typed: the
// prompt in light grey (the terminal's default colour, 39), then the yellow of
// the typed name (93).
const std::string TypingColour = Prompt + "\x1b[93m";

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
  EXPECT_TRUE(GoldenIs("capriata3_all.screen", Screen(session)));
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

// A Tab is a character of the name, typed as piped: with "tab<Tab>name.dat"
// and "tabname.dat" both present, the typed name opens the first. The Tab is
// shown as spaces up to the next multiple of 8 columns from the line start
// (the prompt is 24 wide, so "tab" ends at 27 and the Tab at 32), and a
// Backspace takes them all back. The other control keys, the suspend and the
// quit key with SIGTSTP and SIGQUIT ignored at start included, add nothing.
TEST(Terminal, ATypedTabIsPartOfTheNameAsAPipedOne) {
  TempDir dir;
  WriteFile(dir / "tab\tname.dat", CapriataData("INP"));
  WriteFile(dir / "tabname.dat", CapriataData("RES"));
  PtySession session;
  struct sigaction ignore {
  }, keptStop{}, keptQuit{};
  ignore.sa_handler = SIG_IGN;
  // As a shell without job control starts a job in the background.
  ::sigaction(SIGTSTP, &ignore, &keptStop);
  ::sigaction(SIGQUIT, &ignore, &keptQuit);
  StartPty(&session, dir.path);
  ::sigaction(SIGTSTP, &keptStop, nullptr);
  ::sigaction(SIGQUIT, &keptQuit, nullptr);

  TypeName(&session, "tab\t\x7f\t\x01\x1a\x1c");
  PtySend(&session, "name.dat\r");
  EndWithArrowKey(&session);

  EXPECT_TRUE(PtyExitedWith(session, 0)) << "status " << session.status << "; stderr: " << session.err;
  std::string screen = Screen(session);
  EXPECT_NE(screen.find("\n {39}Nome file dati input = {93}tab     name.dat\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Opzione INP attiva"), std::string::npos) << screen;
  EXPECT_TRUE(ReportIs("capriata3_inp.csv", dir / "Relazione.csv"));

  TempDir piped;
  WriteFile(piped / "tab\tname.dat", CapriataData("INP"));
  WriteFile(piped / "tabname.dat", CapriataData("RES"));
  RunResult run = RunPiped(piped.path, "tab\tname.dat\n\n");
  EXPECT_TRUE(ExitedWith(run, 0)) << Describe(run);
  EXPECT_TRUE(ReportIs("capriata3_inp.csv", piped / "Relazione.csv"));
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
  EXPECT_TRUE(NoNewReport(dir.path, {"capriata.dat"}));
}

// The terminal's quit key (Ctrl-\) while the name is typed ends the run as
// SIGQUIT from the terminal does: by the signal, with the terminal's mode and
// default colour back and the old report left. At the final key wait it is a
// key like any other: the run ends in order and the new report stands.
TEST(Terminal, TheQuitKeyEndsTheRunAtThePromptAndIsAKeyAtTheFinalWait) {
  {
    TempDir dir;
    WriteFile(dir / "capriata.dat", CapriataData("ALL"));
    WriteFile(dir / "Relazione.csv", OldReport);
    PtySession session;
    StartPty(&session, dir.path);
    TypeName(&session, "capr");
    ASSERT_TRUE(PtyWaitFor(&session, TypingColour + "capr")) << Escaped(session.out);
    const std::size_t before = session.out.size();
    PtySend(&session, "\x1c", 0);
    ASSERT_TRUE(PtyFinish(&session)) << "the quit key did not end the run";
    EXPECT_TRUE(PtyKilledBy(session, SIGQUIT)) << "status " << session.status << "; stderr: " << session.err;
    EXPECT_EQ(session.err, "");
    EXPECT_TRUE(SameMode(session.before, PtyMode(session)));
    EXPECT_NE(session.out.find("\x1b[39m", before), std::string::npos) << Escaped(session.out.substr(before));
    EXPECT_TRUE(NoNewReport(dir.path, {"capriata.dat", "Relazione.csv"}));
  }
  {
    TempDir dir;
    WriteFile(dir / "capriata.dat", CapriataData("ALL"));
    PtySession session;
    StartPty(&session, dir.path);
    TypeName(&session, "capriata.dat\r");
    ASSERT_TRUE(PtyWaitFor(&session, FinalPrompt)) << Escaped(session.out);
    ASSERT_TRUE(PtyWaitForRawMode(&session)) << "the program does not wait for a key";
    PtySend(&session, "\x1c", 0);
    ASSERT_TRUE(PtyFinish(&session)) << "the quit key did not end the key wait";
    EXPECT_TRUE(PtyExitedWith(session, 0)) << "status " << session.status << "; stderr: " << session.err;
    EXPECT_TRUE(SameMode(session.before, PtyMode(session)));
    EXPECT_TRUE(ReportIs("capriata3_all.csv", dir / "Relazione.csv"));
  }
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
  EXPECT_EQ(screen.find('z'), std::string::npos) << "the key is not shown";
  EXPECT_TRUE(NoNewReport(dir.path, {"errato.dat"}));
}

// The key wait after bad data has no report behind it: a signal there still
// ends the run by the signal (only a complete report makes it an orderly end).
TEST(Terminal, ASignalAtTheKeyWaitAfterBadDataEndsTheRunByIt) {
  TempDir dir;
  WriteFile(dir / "errato.dat", "T\n3\n2 0 0 0 0\n2 2 2 0 -10\n3 4 0 0 0\n1 3\nALL\n");
  PtySession session;
  StartPty(&session, dir.path);

  TypeName(&session, "errato.dat\r");
  ASSERT_TRUE(PtyWaitFor(&session, FinalPrompt)) << Escaped(session.out);
  ASSERT_TRUE(PtyWaitForRawMode(&session));
  ::kill(session.pid, SIGTERM);
  ASSERT_TRUE(PtyFinish(&session));

  EXPECT_TRUE(PtyKilledBy(session, SIGTERM)) << "status " << session.status;
  EXPECT_TRUE(SameMode(session.before, PtyMode(session)));
  EXPECT_TRUE(NoNewReport(dir.path, {"errato.dat"}));
}

// Every closing key wait takes a terminal that is gone as an orderly end:
// after bad data and after a refused node count too, a hang-up signal or a
// closed terminal ends the run with status 0, nothing on standard error and
// no report.
TEST(Terminal, AHangUpAtEveryClosingKeyWaitIsAnOrderlyEnd) {
  const struct {
    const char* name;
    const char* data;
  } waits[] = {
      {"bad data", "T\n3\n2 0 0 0 0\n2 2 2 0 -10\n3 4 0 0 0\n1 3\nALL\n"},
      {"refused node count", "T\n10000\n"},
  };
  for (const auto& wait : waits) {
    for (bool closed : {false, true}) {
      SCOPED_TRACE(std::string(wait.name) + (closed ? ", terminal closed" : ", SIGHUP"));
      TempDir dir;
      WriteFile(dir / "dati.dat", wait.data);
      PtySession session;
      StartPty(&session, dir.path);
      TypeName(&session, "dati.dat\r");
      ASSERT_TRUE(PtyWaitFor(&session, FinalPrompt)) << Escaped(session.out);
      ASSERT_TRUE(PtyWaitForRawMode(&session));
      if (closed) {
        ::close(session.master);
        session.master = -1;
      } else {
        ::kill(session.pid, SIGHUP);
      }
      ASSERT_TRUE(PtyFinish(&session));
      EXPECT_TRUE(PtyExitedWith(session, 0)) << "status " << session.status;
      EXPECT_EQ(session.err, "");
      if (!closed) {
        EXPECT_TRUE(SameMode(session.before, PtyMode(session)));
      }
      EXPECT_TRUE(NoNewReport(dir.path, {"dati.dat"}));
    }
  }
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

// Signals whose default action ends the process, sent while the name is
// typed: each ends the run by itself after the terminal got its mode and the
// default colour back, and no report is made.
TEST(Terminal, AFatalSignalAtThePromptRestoresTheTerminal) {
  for (int signalNumber : {SIGUSR1, SIGALRM, SIGTERM, SIGPWR}) {
    TempDir dir;
    PtySession session;
    StartPty(&session, dir.path);
    TypeName(&session, "capr");
    const std::size_t before = session.out.size();
    ::kill(session.pid, signalNumber);
    ASSERT_TRUE(PtyFinish(&session)) << strsignal(signalNumber);

    EXPECT_TRUE(PtyKilledBy(session, signalNumber)) << strsignal(signalNumber) << ": status " << session.status;
    EXPECT_EQ(session.err, "") << strsignal(signalNumber);
    EXPECT_TRUE(SameMode(session.before, PtyMode(session))) << strsignal(signalNumber);
    EXPECT_EQ(session.out.substr(before), "\x1b[39m\r\r\n") << strsignal(signalNumber);
    EXPECT_TRUE(NoNewReport(dir.path, {})) << strsignal(signalNumber);
  }
}

// The terminal hangs up (its other side closes) at the prompt, with a name
// half typed, or at the final key wait, the program leading its own session.
// Where a hang-up test lets the terminal go: at the final key wait (the name
// entered and the whole dialogue shown) or at the prompt (the name half typed).
void TypeNameUpTo(PtySession* session, bool atKeyWait, const char* name) {
  if (atKeyWait) {
    TypeName(session, "capriata.dat\r");
    ASSERT_TRUE(PtyWaitFor(session, FinalPrompt)) << name << ": " << Escaped(session->out);
    ASSERT_TRUE(PtyWaitForRawMode(session)) << name;
  } else {
    TypeName(session, "capriata.dat");
  }
}

// The terminal gone at the prompt: a read fault.
const std::string HangUpAtThePromptFault =
    "Errore di run-time 100 (Read error): lettura dalla console non riuscita (terminale non disponibile)\r\n";

// At the prompt the end of the terminal is neither an Enter nor a key: with
// SIGHUP ignored, as under nohup, a read fault; with SIGHUP at its default the
// hang-up signal ends the run by the signal. At the final key wait, where the
// report stands complete, either is an orderly end with status 0 and nothing
// on standard error. (Once the terminal is gone its mode can no longer be
// read back.)
TEST(Terminal, AHangUpIsNeitherAnEnterNorAKey) {
  struct Case {
    const char* name;
    bool atKeyWait;
    bool hangUpIgnored;
  };
  const Case cases[] = {
      {"prompt, SIGHUP ignored", false, true},
      {"key wait, SIGHUP ignored", true, true},
      {"prompt, SIGHUP", false, false},
      {"key wait, SIGHUP", true, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir / "capriata.dat", CapriataData("ALL"));
    PtySession session;
    // The program inherits the disposition through fork and exec.
    struct sigaction ignore {
    }, kept{};
    ignore.sa_handler = SIG_IGN;
    if (c.hangUpIgnored) ::sigaction(SIGHUP, &ignore, &kept);
    StartPty(&session, dir.path);
    if (c.hangUpIgnored) ::sigaction(SIGHUP, &kept, nullptr);

    TypeNameUpTo(&session, c.atKeyWait, c.name);
    if (::testing::Test::HasFatalFailure()) return;
    ::close(session.master);
    session.master = -1;
    ASSERT_TRUE(PtyFinish(&session)) << c.name << ": the run did not end when the terminal went away";

    if (c.atKeyWait) {
      EXPECT_TRUE(PtyExitedWith(session, 0)) << c.name << ": status " << session.status;
      EXPECT_EQ(session.err, "") << c.name;
    } else if (c.hangUpIgnored) {
      EXPECT_TRUE(PtyExitedWith(session, 217)) << c.name << ": status " << session.status;
      EXPECT_EQ(session.err, HangUpAtThePromptFault) << c.name;
    } else {
      EXPECT_TRUE(PtyKilledBy(session, SIGHUP)) << c.name << ": status " << session.status;
      EXPECT_EQ(session.err, "") << c.name;
    }
    if (c.atKeyWait) {
      EXPECT_TRUE(ReportIs("capriata3_all.csv", dir / "Relazione.csv")) << c.name;
    } else {
      EXPECT_TRUE(NoNewReport(dir.path, {"capriata.dat"})) << c.name;
    }
  }
}

// Job control --------------------------------------------------------------

// A small job-control shell as the session leader of the terminal: it runs
// the program in a process group of its own, in the foreground; when the
// program stops it takes the terminal back and sets its own mode (the one
// found at start), as a shell does, and reports 'S'; on the command 'f' (fg) it
// gives the terminal to the program again and continues it; on 'b' (bg) it
// continues it in the background. At the program's end it reports 'E' and the
// wait status, and ends.
struct JobShell {
  PtySession session;  // session.pid is the shell's
  pid_t program = -1;
  int events = -1;    // from the shell
  int commands = -1;  // to the shell
  JobShell() = default;
  ~JobShell() {
    if (program > 0) ::kill(program, SIGKILL);
    if (events >= 0) ::close(events);
    if (commands >= 0) ::close(commands);
  }
  JobShell(const JobShell&) = delete;
  JobShell& operator=(const JobShell&) = delete;
};

// The shell, on the terminal (standard input and output) as its session
// leader; the program inherits the terminal and standard error from it. The
// shell outlives a hang-up of the terminal, and on the command 'h' sends its
// job SIGHUP, as an interactive shell does when its terminal hangs up. The
// job is the program, or the given command (a path, then its arguments). A
// shell that keeps no mode of its own leaves the terminal as the job left it
// at its stop.
[[noreturn]] void RunShell(int eventWrite, int commandRead, const fs::path& dir,
                           const std::vector<std::string>& jobCommand = {}, bool setsItsMode = true) {
  const int slave = STDIN_FILENO;
  // A shell is not stopped by the terminal it hands around.
  ::signal(SIGTTOU, SIG_IGN);
  ::signal(SIGTTIN, SIG_IGN);
  ::signal(SIGTSTP, SIG_IGN);
  ::signal(SIGHUP, SIG_IGN);
  termios shellMode{};
  ::tcgetattr(slave, &shellMode);
  const std::string program = BuiltProgramPath().string();
  std::vector<std::string> job = jobCommand;
  if (job.empty()) job.push_back(program);
  std::vector<char*> argv;
  for (std::string& word : job) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    ::tcsetpgrp(slave, ::getpid());
    ::signal(SIGTTOU, SIG_DFL);
    ::signal(SIGTTIN, SIG_DFL);
    ::signal(SIGTSTP, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    if (::chdir(dir.c_str()) != 0) _exit(126);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  ::setpgid(child, child);
  ::tcsetpgrp(slave, child);
  char started[1 + sizeof(pid_t)] = {'P'};
  std::memcpy(started + 1, &child, sizeof child);
  if (::write(eventWrite, started, sizeof started) < 0) _exit(3);
  for (;;) {
    int status = 0;
    if (::waitpid(child, &status, WUNTRACED | WNOHANG) == child) {
      if (WIFSTOPPED(status)) {
        ::tcsetpgrp(slave, ::getpgrp());
        if (setsItsMode) ::tcsetattr(slave, TCSANOW, &shellMode);
        if (::write(eventWrite, "S", 1) < 0) _exit(3);
      } else {
        char ended[1 + sizeof status] = {'E'};
        std::memcpy(ended + 1, &status, sizeof status);
        if (::write(eventWrite, ended, sizeof ended) < 0) _exit(3);
        _exit(0);
      }
    }
    pollfd watch{commandRead, POLLIN, 0};
    if (::poll(&watch, 1, 5) > 0) {
      char command = 0;
      if (::read(commandRead, &command, 1) != 1) {
        ::kill(child, SIGKILL);
        _exit(4);
      }
      if (command == 'f') {
        ::tcsetpgrp(slave, child);
        ::kill(-child, SIGCONT);
      }
      if (command == 'h') ::kill(-child, SIGHUP);
      if (command == 'b') ::kill(-child, SIGCONT);  // bg: continued, the terminal kept
    }
  }
}

void StartJobShell(JobShell* shell, const fs::path& dir, const std::vector<std::string>& command = {},
                   bool setsItsMode = true) {
  PtySession* session = &shell->session;
  ::signal(SIGPIPE, SIG_IGN);
  ASSERT_TRUE(pty::Open(session, 25, 80));
  ::tcgetattr(session->slave, &session->before);
  int events[2], commands[2];
  ASSERT_EQ(::pipe2(events, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(commands, O_CLOEXEC), 0);
  const bool spawned = pty::Spawn(session, [&] { RunShell(events[1], commands[0], dir, command, setsItsMode); });
  ::close(events[1]);
  ::close(commands[0]);
  shell->events = events[0];
  shell->commands = commands[1];
  ASSERT_TRUE(spawned);
  char started[1 + sizeof(pid_t)];
  ASSERT_EQ(::read(shell->events, started, sizeof started), static_cast<ssize_t>(sizeof started));
  ASSERT_EQ(started[0], 'P');
  std::memcpy(&shell->program, started + 1, sizeof(pid_t));
}

// The shell's next report ('S' or 'E', with the wait status for 'E'), while
// the terminal's output is collected; 0 at the timeout.
char NextEvent(JobShell* shell, int* status = nullptr, int timeoutMs = 20000) {
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    pollfd watch{shell->events, POLLIN, 0};
    if (::poll(&watch, 1, 0) > 0) {
      char event = 0;
      if (::read(shell->events, &event, 1) != 1) return 0;
      if (event == 'E') {
        int ended = 0;
        if (::read(shell->events, &ended, sizeof ended) != static_cast<ssize_t>(sizeof ended)) return 0;
        if (status != nullptr) *status = ended;
        shell->program = -1;
      }
      return event;
    }
    PtyPause(&shell->session, 10);
  }
  return 0;
}

// What the run shows after fg at the prompt with "capr" typed: the prompt
// line drawn again in place, the prompt light grey and the name yellow.
const std::string RedrawnName = "\r\x1b[J\x1b[39m" + Prompt + "\x1b[93mcapr";

// Stops the program (with a signal, or with the terminal's suspend key when
// stopSignal is 0), checks that the shell has the terminal in its own mode,
// and brings the program back with fg, until it reads keys again and shows
// what it draws again (redrawn, empty at the final key wait).
void StopAndBringBack(JobShell* shell, int stopSignal, const std::string& redrawn) {
  if (stopSignal == 0) {
    PtySend(&shell->session, "\x1a", 0);
  } else {
    ASSERT_EQ(::kill(shell->program, stopSignal), 0);
  }
  ASSERT_EQ(NextEvent(shell), 'S') << "the run did not stop";
  EXPECT_TRUE(SameMode(shell->session.before, PtyMode(shell->session)));
  if (stopSignal != SIGSTOP) {
    // The run handed the terminal back in its default colour: its last bytes
    // before the stop, which the terminal may deliver a little after the
    // shell has told of the stop.
    const std::string& out = shell->session.out;
    const auto endsHandedBack = [&out] { return out.size() >= 5 && out.compare(out.size() - 5, 5, "\x1b[39m") == 0; };
    for (int i = 0; i < 2000 && !endsHandedBack(); ++i) PtyPause(&shell->session, 10);
    EXPECT_TRUE(endsHandedBack()) << Escaped(out);
  }
  const std::size_t before = shell->session.out.size();
  ASSERT_EQ(::write(shell->commands, "f", 1), 1);
  ASSERT_TRUE(PtyWaitForRawMode(&shell->session)) << "the reading mode was not set again after fg";
  if (!redrawn.empty()) {
    ASSERT_TRUE(PtyWaitFor(&shell->session, redrawn)) << Escaped(shell->session.out.substr(before));
  }
}

// A key at the final key wait (key, sent as it is) ends the run: the shell
// tells of its end, and its status is 0.
void EndByAKeyAtTheFinalWait(JobShell* shell, const char* key) {
  PtySend(&shell->session, key, 0);
  int status = 0;
  ASSERT_EQ(NextEvent(shell, &status), 'E') << "a key did not end the key wait";
  ASSERT_TRUE(PtyFinish(&shell->session));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// The program's end after its terminal hung up, told by the shell (the
// terminal itself is gone): 'E' and the wait status, or 0 at the timeout.
char EventAfterHangUp(JobShell* shell, int* status) {
  pollfd watch{shell->events, POLLIN, 0};
  if (::poll(&watch, 1, 60000) != 1) return 0;
  char event = 0;
  if (::read(shell->events, &event, 1) != 1) return 0;
  if (event == 'E' && ::read(shell->events, status, sizeof *status) != static_cast<ssize_t>(sizeof *status)) return 0;
  if (event == 'E') shell->program = -1;
  return event;
}

// The terminal hangs up with the program started from an interactive shell,
// the session leader: the program reads the end of the terminal (EIO) before
// any SIGHUP, and the shell may send its job SIGHUP afterwards. At the final
// key wait either is an orderly end, status 0, nothing on standard error, the
// report complete; at the prompt the end of the terminal alone is a read
// fault.
TEST(JobControl, AHangUpUnderAShellEndsTheFinalKeyWaitInOrder) {
  struct Case {
    const char* name;
    bool atKeyWait;
    bool shellSendsHangUp;
  };
  const Case cases[] = {
      {"key wait", true, false},
      {"key wait, SIGHUP from the shell", true, true},
      {"prompt", false, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir / "capriata.dat", CapriataData("ALL"));
    JobShell shell;
    StartJobShell(&shell, dir.path);
    TypeNameUpTo(&shell.session, c.atKeyWait, c.name);
    if (::testing::Test::HasFatalFailure()) return;
    ::close(shell.session.master);
    shell.session.master = -1;
    if (c.shellSendsHangUp) {
      ASSERT_EQ(::write(shell.commands, "h", 1), 1);
    }
    int status = 0;
    ASSERT_EQ(EventAfterHangUp(&shell, &status), 'E') << c.name << ": the run did not end";
    ASSERT_TRUE(PtyFinish(&shell.session)) << c.name;

    if (c.atKeyWait) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": status " << status;
      EXPECT_EQ(shell.session.err, "") << c.name;
      EXPECT_TRUE(ReportIs("capriata3_all.csv", dir / "Relazione.csv")) << c.name;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 217) << c.name << ": status " << status;
      EXPECT_EQ(shell.session.err, HangUpAtThePromptFault) << c.name;
      EXPECT_TRUE(NoNewReport(dir.path, {"capriata.dat"})) << c.name;
    }
  }
}

// A stop (SIGTSTP, as a shell's Ctrl-Z sends it; SIGSTOP, which cannot be
// caught; or the terminal's suspend key typed at the prompt, read in raw
// mode) while the name is typed and again at the final key wait, each time
// followed by fg: the run reads keys again in its own mode, so the name is
// shown once (the terminal does not echo it as well), the prompt and the name
// are drawn again in place, and one letter ends the key wait. The screen is
// the one of a run without stops.
TEST(JobControl, AfterAStopAndFgTheRunReadsKeysAgain) {
  for (int stopSignal : {SIGTSTP, SIGSTOP, 0}) {
    SCOPED_TRACE(stopSignal == 0 ? "the suspend key" : strsignal(stopSignal));
    TempDir dir;
    WriteFile(dir / "capriata.dat", CapriataData("ALL"));
    JobShell shell;
    StartJobShell(&shell, dir.path);

    TypeName(&shell.session, "capr");
    // The stop comes once the name's start is on screen: sent earlier, it could
    // find the keys still unread, and there would be no name to draw again.
    ASSERT_TRUE(PtyWaitFor(&shell.session, "capr")) << Escaped(shell.session.out);
    StopAndBringBack(&shell, stopSignal, RedrawnName);
    PtySend(&shell.session, "iata.dat\r");
    ASSERT_TRUE(PtyWaitFor(&shell.session, FinalPrompt)) << Escaped(shell.session.out);
    ASSERT_TRUE(PtyWaitForRawMode(&shell.session));
    // At the final key the suspend key is a key like any other.
    if (stopSignal != 0) StopAndBringBack(&shell, stopSignal, "");
    ASSERT_NO_FATAL_FAILURE(EndByAKeyAtTheFinalWait(&shell, stopSignal == 0 ? "\x1a" : "z"));

    EXPECT_EQ(shell.session.err, "");
    EXPECT_TRUE(SameMode(shell.session.before, PtyMode(shell.session)));
    EXPECT_TRUE(GoldenIs("capriata3_all.screen", Screen(shell.session)));
    EXPECT_TRUE(ReportIs("capriata3_all.csv", dir / "Relazione.csv"));
  }
}

// The suspend key, then bg: the run goes on in the background, where the
// terminal is not its own, so it draws nothing there; as it takes the
// terminal's mode again to read, the terminal stops it (SIGTTOU). After fg
// the prompt and the name are drawn again in place, and the run ends as one
// without stops.
TEST(JobControl, AfterTheSuspendKeyAndBgTheRunDrawsNothingUntilFg) {
  TempDir dir;
  WriteFile(dir / "capriata.dat", CapriataData("ALL"));
  JobShell shell;
  StartJobShell(&shell, dir.path);
  TypeName(&shell.session, "capr");
  ASSERT_TRUE(PtyWaitFor(&shell.session, TypingColour + "capr")) << Escaped(shell.session.out);
  const std::size_t from = shell.session.out.size();
  PtySend(&shell.session, "\x1a", 0);
  ASSERT_EQ(NextEvent(&shell), 'S') << "the run did not stop";
  ASSERT_EQ(::write(shell.commands, "b", 1), 1);
  ASSERT_EQ(NextEvent(&shell), 'S') << "the run in the background was not stopped by the terminal";
  ASSERT_EQ(::write(shell.commands, "f", 1), 1);
  ASSERT_TRUE(PtyWaitForRawMode(&shell.session)) << "the reading mode was not set again after fg";
  ASSERT_TRUE(PtyWaitFor(&shell.session, RedrawnName)) << Escaped(shell.session.out.substr(from));
  // The default colour as the run stopped, then, after fg only, the colour in
  // force and the prompt line drawn again: nothing from the background.
  EXPECT_EQ(Escaped(shell.session.out.substr(from)), Escaped("\x1b[39m\x1b[93m" + RedrawnName));
  PtySend(&shell.session, "iata.dat\r");
  ASSERT_TRUE(PtyWaitFor(&shell.session, FinalPrompt)) << Escaped(shell.session.out);
  ASSERT_TRUE(PtyWaitForRawMode(&shell.session));
  ASSERT_NO_FATAL_FAILURE(EndByAKeyAtTheFinalWait(&shell, "z"));
  EXPECT_TRUE(SameMode(shell.session.before, PtyMode(shell.session)));
  EXPECT_TRUE(GoldenIs("capriata3_all.screen", Screen(shell.session)));
  EXPECT_TRUE(ReportIs("capriata3_all.csv", dir / "Relazione.csv"));
}

// A stopped run sent SIGTERM, and continued in the background as a shell's
// kill does: it ends by SIGTERM at once, without stopping again, and leaves
// the terminal to the shell in the shell's mode.
TEST(JobControl, AStoppedRunSentSigtermInTheBackgroundEnds) {
  for (int stopSignal : {SIGTSTP, SIGSTOP}) {
    TempDir dir;
    JobShell shell;
    StartJobShell(&shell, dir.path);

    TypeName(&shell.session, "capr");
    ASSERT_TRUE(PtyWaitFor(&shell.session, "capr")) << Escaped(shell.session.out);
    ASSERT_EQ(::kill(shell.program, stopSignal), 0);
    ASSERT_EQ(NextEvent(&shell), 'S') << strsignal(stopSignal);
    const std::size_t before = shell.session.out.size();
    ::kill(shell.program, SIGTERM);
    ::kill(shell.program, SIGCONT);
    int status = 0;
    const char event = NextEvent(&shell, &status);
    ASSERT_EQ(event, 'E') << strsignal(stopSignal) << ": the run stopped again instead of ending";
    ASSERT_TRUE(PtyFinish(&shell.session));

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << strsignal(stopSignal) << ": status " << status;
    EXPECT_TRUE(SameMode(shell.session.before, PtyMode(shell.session))) << strsignal(stopSignal);
    EXPECT_EQ(shell.session.out.substr(before), "") << strsignal(stopSignal);
    EXPECT_TRUE(NoNewReport(dir.path, {})) << strsignal(stopSignal);
  }
}

// Backspace over a name that wrapped past the terminal's width (80), at the
// first prompt and again at the next one, after the echo of the first name
// and the message: the erase of the last column is told by the column the
// cursor stood at when the prompt and its colour codes were written (24), so
// the echo is exact. A name that ends in the last column is erased there in
// place; one that went on to the next row goes back up to it.
TEST(Terminal, BackspaceOverANameThatWrappedErasesEachColumnInPlace) {
  TempDir dir;
  WriteFile(dir / "capriata.dat", CapriataData("RES"));
  PtySession session;
  StartPty(&session, dir.path);
  auto BackspaceEcho = [](int count) {
    std::string echo;
    for (int i = 0; i < count; ++i) echo += "\b \b";
    return echo;
  };
  const std::string lastColumn = "\x1b[80G \x1b[80G";
  // 57 characters from column 24 end on the next row; 56 end in the last column.
  const std::string first = std::string(57, 'y') + "\b \b\x1b[A" + lastColumn + BackspaceEcho(55) + "manca.dat\r";
  const std::string second = std::string(56, 'x') + lastColumn + BackspaceEcho(55) + "capriata.dat\r";

  TypeName(&session, std::string(57, 'y') + std::string(57, '\x7f') + "manca.dat\r");
  ASSERT_TRUE(PtyWaitFor(&session, "riprovare.")) << Escaped(session.out);
  ASSERT_TRUE(PtyWaitForRawMode(&session)) << "the program does not read keys at the second prompt";
  PtySend(&session, std::string(56, 'x') + std::string(56, '\x7f') + "capriata.dat\r", 0);
  EndWithArrowKey(&session);

  EXPECT_TRUE(PtyExitedWith(session, 0)) << "status " << session.status << "; stderr: " << session.err;
  const std::size_t firstAt = session.out.find(TypingColour);
  ASSERT_NE(firstAt, std::string::npos);
  const std::size_t secondAt = session.out.find(TypingColour, firstAt + 1);
  ASSERT_NE(secondAt, std::string::npos) << Escaped(session.out);
  EXPECT_EQ(Escaped(session.out.substr(firstAt + TypingColour.size(), first.size())), Escaped(first));
  EXPECT_EQ(Escaped(session.out.substr(secondAt + TypingColour.size(), second.size())), Escaped(second));
  EXPECT_TRUE(ReportIs("capriata3_res.csv", dir / "Relazione.csv"));
}

// Keys typed on the terminal with standard output redirected to a file: the
// echo goes where the output goes, without colour codes, and a Backspace
// there is the plain one, even over a name longer than the terminal on
// standard input is wide (the width is that of the output, which has none).
TEST(Terminal, BackspaceWithStandardOutputRedirectedIsThePlainOne) {
  TempDir dir;
  WriteFile(dir / "capriata.dat", CapriataData("RES"));
  PtySession session;
  StartPtyCommand(&session, dir.path, {"/bin/sh", "-c", "exec \"$0\" >uscita.txt", BuiltProgramPath().string()});
  const fs::path output = dir / "uscita.txt";
  // Waits (bounded) until the output file holds the text.
  auto OutputHolds = [&](std::string_view text) {
    for (int i = 0; i < 1000; ++i) {
      if (fs::exists(output) && ReadFile(output).find(text) != std::string::npos) return true;
      if (!PtyRunning(&session)) return false;
      PtyPause(&session, 20);
    }
    return false;
  };
  ASSERT_TRUE(OutputHolds(Prompt));
  ASSERT_TRUE(PtyWaitForRawMode(&session)) << "the program does not read keys at the prompt";
  PtySend(&session, std::string(90, 'y') + std::string(90, '\x7f') + "capx\x7friata.dat\r", 0);
  ASSERT_TRUE(OutputHolds(FinalPrompt)) << Escaped(fs::exists(output) ? ReadFile(output) : "");
  ASSERT_TRUE(PtyWaitForRawMode(&session)) << "the program does not wait for a key";
  PtySend(&session, "q", 0);
  ASSERT_TRUE(PtyFinish(&session)) << "the run did not end on a key";

  EXPECT_TRUE(PtyExitedWith(session, 0)) << "status " << session.status << "; stderr: " << session.err;
  EXPECT_TRUE(SameMode(session.before, PtyMode(session)));
  std::string erased;
  for (int i = 0; i < 90; ++i) erased += "\b \b";
  const std::string echo = Prompt + std::string(90, 'y') + erased + "capx\b \briata.dat\r\n";
  const std::string shown = ReadFile(output);
  EXPECT_NE(shown.find(echo), std::string::npos) << Escaped(shown);
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << Escaped(shown);
  EXPECT_EQ(session.out.find("capriata"), std::string::npos)
      << "the terminal echoed the name: " << Escaped(session.out);
  EXPECT_TRUE(ReportIs("capriata3_res.csv", dir / "Relazione.csv"));
}

// After a stop and fg the run sets its reading mode and sends the colour in
// force once: at the prompt the yellow of the name, then the prompt line
// drawn again; at the final key wait the light green of its prompt, and
// nothing else until the key. Before the stop the default colour goes out
// once (not for SIGSTOP, which the run never sees coming).
TEST(JobControl, AfterAStopAndFgTheColourIsSentOnce) {
  for (int stopSignal : {SIGTSTP, SIGSTOP, 0}) {
    SCOPED_TRACE(stopSignal == 0 ? "the suspend key" : strsignal(stopSignal));
    TempDir dir;
    WriteFile(dir / "capriata.dat", CapriataData("ALL"));
    JobShell shell;
    StartJobShell(&shell, dir.path);
    const std::string handedBack = stopSignal == SIGSTOP ? "" : "\x1b[39m";

    TypeName(&shell.session, "capr");
    ASSERT_TRUE(PtyWaitFor(&shell.session, TypingColour + "capr")) << Escaped(shell.session.out);
    std::size_t from = shell.session.out.size();
    StopAndBringBack(&shell, stopSignal, RedrawnName);
    EXPECT_EQ(Escaped(shell.session.out.substr(from)), Escaped(handedBack + "\x1b[93m" + RedrawnName));
    PtySend(&shell.session, "iata.dat\r", 0);
    ASSERT_TRUE(PtyWaitFor(&shell.session, FinalPrompt)) << Escaped(shell.session.out);
    ASSERT_TRUE(PtyWaitForRawMode(&shell.session));
    from = shell.session.out.size();
    if (stopSignal != 0) StopAndBringBack(&shell, stopSignal, "");
    ASSERT_NO_FATAL_FAILURE(EndByAKeyAtTheFinalWait(&shell, "z"));
    const std::string afterFg = stopSignal == 0 ? "" : handedBack + "\x1b[92m";
    EXPECT_EQ(Escaped(shell.session.out.substr(from)), Escaped(afterFg + "\x1b[39m\r\r\n"));
  }
}

// Job control when only one of the two standard streams is the terminal.
// Standard input a pipe: before a stop the run gives the terminal its
// default colour back, and after fg it sends the colour in force again.
// Standard output a file: before a stop the run gives the terminal the mode
// it found (here under a shell that leaves the mode as the job left it), and
// after fg it reads keys in its own mode again.
TEST(JobControl, WithOneStreamATerminalAStopHandsItBackAndFgTakesItAgain) {
  const std::string program = BuiltProgramPath().string();
  {
    SCOPED_TRACE("standard input a pipe, standard output the terminal");
    TempDir dir;
    WriteFile(dir / "capriata.dat", CapriataData("ALL"));
    ASSERT_EQ(::mkfifo((dir / "ingresso").c_str(), 0600), 0);
    const int input = ::open((dir / "ingresso").c_str(), O_RDWR | O_CLOEXEC);  // a writer from the start
    ASSERT_GE(input, 0);
    JobShell shell;
    StartJobShell(&shell, dir.path, {"/bin/sh", "-c", "exec \"$0\" <ingresso", program});
    ASSERT_TRUE(PtyWaitFor(&shell.session, TypingColour)) << Escaped(shell.session.out);
    const std::size_t from = shell.session.out.size();
    ASSERT_EQ(::kill(shell.program, SIGTSTP), 0);
    ASSERT_EQ(NextEvent(&shell), 'S') << "the run did not stop";
    EXPECT_EQ(Escaped(shell.session.out.substr(from)), Escaped("\x1b[39m"));
    ASSERT_EQ(::write(shell.commands, "f", 1), 1);
    EXPECT_TRUE(PtyWaitFor(&shell.session, TypingColour + "\x1b[39m\x1b[93m"))
        << Escaped(shell.session.out.substr(from));
    const std::string keys = "capriata.dat\nz";
    ASSERT_EQ(::write(input, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    ::close(input);
    int status = 0;
    ASSERT_EQ(NextEvent(&shell, &status), 'E') << "the run did not end";
    ASSERT_TRUE(PtyFinish(&shell.session));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(ReportIs("capriata3_all.csv", dir / "Relazione.csv"));
  }
  {
    SCOPED_TRACE("standard input the terminal, standard output a file");
    TempDir dir;
    WriteFile(dir / "capriata.dat", CapriataData("ALL"));
    JobShell shell;
    StartJobShell(&shell, dir.path, {"/bin/sh", "-c", "exec \"$0\" >uscita.txt", program}, false);
    ASSERT_TRUE(PtyWaitForRawMode(&shell.session)) << "the program does not read keys at the prompt";
    PtySend(&shell.session, "capr", 0);
    ASSERT_EQ(::kill(shell.program, SIGTSTP), 0);
    ASSERT_EQ(NextEvent(&shell), 'S') << "the run did not stop";
    EXPECT_TRUE(SameMode(shell.session.before, PtyMode(shell.session))) << "the mode found was not given back";
    ASSERT_EQ(::write(shell.commands, "f", 1), 1);
    ASSERT_TRUE(PtyWaitForRawMode(&shell.session)) << "the reading mode was not set again after fg";
    PtySend(&shell.session, "iata.dat\r", 0);
    const fs::path output = dir / "uscita.txt";
    bool atTheKeyWait = false;  // bounded: the final prompt is in the file
    for (int i = 0; i < 1000 && !atTheKeyWait; ++i) {
      atTheKeyWait = ReadFile(output).find(FinalPrompt) != std::string::npos;
      if (!atTheKeyWait) PtyPause(&shell.session, 20);
    }
    ASSERT_TRUE(atTheKeyWait) << Escaped(ReadFile(output));
    ASSERT_TRUE(PtyWaitForRawMode(&shell.session)) << "the program does not wait for a key";
    ASSERT_NO_FATAL_FAILURE(EndByAKeyAtTheFinalWait(&shell, "z"));
    EXPECT_TRUE(SameMode(shell.session.before, PtyMode(shell.session)));
    EXPECT_TRUE(ReportIs("capriata3_all.csv", dir / "Relazione.csv"));
  }
}

}  // namespace
}  // namespace e2e
