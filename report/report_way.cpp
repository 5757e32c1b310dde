#include "report/report_way.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/shutdown.h"

// --- The way --------------------------------------------------------------

ReportDecision DecideReportWay(const ReportFacts& facts) {
  // In place writes through every link, and where an overwrite takes new room
  // only a clone keeps the old report whole when there is none.
  const bool inPlaceForbidden =
      (facts.severalLinks && !facts.linksGuarded) || (facts.overwriteTakesRoom && !facts.clones);
  const ReportDecision inPlace{inPlaceForbidden ? ReportWay::Impossible : ReportWay::InPlace, false,
                               facts.overwriteTakesRoom};
  // A folder that lets no name go would keep a temporary name for good, and a
  // dangling link there could never be put aside.
  if (facts.danglingLink && !facts.folderLetsNamesGo) return {};
  if (!facts.exists) {
    if (facts.newFileRefused) return {};
    if (facts.unnamedFiles || facts.folderLetsNamesGo) return {ReportWay::Replaced, false, false};
    return {ReportWay::InPlace, false, false};  // created under its name at the commit
  }
  if ((facts.severalLinks && facts.linksGuarded) || facts.foreignInStickyFolder || facts.keepsWhatANewFileCannot ||
      !facts.folderLetsNamesGo || facts.newFileRefused) {
    return inPlace;
  }
  return {ReportWay::Replaced, !inPlaceForbidden, facts.overwriteTakesRoom};
}

void ImpossibleWayFault(const ReportFacts& facts, unsigned long newFileError) {
  if (facts.danglingLink && !facts.folderLetsNamesGo) ReportFault("sostituzione di", {.code = newFileError});
  if (!facts.exists) ReportFault("creazione della nuova", {.code = newFileError});
  if (facts.severalLinks && !facts.linksGuarded) ReportFault("sostituzione di", {.code = LinksUnguarded});
  ReportFault("scrittura di", {.code = NoRoomInPlace});
}

namespace {

// The report's name and where its links lead.
struct ReportNames {
  char report[ReportNameCapacity] = "";
  char path[8192] = "";  // where the links lead: room for a chain of links of the longest targets
} names;

// The letters and digits of a temporary name's end.
constexpr std::string_view Letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

[[noreturn]] void FaultNamingTheReport(const char* format) {
  char detail[ReportNameCapacity + 128];
  const int length = std::snprintf(detail, sizeof detail, format, names.report);
  RunTimeFault(FaultWriteError, std::string_view(detail, static_cast<std::size_t>(length)));
}

// --- Writing over the report -------------------------------------------------

struct HeldReport {
  char* bytes = nullptr;
  std::size_t length = 0;
  std::size_t capacity = 0;
} held;

// Copies the new bytes [from, to) over the report, from the held bytes or, a
// chunk at a time, from the new file.
unsigned long CopyOver(const OverwriteCalls& calls, unsigned long long from, unsigned long long to) {
  static char chunk[1 << 16];
  while (from < to) {
    const std::size_t count = to - from < sizeof chunk ? static_cast<std::size_t>(to - from) : sizeof chunk;
    // From the new file nothing is held: no offset into the held bytes then.
    const char* bytes = chunk;
    if (calls.read == nullptr) {
      bytes = held.bytes + from;
    } else if (const unsigned long error = calls.read(chunk, count, from); error != 0) {
      return error;
    }
    if (const unsigned long error = calls.write(bytes, count, from); error != 0) return error;
    from += count;
  }
  return 0;
}

// Room first: reserved over the whole new length, or, where the file system
// reserves none, taken by the new tail written beyond the old end first (its
// failure puts the old length back); only then the bytes over the old ones.
unsigned long WriteOverInPlace(const OverwriteCalls& calls, unsigned long long oldLength, unsigned long long length) {
  unsigned long error = calls.reserve(length);
  const bool tailFirst = error == RoomNotReserved && length > oldLength;
  if (error == RoomNotReserved) error = tailFirst ? CopyOver(calls, oldLength, length) : 0;
  if (error != 0) {
    if (tailFirst) calls.cut(oldLength);
    return error;
  }
  return CopyOver(calls, 0, tailFirst ? oldLength : length);
}

}  // namespace

bool HoldBytes(const char* bytes, std::size_t count) {
  if (count > held.capacity - held.length) {
    std::size_t capacity = held.capacity > 0 ? held.capacity : 1 << 16;
    while (count > capacity - held.length) capacity *= 2;
    char* grown = static_cast<char*>(std::realloc(held.bytes, capacity));
    if (grown == nullptr) return false;
    held.bytes = grown;
    held.capacity = capacity;
  }
  if (count > 0) std::memcpy(held.bytes + held.length, bytes, count);
  held.length += count;
  return true;
}

std::string_view HeldBytes() { return std::string_view(held.bytes, held.length); }

void ForgetHeldBytes() {
  std::free(held.bytes);
  held = HeldReport{};
}

unsigned long WriteOverTheReport(const OverwriteCalls& calls, unsigned long long length) {
  constexpr int LockTries = 30;  // a second and a half of pauses
  unsigned long error = calls.lock();
  for (int tries = 1; error == LockedElsewhere && tries < LockTries; ++tries) {
    calls.pause();
    error = calls.lock();
  }
  unsigned long long oldLength = 0;
  if (error == 0) error = calls.identity();
  if (error == 0) error = calls.length(&oldLength);
  if (error == 0) error = calls.clone != nullptr ? calls.clone(oldLength) : WriteOverInPlace(calls, oldLength, length);
  if (error == 0 && length < oldLength) error = calls.cut(length);
  if (error == 0) error = calls.sync();
  if (error == 0) error = calls.identity();
  return error;
}

// --- Which file a name stands for -------------------------------------------

unsigned long StillTheOpenedReport(const FileIdentity& opened, const FileIdentity& written, const FileIdentity& named) {
  return opened.present && written == opened && named == opened ? 0 : ReplacedMeanwhile;
}

// --- The names in the faults and of the temporary files --------------------

void StartReportNames(std::string_view name) {
  if (name.size() >= ReportNameCapacity) RunTimeFault(FaultRangeCheck, "nome della relazione troppo lungo");
  std::memcpy(names.report, name.data(), name.size());
  names.report[name.size()] = '\0';
  ForgetLinkTargets();
}

const char* ReportName() { return names.report; }

void ShowLinkTarget(std::string_view target) {
  // The folder of the path so far (unless the target is absolute), then the
  // target; a chain beyond the room shows its last target alone.
  target = target.substr(0, sizeof names.path - 1);
  const std::size_t slash = std::string_view(names.path).rfind('/');
  std::size_t keep = (!target.empty() && target[0] == '/') || slash == std::string_view::npos ? 0 : slash + 1;
  if (keep + target.size() >= sizeof names.path) keep = 0;
  std::memcpy(names.path + keep, target.data(), target.size());
  names.path[keep + target.size()] = '\0';
}

void ForgetLinkTargets() { names.path[0] = '\0'; }

std::string_view ShownPath() { return names.path; }

void MakeTemporaryName(char* name, unsigned long long seed) {
  const int length = std::snprintf(name, TemporaryNameCapacity, ".%s.XXXXXX", names.report);
  for (char* x = name + length - 6; *x != '\0'; ++x) {
    *x = Letters[seed % Letters.size()];
    seed /= Letters.size();
  }
}

bool IsTemporaryName(std::string_view name) {
  const std::string_view report(names.report);
  return name.size() == report.size() + 8 && name[0] == '.' && name.substr(1, report.size()) == report &&
         name[report.size() + 1] == '.' && name.substr(report.size() + 2).find_first_not_of(Letters) == name.npos;
}

// --- Leftovers of a dead run ----------------------------------------------

bool IsLeftoverOfADeadRun(const LeftoverFacts& found, bool emptyIsDead) {
  constexpr long long FewSeconds = 5;
  if (!found.unheld) return false;
  if (found.length == 0) return emptyIsDead || found.ageSeconds >= FewSeconds;
  return found.start.size() == ReportStartLength && found.start.substr(0, ProgramName.size()) == ProgramName &&
         found.start.substr(ProgramName.size()) == "\r\n";
}

// --- Faults -------------------------------------------------------------------

void ReportFault(std::string_view action, const SystemFailure& failure) {
  constexpr struct {
    unsigned long code;
    std::string_view reason;
  } Reasons[] = {
      {ReplacedMeanwhile, "il file e' stato tolto o sostituito"},
      {LockedElsewhere, "la relazione e' bloccata da un altro processo"},
      {LinksUnguarded, "ha altri collegamenti fisici, in una cartella in cui altri possono scrivere"},
      {NoRoomInPlace, "il file system non puo' riservare lo spazio per riscriverla al suo posto"},
  };
  char buffer[64];
  std::string_view reason = FileFaultReasonText(failure, buffer, sizeof buffer);
  for (const auto& r : Reasons) {
    if (r.code == failure.code) reason = r.reason;
  }
  FileFaultWithReason(FaultWriteError, action, names.report, names.path, reason);
}

void NotRegularFault() { FaultNamingTheReport("%s esiste e non e' un file regolare"); }

void HeldOpenFault() {
  FaultNamingTheReport("%s e' aperto in un altro programma (un foglio di calcolo?): chiuderlo e riprovare");
}
