#include "app/run.h"

#include <string_view>

#include "app/results.h"
#include "base/program.h"
#include "base/real.h"
#include "base/shutdown.h"
#include "console/clock.h"
#include "console/console.h"
#include "model/check.h"
#include "model/model.h"
#include "model/reader.h"
#include "numbers/format.h"
#include "report/report.h"
#include "solver/solvable.h"
#include "solver/sweep.h"

namespace {

void ShowBanner() {
  ConsoleWriteLine();
  SetTextColor(LightRed);
  ConsoleWriteLine("             *---------------------*");
  ConsoleWriteLine("             | CALBONESTRIVADUMPEL |");
  ConsoleWriteLine("             *---------------------*");
  ConsoleWriteLine();
  ConsoleWriteLine();
  SetTextColor(LightBlue);
  ConsoleWriteLine(" =============== INSERIMENTO DATI DI INPUT ===============");
  ConsoleWriteLine();
}

// Asks for the data file name until a file opens.
void PromptForDataFile() {
  for (;;) {
    SetTextColor(LightGrey);
    ConsoleWrite(" Nome file dati input = ");
    SetTextColor(Yellow);
    // A name typed on a terminal is text, cut on a character's boundary;
    // piped bytes are cut where they fall.
    const std::string_view typed = ReadConsoleLine();
    if (ConsoleInputIsTyped()) {
      InputFileName.AssignWholeCharacters(typed);
    } else {
      InputFileName.Assign(typed);
    }
    SetTextColor(LightGrey);
    if (InputFileName.length == 0) {
      SetTextColor(LightMagenta);
      ConsoleWriteLine(" Scrivere il nome del file di input corretto (NOME.ESTENSIONE).");
      ConsoleWriteLine();
      continue;
    }
    if (!OpenInputDataFile(InputFileName.View())) {
      SetTextColor(LightMagenta);
      ConsoleWriteLine(" Il file indicato non esiste, controllare e riprovare.");
      ConsoleWriteLine();
      continue;
    }
    return;
  }
}

void RefuseNodeCount() {
  SetTextColor(LightMagenta);
  ConsoleWriteLine(" Il numero totale dei nodi deve essere <= 9'999.");
  ConsoleWriteLine(" Correggi il file di input e riavvia il programma.");
  ConsoleWriteLine();
  SetTextColor(LightGrey);
  ConsoleWriteLine();
}

// The results into the report, then the residual line and the verdict.
void Compute() {
  const Real roundedResidual = ComputeAndWriteResults();
  ConsoleWrite(" Somma forze nei nodi = ");
  ConsoleWriteLine(FormatFixed(roundedResidual, 9, 3).View());
  if (EquilibriumVerified()) {
    SetTextColor(LightGreen);
    ConsoleWriteLine(" >>> OK - VERIFICATO L'EQUILIBRIO NODALE.");
  } else {
    SetTextColor(LightRed);
    ConsoleWriteLine(" >>> NO - NON E' VERIFICATO L'EQUILIBRIO NODALE.");
    ConsoleWriteLine("     Controllare il file di input e riavviare il calcolo.");
    SetTextColor(LightGrey);
  }
}

// The last act of every run that ends by a key: the closing prompt in light
// green, the key, and from the key to the exit the run closes by itself, with
// no signal acted on: the report (when one was created) is closed, the colour
// reset.
void WaitForTheClosingKey() {
  SetTextColor(LightGreen);
  ConsoleWrite(ClosingPrompt);
  WaitForKey();
  CloseRun();
  if (ReportFileOpen) CloseReport();
  FinishConsole();
}

void ClosingSequence() {
  ConsoleWriteLine();
  SetTextColor(LightCyan);
  StopRunClock();
  ConsoleWriteLine();
  ConsoleWriteLine();
  SetTextColor(LightBlue);
  ConsoleWriteLine(" ");
  ConsoleWrite(" ");
  ConsoleWriteLine(AuthorWebAddress);
  SetTextColor(LightGrey);
  ConsoleWriteLine();
  ConsoleWriteLine();
  WaitForTheClosingKey();
}

}  // namespace

// The run from the opened data file to the report's footer; the banner, the
// prompt and the closing texts are RunProgram's.
DataFileOutcome ProcessDataFile() {
  if (!ReadDataHeader()) {
    RefuseNodeCount();
    return DataFileOutcome::NodeCountRefused;
  }
  ReadNodeRecords();
  ConsoleWriteLine();
  ReadSupportsAndOption();
  CloseInputDataFile();
  ServeSignals();

  if (!CheckInputData()) return DataFileOutcome::DataRefused;
  if (!IsRecognisedOption()) WarnInvalidReportOption();

  const ReportKind kind = EffectiveOption();
  if (kind != ReportKind::INP && !CheckSolvableData()) return DataFileOutcome::DataRefused;
  ServeSignals();

  CreateReport();
  WriteReportHeader();
  if (kind != ReportKind::RES) WriteInputSection();
  ServeSignals();
  if (kind != ReportKind::INP) Compute();
  ServeSignals();
  // The footer puts the report in place: from then on an end from outside
  // ends the run in order (status 0). No known point lies between the two.
  WriteReportFooter();
  MarkRunComplete();
  return DataFileOutcome::ReportInPlace;
}

// Every end of the run is the return below, a run-time fault, or an end by a
// signal acted on at one of the known points: the console's waits and the
// ServeSignals between the stages.
int RunProgram() {
  OpenStandardStreams();
  SetExtendedPrecision();
  InstallSignalHandlers();
  StartRunClock();
  InitConsole();

  ShowBanner();
  PromptForDataFile();
  ServeSignals();

  switch (ProcessDataFile()) {
    case DataFileOutcome::NodeCountRefused:
    case DataFileOutcome::ReportInPlace:
      ClosingSequence();
      break;
    case DataFileOutcome::DataRefused:
      WaitForTheClosingKey();
      break;
  }
  return 0;
}
