#include "model/check.h"

#include "console/console.h"
#include "model/model.h"

namespace {

// A support number names a read node that carries that same number. A number
// outside 1..NodeCount names no read node (positions beyond NodeCount hold 0),
// and it is never used to look the table up.
bool SupportNamesItsNode(std::int32_t support) {
  return support >= 1 && support <= NodeCount && NodeTable.NodeNumber[support] == support;
}

bool OptionIs(std::string_view upper, std::string_view lower) { return ReportOption == upper || ReportOption == lower; }

}  // namespace

bool InputDataPass() {
  if (NodeTable.NodeNumber[1] != 1) return false;
  // A count of zero or less fails above, as nothing was read into position 1;
  // one above MaxNodes never gets this far, but is refused without a look-up.
  if (NodeCount < 1 || NodeCount > MaxNodes) return false;
  if (NodeTable.NodeNumber[NodeCount] != NodeCount) return false;
  if (!SupportNamesItsNode(HingeNode)) return false;
  if (!SupportNamesItsNode(RollerNode)) return false;
  return true;
}

void AskToCorrectTheData() {
  ConsoleWriteLine(" Correggere il file dei dati di input e riavviare il programma.");
  ConsoleWriteLine();
}

bool CheckInputData() {
  if (!InputDataPass()) {
    SetTextColor(LightMagenta);
    ConsoleWriteLine(" ERRORE - Il file di input dei dati non e' corretto.");
    AskToCorrectTheData();
    return false;
  }
  SetTextColor(LightGreen);
  ConsoleWriteLine(" OK - Il file di input dei dati e' corretto.");
  SetTextColor(LightGrey);
  ConsoleWriteLine();
  if (OptionIs("INP", "inp")) {
    ConsoleWriteLine(" Opzione INP attiva: verranno stampati solo i dati di input.");
    ConsoleWriteLine();
  } else if (OptionIs("RES", "res")) {
    ConsoleWriteLine(" Opzione RES attiva: verranno stampati solo i risultati del calcolo.");
    ConsoleWriteLine();
  } else if (OptionIs("ALL", "all")) {
    ConsoleWriteLine(" Opzione ALL attiva: verra' stampato tutto (dati input e risultati).");
    ConsoleWriteLine();
  }
  SetTextColor(LightGrey);
  return true;
}

bool IsRecognisedOption() { return OptionIs("INP", "inp") || OptionIs("RES", "res") || OptionIs("ALL", "all"); }

ReportKind EffectiveOption() {
  if (OptionIs("INP", "inp")) return ReportKind::INP;
  if (OptionIs("RES", "res")) return ReportKind::RES;
  return ReportKind::ALL;
}

void WarnInvalidReportOption() {
  SetTextColor(LightMagenta);
  ConsoleWrite(" Il file ");
  SetTextColor(Yellow);
  ConsoleWrite(InputFileName.View());
  SetTextColor(LightMagenta);
  ConsoleWriteLine(" non contiene un set di istruzioni valido");
  ConsoleWriteLine(" (INP/inp, RES/res/, ALL,all) che definisca il contenuto");
  ConsoleWriteLine(" del file Relazione.txt.");
  ConsoleWriteLine(" >>> Esso viene posto di defaul pari a : ALL");
  SetTextColor(LightGrey);
  ConsoleWriteLine();
  ConsoleWriteLine();
}
