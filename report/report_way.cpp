#include "report/report_way.h"

#include <cstdio>
#include <cstring>

#include "base/shutdown.h"

ReportWay DecideReportWay(const ReportFacts& facts) {
  // A folder that lets no name go would keep a temporary name for good, and
  // a dangling link there could never be put aside.
  if (facts.danglingLink && !facts.folderLetsNamesGo) return ReportWay::Impossible;
  if (!facts.exists) {
    // Nothing to write into when the folder refused the new file.
    if (facts.replacementRefused) return ReportWay::Impossible;
    if (facts.unnamedFiles) return ReportWay::ReplacedUnnamed;
    return facts.folderLetsNamesGo ? ReportWay::ReplacedNamed : ReportWay::WrittenInPlace;
  }
  if (facts.severalLinks || facts.mountPoint || facts.foreignInStickyFolder || facts.keepsWhatANewFileCannot ||
      !facts.folderLetsNamesGo || facts.replacementRefused) {
    return ReportWay::WrittenInPlace;
  }
  return facts.unnamedFiles ? ReportWay::ReplacedUnnamed : ReportWay::ReplacedNamed;
}

bool StillTheOpenedReport(const FileIdentity& opened, const FileIdentity& written, const FileIdentity& named) {
  const auto same = [&opened](const FileIdentity& other) {
    return other.present && other.volume == opened.volume && other.file == opened.file;
  };
  return opened.present && same(written) && same(named);
}

// --- The names in the faults and of the temporary files --------------------

namespace {

constexpr std::size_t PathCapacity = 8192;  // a chain of links of the longest targets, cut at its front
constexpr std::size_t ShownCapacity = 512;  // what a fault shows of it

struct ReportNames {
  char report[ReportNameCapacity] = "";
  char path[PathCapacity] = "";  // where the links lead
  char shown[ShownCapacity] = "";
} names;

// Text joined from pieces into a buffer, cut at its front to the room with
// "..." in place of what was cut.
void JoinCutAtTheFront(char* buffer, std::size_t capacity, std::string_view first, std::string_view second) {
  const std::size_t total = first.size() + second.size();
  std::size_t cut = total < capacity ? 0 : total - (capacity - 1) + 3;
  std::size_t length = cut > 0 ? 3 : 0;
  char joined[PathCapacity];
  std::memcpy(joined, "...", length);
  for (const std::string_view piece : {first, second}) {
    const std::size_t skip = cut < piece.size() ? cut : piece.size();
    std::memcpy(joined + length, piece.data() + skip, piece.size() - skip);
    length += piece.size() - skip;
    cut -= skip;
  }
  std::memcpy(buffer, joined, length);
  buffer[length] = '\0';
}

}  // namespace

void StartReportNames(std::string_view name) {
  if (name.size() >= ReportNameCapacity) RunTimeFault(FaultRangeCheck, "nome della relazione troppo lungo");
  std::memcpy(names.report, name.data(), name.size());
  names.report[name.size()] = '\0';
  ForgetLinkTargets();
}

const char* ReportName() { return names.report; }

void ShowLinkTarget(std::string_view target) {
  // The folder of the path so far, unless the target is absolute, then the
  // target.
  const std::string_view path(names.path);
  const std::size_t slash = path.rfind('/');
  const bool absolute = !target.empty() && target[0] == '/';
  JoinCutAtTheFront(names.path, PathCapacity,
                    absolute || slash == std::string_view::npos ? "" : path.substr(0, slash + 1), target);
  JoinCutAtTheFront(names.shown, ShownCapacity, "", names.path);
}

void ForgetLinkTargets() { names.path[0] = names.shown[0] = '\0'; }

std::string_view ShownPath() { return names.shown; }

void MakeTemporaryName(char* name, unsigned long long seed) {
  constexpr std::string_view Letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const int length = std::snprintf(name, TemporaryNameCapacity, ".%s.XXXXXX", names.report);
  for (char* x = name + length - 6; *x != '\0'; ++x) {
    *x = Letters[seed % Letters.size()];
    seed /= Letters.size();
  }
}

bool IsTemporaryName(std::string_view name) {
  const std::string_view report(names.report);
  if (name.size() != report.size() + 8 || name[0] != '.' || name.substr(1, report.size()) != report ||
      name[report.size() + 1] != '.') {
    return false;
  }
  for (const char c : name.substr(report.size() + 2)) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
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
  if (failure.code == ReplacedMeanwhile) {
    FileFaultWithReason(FaultWriteError, action, names.report, names.shown, "il file e' stato tolto o sostituito");
  }
  if (failure.code == LockedElsewhere) {
    FileFaultWithReason(FaultWriteError, action, names.report, names.shown,
                        "la relazione e' bloccata da un altro processo");
  }
  FileFault(FaultWriteError, action, names.report, names.shown, failure);
}

namespace {

[[noreturn]] void FaultNamingTheReport(const char* format) {
  char detail[ReportNameCapacity + 128];
  const int length = std::snprintf(detail, sizeof detail, format, names.report);
  RunTimeFault(FaultWriteError, std::string_view(detail, static_cast<std::size_t>(length)));
}

}  // namespace

void NotRegularFault() { FaultNamingTheReport("%s esiste e non e' un file regolare"); }

void HeldOpenFault() {
  FaultNamingTheReport("%s e' aperto in un altro programma (un foglio di calcolo?): chiuderlo e riprovare");
}
