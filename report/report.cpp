#include "report/report.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/clock.h"
#include "console/format.h"
#include "base/program.h"
#include "base/shutdown.h"
#include "model/model.h"
#include "solver/reactions.h"
#include "solver/sweep.h"

bool ReportFileOpen = false;

namespace {

constexpr char TemporaryTemplate[] = ".Relazione.csv.XXXXXX";
constexpr const char* ReportPath = "Relazione.csv";
constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view HyphenLine = "---------------------------------------------";

// The one buffer every byte of the report goes through.
constexpr std::size_t BufferCapacity = 64 * 1024;
char buffer[BufferCapacity];
std::size_t buffered = 0;

int temporaryFd = -1;  // the temporary file
int writeFd = -1;      // where the bytes go: the temporary file, or the test target
char temporaryName[sizeof TemporaryTemplate];
volatile sig_atomic_t temporaryExists = 0;
bool cleanupRegistered = false;

char* memorySink = nullptr;
std::size_t memoryCapacity = 0;
std::size_t memoryLength = 0;
const char* writeTarget = nullptr;

// Async-signal-safe: runs at every end of the run, a signal included.
void RemoveTemporaryFile() {
  if (temporaryExists != 0) {
    temporaryExists = 0;
    ::unlink(temporaryName);
  }
}

[[noreturn]] void ReportFault(const char* what, int error) {
  char detail[200];
  const int length = std::snprintf(detail, sizeof detail, "%s %s: %s", what, ReportPath, std::strerror(error));
  RunTimeFault(FaultWriteError, std::string_view(detail, static_cast<std::size_t>(length)));
}

[[noreturn]] void NotRegularFault() {
  char detail[200];
  const int length = std::snprintf(detail, sizeof detail, "%s esiste e non e' un file regolare", ReportPath);
  RunTimeFault(FaultWriteError, std::string_view(detail, static_cast<std::size_t>(length)));
}

void FlushBuffer() {
  if (memorySink != nullptr) {
    if (buffered > memoryCapacity - memoryLength) ReportFault("scrittura di", ENOSPC);
    std::memcpy(memorySink + memoryLength, buffer, buffered);
    memoryLength += buffered;
    buffered = 0;
    return;
  }
  const char* bytes = buffer;
  std::size_t count = buffered;
  while (count > 0) {
    const ssize_t written = ::write(writeFd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      ReportFault("scrittura di", errno);
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  buffered = 0;
}

void PutAcrossFlushes(std::string_view text) {
  while (!text.empty()) {
    if (buffered == BufferCapacity) FlushBuffer();
    const std::size_t room = BufferCapacity - buffered;
    const std::size_t count = text.size() < room ? text.size() : room;
    std::memcpy(buffer + buffered, text.data(), count);
    buffered += count;
    text.remove_prefix(count);
  }
}

// The common case, a piece that fits: inlined, so a literal's copy has a
// constant size.
inline void Put(std::string_view text) {
  if (text.size() <= BufferCapacity - buffered) {
    if (text.empty()) return;  // an empty view may have no data at all
    std::memcpy(buffer + buffered, text.data(), text.size());
    buffered += text.size();
    return;
  }
  PutAcrossFlushes(text);
}

// A formatted number is short and its own buffer is far longer than the
// number: one fixed-size copy of ShortCopy bytes takes it whole, the bytes
// past its end being overwritten by what follows or never written out.
constexpr std::size_t ShortCopy = 32;
static_assert(sizeof(FormattedText::chars) >= ShortCopy);
inline void Put(const FormattedText& text) {
  const std::size_t length = static_cast<std::size_t>(text.length);
  if (length <= ShortCopy && ShortCopy <= BufferCapacity - buffered) {
    std::memcpy(buffer + buffered, text.chars, ShortCopy);
    buffered += length;
    return;
  }
  Put(text.View());
}

void Line(std::string_view text = {}) {
  Put(text);
  Put(LineEnd);
}

// A number is formatted straight into the buffer when the buffer has room for
// the formatter's whole scratch area: no copy of the text, and no wide loads
// that would wait for the formatter's byte stores to retire.
constexpr std::size_t FormatRoom = sizeof(FormattedText::chars);
static_assert(FormatRoom < BufferCapacity);

void PutInteger(std::int64_t value, int width) {
  if (FormatRoom <= BufferCapacity - buffered) {
    buffered += static_cast<std::size_t>(WriteIntegerText(value, width, buffer + buffered));
    return;
  }
  Put(FormatInteger(value, width));
}
void PutFixed(const Real& value, int width) {
  if (FormatRoom <= BufferCapacity - buffered) {
    buffered += static_cast<std::size_t>(WriteFixedText(value, width, 3, buffer + buffered));
    return;
  }
  Put(FormatFixed(value, width, 3));
}
void PutRounded(Real value, int width) { PutFixed(RoundToThousandth(value), width); }

// When "Relazione.csv" exists, it must be a regular file open to writing:
// otherwise the run could not replace it. The open never blocks and never
// truncates.
void CheckExistingReport() {
  struct stat status {};
  if (::stat(ReportPath, &status) != 0) {
    if (errno == ENOENT) return;
    ReportFault("accesso a", errno);
  }
  if (!S_ISREG(status.st_mode)) NotRegularFault();
  const int fd = ::open(ReportPath, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) ReportFault("apertura di", errno);
  const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  ::close(fd);
  if (!regular) NotRegularFault();
}

}  // namespace

void CreateReport() {
  buffered = 0;
  memoryLength = 0;
  if (memorySink != nullptr) {
    ReportFileOpen = true;
    return;
  }
  if (!cleanupRegistered) {
    RegisterCleanup(RemoveTemporaryFile);
    cleanupRegistered = true;
  }
  std::memcpy(temporaryName, TemporaryTemplate, sizeof TemporaryTemplate);
  temporaryFd = ::mkstemp(temporaryName);
  if (temporaryFd < 0) ReportFault("creazione di", errno);
  temporaryExists = 1;
  // The mode of a newly created file, as if it had been created by its name.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(temporaryFd, 0666 & ~mask) != 0) ReportFault("creazione di", errno);
  CheckExistingReport();

  writeFd = temporaryFd;
  if (writeTarget != nullptr) {
    writeFd = ::open(writeTarget, O_WRONLY | O_CLOEXEC);
    if (writeFd < 0) ReportFault("apertura di", errno);
  }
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
    PutInteger(i, 4);
    Put(";");
    PutFixed(NodeTable.X[i], 9);
    Put(";");
    PutFixed(NodeTable.Y[i], 9);
    Put(";");
    PutFixed(NodeTable.PX[i], 9);
    Put(";");
    PutFixed(NodeTable.PY[i], 9);
    Line();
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
  for (int k = 1; k <= BarCount; ++k) {
    const BarEnds ends = BarEndNodes(k);
    PutInteger(ends.first, 4);
    Put(" - ");
    PutInteger(ends.second, 4);
    Put(";");
    PutRounded(BarForceTable[k], 18);
    Line();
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
}

void CloseReport() {
  if (!ReportFileOpen) return;
  FlushBuffer();
  ReportFileOpen = false;
  if (memorySink != nullptr) return;

  if (writeFd != temporaryFd) {
    if (::close(writeFd) != 0) ReportFault("scrittura di", errno);
    writeFd = temporaryFd;
  }
  // A file system that cannot sync says EINVAL: nothing more can be done there.
  if (::fsync(temporaryFd) != 0 && errno != EINVAL) ReportFault("scrittura di", errno);
  if (::close(temporaryFd) != 0) ReportFault("scrittura di", errno);
  temporaryFd = -1;
  writeFd = -1;
  if (::rename(temporaryName, ReportPath) != 0) ReportFault("sostituzione di", errno);
  temporaryExists = 0;
  // Make the new name durable too; a directory that cannot sync is no fault.
  const int directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
}

void SetReportMemorySinkForTest(char* bytes, std::size_t capacity) {
  memorySink = bytes;
  memoryCapacity = bytes != nullptr ? capacity : 0;
  memoryLength = 0;
}

std::size_t ReportMemoryLength() { return memoryLength; }

void SetReportWriteTargetForTest(const char* path) { writeTarget = path; }

std::string_view ReportTemporaryName() {
  return temporaryExists != 0 ? std::string_view(temporaryName) : std::string_view();
}
