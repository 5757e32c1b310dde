#include "report/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/program.h"
#include "base/shutdown.h"
#include "console/clock.h"
#include "model/memory.h"
#include "model/model.h"
#include "numbers/field_form.h"
#include "numbers/format.h"
#include "report/report_file.h"
#include "report/report_testing.h"
#include "solver/reactions.h"
#include "solver/sweep.h"

bool ReportFileOpen = false;

namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view HyphenLine = "---------------------------------------------";
constexpr std::string_view BarEndSeparator = " - ";

// The one buffer every byte of the report goes through. The bytes go out in
// pieces of exactly BufferCapacity (the last piece: what is left), so that
// every write but the last starts and ends on a 64 KiB boundary of the file:
// a file system that keeps a file's pages in large pieces takes such a write
// whole (on ext4, 1.1 MB in writes of 64 KiB costs about 170 us of processor
// time, in writes of 65530 bytes about 270 us). Past BufferCapacity lies a
// slack for what a piece or a line writes beyond it, held there until it
// moves to the buffer's start; between two pieces fewer than BufferCapacity
// bytes are held.
constexpr std::size_t BufferCapacity = std::size_t{64} * 1024;
constexpr std::size_t Slack = std::size_t{4} * 1024;
char buffer[BufferCapacity + Slack];
std::size_t buffered = 0;

char* memorySink = nullptr;
std::size_t memoryCapacity = 0;
std::size_t memoryLength = 0;

// Bytes on their way out of the buffer: to the report file, or to memory.
void Emit(const char* bytes, std::size_t count) {
  if (memorySink == nullptr) {
    WriteReportFile(bytes, count);
    return;
  }
  if (count > memoryCapacity - memoryLength) {
    char detail[80];
    const int length =
        std::snprintf(detail, sizeof detail, "scrittura di %.*s: %s", static_cast<int>(ReportFileName.size()),
                      ReportFileName.data(), std::strerror(ENOSPC));
    RunTimeFault(FaultWriteError, std::string_view(detail, static_cast<std::size_t>(length)));
  }
  if (count == 0) return;  // an empty buffer: no copy from a null source
  std::memcpy(memorySink + memoryLength, bytes, count);
  memoryLength += count;
}

// Every byte held goes out (the footer's end).
void FlushBuffer() {
  Emit(buffer, buffered);
  buffered = 0;
}

// After a piece: once BufferCapacity bytes or more are held, the first
// BufferCapacity go out and the rest moves to the buffer's start.
inline void Settle() {
  if (buffered < BufferCapacity) return;
  Emit(buffer, BufferCapacity);
  buffered -= BufferCapacity;
  std::memmove(buffer, buffer + BufferCapacity, buffered);
}

// Every piece of the report (a fixed text, the title, a formatted number) is
// far shorter than the slack; a longer one would be a fault of the program,
// refused before any copy.
[[noreturn]] void RefusePiece() { RunTimeFault(FaultRangeCheck, "testo piu' lungo del buffer della relazione"); }

// A piece: inlined, so a literal's copy has a constant size.
inline void Put(std::string_view text) {
  if (text.size() > Slack) RefusePiece();
  if (text.empty()) return;  // an empty view may have no data at all
  std::memcpy(buffer + buffered, text.data(), text.size());
  buffered += text.size();
  Settle();
}

void Line(std::string_view text = {}) {
  Put(text);
  Put(LineEnd);
}

// A number is formatted straight into the buffer, whose slack holds the
// formatter's whole scratch area: no copy of the text, and no wide loads that
// would wait for the formatter's byte stores to retire.
constexpr std::size_t FormatRoom = sizeof(FormattedText::chars);
static_assert(FormatRoom <= Slack);

void PutInteger(std::int64_t value, int width) {
  buffered += static_cast<std::size_t>(WriteIntegerText(value, width, buffer + buffered));
  Settle();
}
void PutFixed(const Real& value, int width) {
  buffered += static_cast<std::size_t>(WriteFixedThousandths(value, width, buffer + buffered));
  Settle();
}
void PutRounded(Real value, int width) { PutFixed(RoundToThousandth(value), width); }

// A line of the node table or of the bar table is written straight into the
// buffer: its five numbers at most, each with its writer's whole scratch
// area, and its separators, within the slack.
constexpr std::size_t TableLineRoom = 5 * FormatRoom + 16;
static_assert(TableLineRoom <= Slack);

// Where the next table line goes.
inline char* StartTableLine() { return buffer + buffered; }

// The line ends at end, with its line end still to come.
inline void EndTableLine(char* end) {
  std::memcpy(end, LineEnd.data(), LineEnd.size());
  buffered = static_cast<std::size_t>(end + LineEnd.size() - buffer);
  Settle();
}

// Every report of N nodes is at least 32 N bytes long (a node table's line
// has 46 characters, a bar table's 32, and the results need N of 2 or more):
// that much of the buffer, at most all of it, is filled, its pages brought
// in at once (model/memory.h).
constexpr std::size_t ShortestReportPerNode = 32;

}  // namespace

void CreateReport() {
  buffered = 0;
  memoryLength = 0;
  if (NodeCount > 0) {
    const std::size_t least = ShortestReportPerNode * static_cast<std::size_t>(NodeCount);
    PlatformPrepareForWriting(buffer, least < BufferCapacity ? least : BufferCapacity);
  }
  if (memorySink == nullptr) OpenReportFile(ReportFileName);
  ReportFileOpen = true;
}

void WriteReportHeader() {
  Line(ProgramName);
  Line();
  Put("Progetto :");
  Put(";");
  Line(ProjectTitle.View());
  Line();
}

void WriteInputSection() {
  Line("=============== DATI DI INPUT ===============");
  Line();
  Put("Numero totale dei nodi =");
  Put(";;;;");
  PutInteger(NodeCount, 0);
  Line();
  Line();
  Put("Nodo vincolo CERNIERA  =");
  Put(";;;;");
  PutInteger(HingeNode, 0);
  Line();
  Put("Nodo vincolo APPOGGIO  =");
  Put(";;;;");
  PutInteger(RollerNode, 0);
  Line();
  Line();
  Line();
  Line("NODO (i);Coord. Xi;Coord. Yi;Carico PXi;Carico PYi");
  for (int i = 1; i <= NodeCount; ++i) {
    char* p = StartTableLine();
    p += WriteIntegerText(i, 4, p);
    *p++ = ';';
    p += WriteFixedThousandths(NodeTable.X[i], 9, p);
    *p++ = ';';
    p += WriteFixedThousandths(NodeTable.Y[i], 9, p);
    *p++ = ';';
    p += WriteFixedThousandths(NodeTable.PX[i], 9, p);
    *p++ = ';';
    p += WriteFixedThousandths(NodeTable.PY[i], 9, p);
    EndTableLine(p);
  }
}

void WriteReactionBlock() {
  Line();
  Line("=========== RISULTATI DEL CALCOLO ===========");
  Line();
  Line("REAZIONI VINCOLARI:");
  Line();
  Put("Appoggio");
  Put(";");
  Put("Fy =");
  Put(";");
  PutRounded(RollerFy, 9);
  Line();
  Line();
  Put("Cerniera");
  Put(";");
  Put("Fx =");
  Put(";");
  PutRounded(HingeFx, 9);
  Line();
  Put(";");
  Put("Fy =");
  Put(";");
  PutRounded(HingeFy, 9);
  Line();
  Line();
}

void WriteBarTable() {
  Put("ASTA Nodo-Nodo");
  Put(";");
  Line("SFORZO NELL'ASTA");
  // Each force rounded to thousandths is written from its whole number of
  // thousandths n (its text is that of n * 0.001, field_form.h), and from
  // n * 0.001 itself where n is too large for that. The numbers are found a
  // batch ahead of their lines: the writer reads a value's bits from memory,
  // and a read right after the value's 80-bit store would wait for that
  // store to complete.
  constexpr int Batch = 64;
  Real thousandths[Batch];
  for (int first = 1; first <= BarCount; first += Batch) {
    const int count = BarCount - first + 1 < Batch ? BarCount - first + 1 : Batch;
    for (int i = 0; i < count; ++i) thousandths[i] = ThousandthsOf(BarForceTable[first + i]);
    for (int i = 0; i < count; ++i) {
      const BarEnds ends = BarEndNodes(first + i);
      char* p = StartTableLine();
      p += WriteIntegerText(ends.first, 4, p);
      std::memcpy(p, BarEndSeparator.data(), BarEndSeparator.size());
      p += BarEndSeparator.size();
      p += WriteIntegerText(ends.second, 4, p);
      *p++ = ';';
      if (WriteWholeThousandthsField(thousandths[i], 18, p)) {
        p += 18;
      } else {
        const Real rounded = FromThousandths(thousandths[i]);
        p += WriteFixedThousandths(rounded, 18, p);
      }
      EndTableLine(p);
    }
  }
}

void WriteReportFooter() {
  Line();
  Line();
  Line(HyphenLine);
  // The line between the two hyphen lines is empty text with no line end:
  // the two hyphen lines stand next to each other.
  Line(HyphenLine);
  Line(AuthorWebAddress);
  Line("L'autore non si assume nessuna responsabili-");
  Line("ta' sull'uso del presente software. Solo   ");
  Line("l'utilizzatore e' responsabile dei risulta-");
  Line("ti ottenuti con esso.");
  Put(" ");
  Line(HyphenLine);
  Line();

  Put(" Elaborazione effettuata il:");
  Put(";;");
  const LocalDateAndTime now = GetLocalDateAndTime();  // one reading for the date and the time
  const LocalDate date = now.date;
  Put("  ");
  Put(WeekdayName(date.dayOfWeek));
  Put(" ");
  PutInteger(date.day, 0);
  Put("/");
  PutInteger(date.month, 0);
  Put("/");
  PutInteger(date.year, 0);
  Put(" ");
  const TimeOfDay time = now.time;
  Put(" ");
  PutInteger(time.hour, 0);
  Put(":");
  PutInteger(time.minute, 0);
  Put(":");
  PutInteger(time.second, 0);
  Put(".");

  // The last line is written: the report goes in place now, not at the close.
  FlushBuffer();
  if (memorySink == nullptr) CommitReportFile();
}

void CloseReport() {
  if (!ReportFileOpen) return;
  ReportFileOpen = false;
  buffered = 0;
  if (memorySink == nullptr) ReleaseReportFile();
}

void SetReportMemorySinkForTest(char* bytes, std::size_t capacity) {
  memorySink = bytes;
  memoryCapacity = bytes != nullptr ? capacity : 0;
  memoryLength = 0;
}

std::size_t ReportMemoryLength() { return memoryLength; }
