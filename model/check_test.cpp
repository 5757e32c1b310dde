#include "model/check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "model/model.h"
#include "testsupport/console_capture.h"
#include "testsupport/end_trap.h"

namespace {

// The console dialogue goes into a transcript: "[n]" for a colour change, the
// texts, CR LF for a line end, "<key>" for a key wait.
class CheckTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetModel(); }
  const std::string& transcript() const { return console.Transcript(); }
  // Nodes numbered 1..count, the supports and the option.
  static void Model(int count, int hinge, int roller, std::string_view option = "ALL") {
    NodeCount = count;
    for (int i = 1; i <= count; ++i) NodeTable.NodeNumber[i] = i;
    HingeNode = hinge;
    RollerNode = roller;
    ReportOption.Assign(option);
  }
  ConsoleCapture console;
  ScopedEndTrap trap;
};

TEST_F(CheckTest, FourConditions) {
  struct Case {
    const char* what;
    int count, hinge, roller;
    int position, number;  // a changed NodeNumber (position 0: none)
    bool pass;
  };
  const Case cases[] = {
      {"supports among the nodes", 5, 1, 5, 0, 0, true},
      {"hinge and roller on one node", 5, 3, 3, 0, 0, true},
      {"a middle node numbered freely", 5, 1, 5, 3, 42, true},
      {"first numbered 0", 5, 1, 5, 1, 0, false},
      {"first numbered 2", 5, 2, 5, 1, 2, false},
      {"last numbered 6", 5, 1, 3, 5, 6, false},
      {"a support renumbered", 5, 1, 3, 3, 4, false},
      {"hinge beyond the count", 5, 7, 1, 0, 0, false},
      {"roller beyond the count", 5, 1, 6, 0, 0, false},
      {"a single node", 1, 1, 1, 0, 0, true},
      {"all 9999 nodes", 9999, 1, 9999, 0, 0, true},
      {"no nodes", 0, 1, 1, 0, 0, false},
      {"a negative count", -3, 1, 1, 0, 0, false},
  };
  for (const Case& c : cases) {
    ResetModel();
    Model(c.count, c.hinge, c.roller);
    if (c.position > 0) NodeTable.NodeNumber[c.position] = c.number;
    EXPECT_EQ(InputDataPass(), c.pass) << c.what;
  }
}

// A support number with no place in the table is bad data, never a look-up
// (which would be a range fault); conditions 1 and 2 still come first.
TEST_F(CheckTest, SupportNumbersOutsideTheTable) {
  const std::int32_t outside[] = {0, -1, 10000, 2147483647, INT32_MIN};
  for (std::int32_t number : outside) {
    ResetModel();
    Model(4, number, 2);
    EXPECT_FALSE(InputDataPass()) << number;
    Model(4, 1, number);
    EXPECT_FALSE(InputDataPass()) << number;
    NodeTable.NodeNumber[1] = 9;  // condition 1 fails first, whatever the supports
    EXPECT_FALSE(InputDataPass()) << number;
  }
}

TEST_F(CheckTest, PassTextsAndAnnouncements) {
  struct Case {
    const char* option;
    const char* announcement;  // nullptr: none
    ReportKind kind;
    bool recognised;
  };
  const Case cases[] = {
      {"INP", " Opzione INP attiva: verranno stampati solo i dati di input.", ReportKind::INP, true},
      {"inp", " Opzione INP attiva: verranno stampati solo i dati di input.", ReportKind::INP, true},
      {"RES", " Opzione RES attiva: verranno stampati solo i risultati del calcolo.", ReportKind::RES, true},
      {"res", " Opzione RES attiva: verranno stampati solo i risultati del calcolo.", ReportKind::RES, true},
      {"ALL", " Opzione ALL attiva: verra' stampato tutto (dati input e risultati).", ReportKind::ALL, true},
      {"all", " Opzione ALL attiva: verra' stampato tutto (dati input e risultati).", ReportKind::ALL, true},
      {"Inp", nullptr, ReportKind::ALL, false},
      {"rES", nullptr, ReportKind::ALL, false},
      {"", nullptr, ReportKind::ALL, false},
      {" IN", nullptr, ReportKind::ALL, false},
      {"IN", nullptr, ReportKind::ALL, false},
  };
  for (const Case& c : cases) {
    ResetModel();
    console.Clear();
    Model(3, 1, 3, c.option);
    EXPECT_TRUE(CheckInputData()) << c.option;
    std::string expected = "[10] OK - Il file di input dei dati e' corretto.\r\n[7]\r\n";
    if (c.announcement != nullptr) expected += std::string(c.announcement) + "\r\n\r\n";
    expected += "[7]";
    EXPECT_EQ(transcript(), expected) << c.option;
    EXPECT_EQ(IsRecognisedOption(), c.recognised) << c.option;
    EXPECT_EQ(EffectiveOption(), c.kind) << c.option;
    EXPECT_EQ(ReportOption.View(), c.option);  // never changed
  }
}

// Bad data: the failure texts, and the verdict to the run sequence, which
// waits for the key and ends the run itself.
TEST_F(CheckTest, FailureTextsAndAFailedVerdict) {
  Model(3, 1, 7);
  EXPECT_FALSE(CheckInputData());
  EXPECT_EQ(transcript(),
            "[13] ERRORE - Il file di input dei dati non e' corretto.\r\n"
            " Correggere il file dei dati di input e riavviare il programma.\r\n"
            "\r\n");
}

TEST_F(CheckTest, OptionWarningShowsTheFileNameInYellow) {
  InputFileName.Assign(" dati prova.txt");
  WarnInvalidReportOption();
  EXPECT_EQ(transcript(),
            "[13] Il file [14] dati prova.txt[13] non contiene un set di istruzioni valido\r\n"
            " (INP/inp, RES/res/, ALL,all) che definisca il contenuto\r\n"
            " del file Relazione.txt.\r\n"
            " >>> Esso viene posto di defaul pari a : ALL\r\n"
            "[7]\r\n\r\n");
}

}  // namespace
