#pragma once
// What the report tests expect, shared by the tests of the layout in memory
// (report_test.cpp) and of the file on disk (report_file_*_test.cpp): a fixed
// clock, the three-node example's report, section by section, and the node
// table at its longest.

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/program.h"
#include "console/clock_platform.h"
#include "model/model.h"
#include "testsupport/truss_fixture.h"

namespace report_test {

// Sunday 5 January 2020, 09:07:03.
inline PlatformTime FakeClock() { return PlatformTime{2020, 1, 5, 0, 9, 7, 3, 456}; }

// Lines joined with CR LF; the last one gets none.
inline std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

inline const std::string ExpectedHeader = Lines({"CALBONESTRIVADUMPEL", "", "Progetto :;Capriata di prova", ""});

inline const std::string ExpectedInput = Lines({
    "=============== DATI DI INPUT ===============",
    "",
    "Numero totale dei nodi =;;;;3",
    "",
    "Nodo vincolo CERNIERA  =;;;;1",
    "Nodo vincolo APPOGGIO  =;;;;3",
    "",
    "",
    "NODO (i);Coord. Xi;Coord. Yi;Carico PXi;Carico PYi",
    "   1;    0.000;    0.000;    0.000;    0.000",
    "   2;    2.000;    2.000;    0.000;  -10.000",
    "   3;    4.000;    0.000;    0.000;    0.000",
});

inline const std::string ExpectedResults = Lines({
    "",
    "=========== RISULTATI DEL CALCOLO ===========",
    "",
    "REAZIONI VINCOLARI:",
    "",
    "Appoggio;Fy =;    5.000",
    "",
    "Cerniera;Fx =;    0.000",
    ";Fy =;    5.000",
    "",
    "ASTA Nodo-Nodo;SFORZO NELL'ASTA",
    "   1 -    2;            -7.071",
    "   1 -    3;             5.000",
    "   2 -    3;            -7.071",
});

inline const std::string ExpectedFooter = Lines({
                                              "",
                                              "",
                                              "---------------------------------------------",
                                              "---------------------------------------------",
                                              AuthorWebAddress,
                                              "L'autore non si assume nessuna responsabili-",
                                              "ta' sull'uso del presente software. Solo   ",
                                              "l'utilizzatore e' responsabile dei risulta-",
                                              "ti ottenuti con esso.",
                                              " ---------------------------------------------",
                                              "",
                                          }) +
                                          " Elaborazione effettuata il:;;  Domenica 5/1/2020  9:7:3.";

// A value whose fixed form with 3 decimals is as long as a fixed form gets:
// a sign and 250 integer digits.
inline constexpr Real LongestFixedValue = -5e249L;

// The full node table with every value at its longest fixed form: an input
// report of about 10 MB.
inline void LoadLongestNodes() {
  LoadStrip(MaxNodes);
  for (int i = 1; i <= NodeCount; ++i) {
    NodeTable.X[i] = NodeTable.Y[i] = NodeTable.PX[i] = NodeTable.PY[i] = LongestFixedValue;
  }
}

}  // namespace report_test
