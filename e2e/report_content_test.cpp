// Whole runs through the solver and the report writer: the worked examples,
// a negative verdict, a second run, the node capacity and data that cannot be
// solved.

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/trusses.h"

namespace e2e {
namespace {

std::vector<std::string> ReportLines(std::string_view report) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = report.find("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(report.substr(start));
      return lines;
    }
    lines.emplace_back(report.substr(start, end - start));
    start = end + 2;
  }
}

// Whole runs of data whose every bar force and residual are worked out
// beforehand: the transcript and the report as expected.
TEST(ReportContent, WholeRunsGiveTheExpectedTranscriptAndReport) {
  struct Case {
    const char* file;
    std::string data;
    const char* transcript;
    const char* report;
  };
  const Case cases[] = {
      // The five-node truss with its bar forces.
      {"travatura5.dat", Truss5Data("RES"), "truss5_res.out", "truss5_res.csv"},
      // The five-node truss with loads of the order of 10^16: the bar forces
      // are exact to far fewer than three decimals, the residual sum comes out
      // at 2^-9 = 0.001953125, rounds to 0.002, and the verdict is negative.
      // The run still completes the report and ends normally.
      {"fuori_scala.dat",
       "Carichi fuori scala\n"
       "5\n"
       "1  0.000  0.000                   0.000                   0.000\n"
       "2  1.500  2.000    3000000000000000.000  -12000000000000000.000\n"
       "3  3.000  0.000                   0.000                   0.000\n"
       "4  4.500  2.000                   0.000  -12000000000000000.000\n"
       "5  6.000  0.000                   0.000                   0.000\n"
       "1 5\n"
       "ALL\n",
       "negative_all.out", "negative_all.csv"},
      // Seven irregular nodes, no bar of a rational length, loads of 10^15 to
      // 10^17 beside loads of 3: at that scale the thousandths of every force,
      // and the residual of 0.104, show the rounding of each single operation
      // (even the order in which the loads are summed), so they come out as
      // printed only when every formula is evaluated in its order and
      // grouping.
      {"irregolare.dat",
       "Nodi irregolari, carichi enormi\r\n"
       "7\r\n"
       "1 0.000  0.000                     0                      0\r\n"
       "2 1.250  1.731      1234000000000000     -56780000000000000\r\n"
       "3 2.917  0.113                 3.000      -4400000000000000\r\n"
       "4 4.050  2.200                     0     -32100000000000000\r\n"
       "5 5.600 -0.350       -750000000000000                 -3.000\r\n"
       "6 7.123  1.900      2500000000000000     -11000000000000000\r\n"
       "7 8.800  0.000                     0                 -3.000\r\n"
       "1 7\r\n"
       "RES\r\n",
       "irregular_res.out", "irregular_res.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    WriteFile(dir / c.file, c.data);
    RunResult run = RunPiped(dir.path, std::string(c.file) + "\n");
    ASSERT_TRUE(ExitedWith(run, 0));
    EXPECT_TRUE(TranscriptIs(c.transcript, run.out));
    EXPECT_TRUE(ReportIs(c.report, dir / "Relazione.csv"));
  }
}

// A second run in the same directory replaces the first report completely and
// leaves no other file behind.
TEST(ReportContent, ASecondRunReplacesTheFirstReport) {
  TempDir dir;
  WriteFile(dir / "capriata.dat", CapriataData("ALL"));
  ASSERT_TRUE(ExitedWith(RunPiped(dir.path, "capriata.dat\n"), 0));
  ASSERT_TRUE(ReportIs("capriata3_all.csv", dir / "Relazione.csv"));

  WriteFile(dir / "capriata.dat", CapriataData("INP"));
  RunResult second = RunPiped(dir.path, "capriata.dat\n");
  ASSERT_TRUE(ExitedWith(second, 0));
  EXPECT_TRUE(ReportIs("capriata3_inp.csv", dir / "Relazione.csv"));
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"Relazione.csv", "capriata.dat"}));
}

// 9999 nodes, the capacity, run end to end: the verdict is positive, the
// report holds every node as read and every bar in the sweep's numbering.
TEST(ReportContent, NineThousandNineHundredNinetyNineNodesRunEndToEnd) {
  constexpr int n = 9999;
  TempDir dir;
  WriteFile(dir / "striscia.dat", StripData(n, "ALL", [](int i) { return CapacityLoad(i, n); }));
  RunResult run = RunPiped(dir.path, "striscia.dat\n", {.timeoutMs = 240000});
  ASSERT_TRUE(ExitedWith(run, 0));
  EXPECT_NE(run.out.find(CrLf(" Somma forze nei nodi =     0.000\n >>> OK - VERIFICATO L'EQUILIBRIO NODALE.\n")),
            std::string::npos)
      << Escaped(run.out);

  std::vector<std::string> problems;
  std::vector<std::string> lines = ReportLines(NormaliseReport(ReadFile(dir / "Relazione.csv"), &problems));
  EXPECT_TRUE(problems.empty()) << problems.front();
  const std::size_t nodeStart = 13, resultStart = nodeStart + n, barStart = resultStart + 11;
  const std::size_t barCount = 2 * n - 3;
  ASSERT_EQ(lines.size(), barStart + barCount + 12);
  EXPECT_EQ(lines[6], "Numero totale dei nodi =;;;;9999");
  EXPECT_EQ(lines[9], "Nodo vincolo APPOGGIO  =;;;;9999");
  EXPECT_EQ(lines[nodeStart - 1], "NODO (i);Coord. Xi;Coord. Yi;Carico PXi;Carico PYi");
  for (int i = 1; i <= n; ++i) {
    auto [px, py] = CapacityLoad(i, n);
    char expected[160];
    std::snprintf(expected, sizeof expected, "%4d;%9s;%9s;%9.3f;%9.3f", i,
                  (std::to_string(3 * (i - 1)) + ".000").c_str(), i % 2 == 0 ? "4.000" : "0.000",
                  static_cast<double>(px) / 1000, static_cast<double>(py) / 1000);
    ASSERT_EQ(lines[nodeStart + i - 1], expected) << "node line " << i;
  }
  EXPECT_EQ(lines[resultStart + 1], "=========== RISULTATI DEL CALCOLO ===========");
  EXPECT_EQ(lines[barStart - 1], "ASTA Nodo-Nodo;SFORZO NELL'ASTA");
  for (std::size_t k = 1; k <= barCount; ++k) {
    const std::string& line = lines[barStart + k - 1];
    int a = static_cast<int>((k + 1) / 2), b = static_cast<int>(k) - a + 2;
    char ends[32];
    std::snprintf(ends, sizeof ends, "%4d - %4d;", a, b);
    ASSERT_EQ(line.substr(0, 12), ends) << "bar " << k;
    ASSERT_EQ(line.size(), 30u) << "bar " << k << ": " << line;  // every force fits its 18 characters
  }
  EXPECT_EQ(lines[barStart + barCount], "");
}

// Data that cannot be solved are refused before anything is divided by zero:
// two lines that name the fault and the nodes, the request to correct the
// file, the key wait, status 0, no report (an old one stays). With INP nothing
// is computed, so the same data simply give their input report.
TEST(ReportContent, DataThatCannotBeSolvedAreRefusedWithoutAReport) {
  struct Case {
    const char* label;
    const char* nodes;  // the lines between the count and the supports
    const char* supports;
    const char* refusal;  // the two lines that say why
  };
  const Case cases[] = {
      {"hinge and roller at the same X", "1 0 0 0 0\n2 0 3 0 -10\n3 4 0 0 0\n", "1 2",
       " ERRORE - Cerniera (nodo 1) e appoggio (nodo 2) hanno la stessa coordinata X:\n"
       " le reazioni vincolari non si possono calcolare.\n"},
      {"hinge and roller on one node", "1 0 0 0 0\n2 2 2 0 -10\n3 4 0 0 0\n", "3 3",
       " ERRORE - Cerniera (nodo 3) e appoggio (nodo 3) hanno la stessa coordinata X:\n"
       " le reazioni vincolari non si possono calcolare.\n"},
      {"nodes 1 and 2 at one place", "1 0 0 0 0\n2 0 0 0 -10\n3 4 0 0 0\n", "1 3",
       " ERRORE - L'asta 1 - 2 ha lunghezza nulla (i nodi 1 e 2 coincidono):\n"
       " gli sforzi nelle aste non si possono calcolare.\n"},
      {"nodes 1 and 3 at one place", "1 0 0 0 0\n2 2 2 0 -10\n3 0 0 0 0\n", "1 2",
       " ERRORE - L'asta 1 - 3 ha lunghezza nulla (i nodi 1 e 3 coincidono):\n"
       " gli sforzi nelle aste non si possono calcolare.\n"},
      // Nodes that differ, by so little that the square of the difference,
      // and so the bar's length, is zero: in X by 10^-2500, then in X by a
      // subnormal amount.
      {"nodes 1 and 2 a hair apart", "1 0 0 0 0\n2 1e-2500 0 0 -10\n3 4 0 0 0\n", "1 3",
       " ERRORE - L'asta 1 - 2 e' troppo corta (i nodi 1 e 2 quasi coincidono):\n"
       " gli sforzi nelle aste non si possono calcolare.\n"},
      {"nodes 1 and 3 a subnormal apart", "1 0 0 0 0\n2 2 2 0 -10\n3 1e-4940 0 0 0\n", "1 2",
       " ERRORE - L'asta 1 - 3 e' troppo corta (i nodi 1 e 3 quasi coincidono):\n"
       " gli sforzi nelle aste non si possono calcolare.\n"},
      {"three nodes on one line", "1 0 0 0 0\n2 2 0 0 -10\n3 4 0 0 0\n", "1 3",
       " ERRORE - Le aste 1 - 2 e 1 - 3 hanno la stessa direzione\n"
       " (nodi 1, 2 e 3 allineati): gli sforzi nelle aste non si possono calcolare.\n"},
      {"the last two nodes at one place", "1 0 0 0 0\n2 2 2 0 -10\n3 2 2 0 0\n", "1 2",
       " ERRORE - Le aste 1 - 2 e 1 - 3 hanno la stessa direzione\n"
       " (nodi 1, 2 e 3 allineati): gli sforzi nelle aste non si possono calcolare.\n"},
      {"an infinite load", "1 0 0 0 0\n2 2 2 0 -inf\n3 4 0 0 0\n", "1 3",
       " ERRORE - Il valore di PY del nodo 2 non e' un numero finito (Inf o NaN):\n"
       " il calcolo della struttura non si puo' eseguire.\n"},
      {"a coordinate that is not a number", "1 0 0 0 0\n2 2 2 0 -10\n3 NaN 0 0 0\n", "1 3",
       " ERRORE - Il valore di X del nodo 3 non e' un numero finito (Inf o NaN):\n"
       " il calcolo della struttura non si puo' eseguire.\n"},
  };
  const std::string all = Golden("capriata3_all.out");
  const std::string prefix = all.substr(0, all.find(" Somma"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string data = std::string("Capriata di prova\n3\n") + c.nodes + c.supports + "\n";
    WriteFile(dir / "capriata.dat", data + "ALL\n");
    WriteFile(dir / "Relazione.csv", OldReport);
    RunResult run = RunPiped(dir.path, "capriata.dat\n\n");
    ASSERT_TRUE(ExitedWith(run, 0));
    EXPECT_TRUE(SameBytes(
        "unsolvable.out",
        prefix + CrLf(std::string(c.refusal) + " Correggere il file dei dati di input e riavviare il programma.\n"
                                               "\n"
                                               " Premi INVIO per chiudere il programma."),
        run.out));
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(NoNewReport(dir.path, {"Relazione.csv", "capriata.dat"}));

    WriteFile(dir / "capriata.dat", data + "INP\n");
    RunResult input = RunPiped(dir.path, "capriata.dat\n\n");
    ASSERT_TRUE(ExitedWith(input, 0));
    EXPECT_TRUE(TranscriptIs("capriata3_inp.out", input.out));
  }
}

// A report that cannot be created (here a folder stands under its name) is a
// write fault right after the input stage's messages: status 217, the fault on
// standard error, nothing more on the console, nothing left behind.
TEST(ReportContent, AReportThatCannotBeCreatedIsAFault) {
  TempDir dir;
  WriteFile(dir / "capriata.dat", CapriataData("ALL"));
  fs::create_directory(dir / "Relazione.csv");
  RunResult run = RunPiped(dir.path, "capriata.dat\n\n");
  ASSERT_TRUE(ExitedWith(run, 217));
  const std::string all = Golden("capriata3_all.out");
  EXPECT_TRUE(SameBytes("no_report.out", all.substr(0, all.find(" Somma")), run.out));
  EXPECT_NE(run.err.find("Relazione.csv"), std::string::npos) << Escaped(run.err);
  EXPECT_TRUE(fs::is_directory(dir / "Relazione.csv"));
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"Relazione.csv", "capriata.dat"}));
}

// The stamp is the local date and time: run in a zone five and a half hours
// east of UTC, it reads the UTC time of the run moved by that much.
TEST(ReportContent, TheStampShowsTheLocalDateAndTime) {
  using namespace std::chrono;
  TempDir dir;
  WriteFile(dir / "capriata.dat", CapriataData("INP"));
  const auto offset = hours(5) + minutes(30);
  const auto before = floor<seconds>(system_clock::now()) + offset;
  RunResult run = RunPiped(dir.path, "capriata.dat\n", {.env = {"TZ=IST-5:30"}});
  const auto after = floor<seconds>(system_clock::now()) + offset + seconds(1);
  ASSERT_TRUE(ExitedWith(run, 0));

  const std::string report = ReadFile(dir / "Relazione.csv");
  std::smatch m;
  const std::string stamp = report.substr(report.rfind('\n') + 1);
  ASSERT_TRUE(std::regex_match(
      stamp, m, std::regex(R"( Elaborazione effettuata il:;;  [A-Za-z']+ (\d+)/(\d+)/(\d+)  (\d+):(\d+):(\d+)\.)")))
      << Escaped(stamp);
  const year_month_day date{year(std::stoi(m[3])), month(static_cast<unsigned>(std::stoi(m[2]))),
                            day(static_cast<unsigned>(std::stoi(m[1])))};
  ASSERT_TRUE(date.ok()) << stamp;
  const auto shown = sys_days(date) + hours(std::stoi(m[4])) + minutes(std::stoi(m[5])) + seconds(std::stoi(m[6]));
  EXPECT_LE(before, shown) << stamp;
  EXPECT_LE(shown, after) << stamp;
}

}  // namespace
}  // namespace e2e
