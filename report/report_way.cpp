#include "report/report_way.h"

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
