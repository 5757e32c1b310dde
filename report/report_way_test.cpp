// The way a new report takes the old one's place, for every case the user
// guide lists: a table over the facts, on every machine.
#include "report/report_way.h"

#include <gtest/gtest.h>

namespace {

ReportFacts OldReport() {
  ReportFacts facts;
  facts.exists = true;
  return facts;
}

TEST(ReportWay, EveryCaseOfTheGuideGetsItsWay) {
  using W = ReportWay;
  struct Case {
    const char* label;
    ReportFacts facts;
    W way;
  };
  auto with = [](ReportFacts facts, auto change) {
    change(facts);
    return facts;
  };
  const ReportFacts old = OldReport();
  const ReportFacts none;
  const Case cases[] = {
      {"a plain report (or a link's target that is one)", old, W::ReplacedUnnamed},
      {"a plain report where no file without a name can be made",
       with(old, [](ReportFacts& f) { f.unnamedFiles = false; }), W::ReplacedNamed},
      {"no report", none, W::ReplacedUnnamed},
      {"no report, no file without a name", with(none, [](ReportFacts& f) { f.unnamedFiles = false; }),
       W::ReplacedNamed},
      {"a dangling link: replaced by a regular file", with(none, [](ReportFacts& f) { f.danglingLink = true; }),
       W::ReplacedUnnamed},
      {"several hard links", with(old, [](ReportFacts& f) { f.severalLinks = true; }), W::WrittenInPlace},
      {"mounted on its own", with(old, [](ReportFacts& f) { f.mountPoint = true; }), W::WrittenInPlace},
      {"another user's report in a sticky folder", with(old, [](ReportFacts& f) { f.foreignInStickyFolder = true; }),
       W::WrittenInPlace},
      {"something set on it that no new file can carry",
       with(old, [](ReportFacts& f) { f.keepsWhatANewFileCannot = true; }), W::WrittenInPlace},
      {"a folder that lets no name go (append-only, immutable)",
       with(old, [](ReportFacts& f) { f.folderLetsNamesGo = false; }), W::WrittenInPlace},
      {"a replacement refused (an owner not given, a folder that takes no file, a rename refused)",
       with(old, [](ReportFacts& f) { f.replacementRefused = true; }), W::WrittenInPlace},
      {"no report in a folder that lets no name go: linked under its name at once",
       with(none, [](ReportFacts& f) { f.folderLetsNamesGo = false; }), W::ReplacedUnnamed},
      {"no report in a folder that lets no name go, no file without a name: created at the commit",
       with(none,
            [](ReportFacts& f) {
              f.folderLetsNamesGo = false;
              f.unnamedFiles = false;
            }),
       W::WrittenInPlace},
      {"a dangling link in a folder that lets no name go",
       with(none,
            [](ReportFacts& f) {
              f.danglingLink = true;
              f.folderLetsNamesGo = false;
            }),
       W::Impossible},
      {"no report, and the folder refuses a new file", with(none, [](ReportFacts& f) { f.replacementRefused = true; }),
       W::Impossible},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(DecideReportWay(c.facts), c.way);
  }
}

// A fact that sends the report in place does so whatever else holds: the way
// is never a replacement that would undo it.
TEST(ReportWay, AnyReasonForThePlaceWinsOverEveryOtherFact) {
  for (int bits = 0; bits < 1 << 7; ++bits) {
    ReportFacts f = OldReport();
    f.severalLinks = (bits & 1) != 0;
    f.mountPoint = (bits & 2) != 0;
    f.foreignInStickyFolder = (bits & 4) != 0;
    f.keepsWhatANewFileCannot = (bits & 8) != 0;
    f.folderLetsNamesGo = (bits & 16) == 0;
    f.replacementRefused = (bits & 32) != 0;
    f.unnamedFiles = (bits & 64) != 0;
    f.danglingLink = false;
    const bool inPlace = (bits & 63) != 0;
    SCOPED_TRACE(bits);
    const ReportWay way = DecideReportWay(f);
    if (inPlace) {
      EXPECT_EQ(way, ReportWay::WrittenInPlace);
    } else {
      EXPECT_EQ(way, f.unnamedFiles ? ReportWay::ReplacedUnnamed : ReportWay::ReplacedNamed);
    }
  }
}

}  // namespace
