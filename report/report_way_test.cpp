// The way a new report takes the old one's place, for every case the user
// guide lists: a table over the facts, on every machine.
#include "report/report_way.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/shutdown.h"

namespace {

ReportFacts OldReport() {
  ReportFacts facts;
  facts.exists = true;
  return facts;
}

// Every case of the user guide gets its way, decided once at the open: the
// way, whether a replacement the system refuses at the commit is finished in
// place, and whether in place goes by a clone.
TEST(ReportWay, EveryCaseOfTheGuideGetsItsWay) {
  using W = ReportWay;
  struct Case {
    const char* label;
    ReportFacts facts;
    ReportDecision decision;
  };
  auto with = [](ReportFacts facts, auto change) {
    change(facts);
    return facts;
  };
  const ReportFacts old = OldReport();
  const ReportFacts none;
  const auto linked = [](ReportFacts& f) { f.severalLinks = true; };
  const auto guarded = [](ReportFacts& f) {
    f.severalLinks = true;
    f.linksGuarded = true;
  };
  const auto copyOnWrite = [](ReportFacts& f) {
    f.overwriteTakesRoom = true;
    f.clones = true;
  };
  const Case cases[] = {
      {"a plain report (or a link's target that is one)", old, {W::Replaced, true, false}},
      {"a plain report where no file without a name can be made",
       with(old, [](ReportFacts& f) { f.unnamedFiles = false; }),
       {W::Replaced, true, false}},
      {"no report", none, {W::Replaced, false, false}},
      {"no report, no file without a name",
       with(none, [](ReportFacts& f) { f.unnamedFiles = false; }),
       {W::Replaced, false, false}},
      {"a dangling link: replaced by a regular file",
       with(none, [](ReportFacts& f) { f.danglingLink = true; }),
       {W::Replaced, false, false}},
      {"several hard links nobody else could have made", with(old, guarded), {W::InPlace, false, false}},
      {"several hard links in a folder others may write: replaced, never written through",
       with(old, linked),
       {W::Replaced, false, false}},
      {"another user's report in a sticky folder",
       with(old, [](ReportFacts& f) { f.foreignInStickyFolder = true; }),
       {W::InPlace, false, false}},
      {"another user's report with other links in a sticky folder",
       with(with(old, linked), [](ReportFacts& f) { f.foreignInStickyFolder = true; }),
       {}},
      {"something set on it that no new file can carry",
       with(old, [](ReportFacts& f) { f.keepsWhatANewFileCannot = true; }),
       {W::InPlace, false, false}},
      {"a folder that lets no name go (append-only, immutable)",
       with(old, [](ReportFacts& f) { f.folderLetsNamesGo = false; }),
       {W::InPlace, false, false}},
      {"a new file refused (an owner not given, a folder that takes no file)",
       with(old, [](ReportFacts& f) { f.newFileRefused = true; }),
       {W::InPlace, false, false}},
      {"a new file refused, and other links in a folder others may write",
       with(with(old, linked), [](ReportFacts& f) { f.newFileRefused = true; }),
       {}},
      {"no report in a folder that lets no name go: linked under its name at once",
       with(none, [](ReportFacts& f) { f.folderLetsNamesGo = false; }),
       {W::Replaced, false, false}},
      {"no report in a folder that lets no name go, no file without a name: created at the commit",
       with(none,
            [](ReportFacts& f) {
              f.folderLetsNamesGo = false;
              f.unnamedFiles = false;
            }),
       {W::InPlace, false, false}},
      {"a dangling link in a folder that lets no name go",
       with(none,
            [](ReportFacts& f) {
              f.danglingLink = true;
              f.folderLetsNamesGo = false;
            }),
       {}},
      {"no report, and the folder refuses a new file", with(none, [](ReportFacts& f) { f.newFileRefused = true; }), {}},
      {"copy on write, cloning: a plain report", with(old, copyOnWrite), {W::Replaced, true, true}},
      {"copy on write, cloning: several links", with(with(old, copyOnWrite), guarded), {W::InPlace, false, true}},
      {"copy on write, no clone: a plain report is replaced, never finished in place",
       with(old, [](ReportFacts& f) { f.overwriteTakesRoom = true; }),
       {W::Replaced, false, true}},
      {"copy on write, no clone: several links",
       with(with(old, guarded), [](ReportFacts& f) { f.overwriteTakesRoom = true; }),
       {}},
      {"copy on write, no clone: no report",
       with(none, [](ReportFacts& f) { f.overwriteTakesRoom = true; }),
       {W::Replaced, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ReportDecision decided = DecideReportWay(c.facts);
    EXPECT_EQ(decided.way, c.decision.way);
    EXPECT_EQ(decided.inPlaceAtCommit, c.decision.inPlaceAtCommit);
    if (decided.way != ReportWay::Impossible) {
      EXPECT_EQ(decided.byClone, c.decision.byClone);
    }
  }
}

// Over every combination of the facts of an old report: a reason for the
// place wins wherever in place keeps the promise; links others could have
// planted are never written through, and an overwrite that takes room nothing
// reserves never happens, at the open or at the commit.
TEST(ReportWay, InPlaceWhereverItKeepsThePromiseAndNowhereElse) {
  for (int bits = 0; bits < 1 << 9; ++bits) {
    ReportFacts f = OldReport();
    f.severalLinks = (bits & 1) != 0;
    f.linksGuarded = (bits & 2) != 0;
    f.foreignInStickyFolder = (bits & 4) != 0;
    f.keepsWhatANewFileCannot = (bits & 8) != 0;
    f.folderLetsNamesGo = (bits & 16) == 0;
    f.newFileRefused = (bits & 32) != 0;
    f.unnamedFiles = (bits & 64) != 0;
    f.overwriteTakesRoom = (bits & 128) != 0;
    f.clones = (bits & 256) != 0;
    SCOPED_TRACE(bits);
    const bool forbidden = (f.severalLinks && !f.linksGuarded) || (f.overwriteTakesRoom && !f.clones);
    const bool wantsPlace = (f.severalLinks && f.linksGuarded) || f.foreignInStickyFolder ||
                            f.keepsWhatANewFileCannot || !f.folderLetsNamesGo || f.newFileRefused;
    const ReportDecision decided = DecideReportWay(f);
    if (forbidden) {
      EXPECT_NE(decided.way, ReportWay::InPlace);
      EXPECT_FALSE(decided.inPlaceAtCommit);
    }
    EXPECT_EQ(decided.way, wantsPlace ? (forbidden ? ReportWay::Impossible : ReportWay::InPlace) : ReportWay::Replaced);
    if (decided.way == ReportWay::InPlace) {
      EXPECT_EQ(decided.byClone, f.overwriteTakesRoom);
    }
  }
}

}  // namespace

namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// Where the links lead is shown from the working folder: each target from the
// folder of the one before, an absolute one as it is; never refused for its
// length (a fault shows the end of a long one, base/file_fault_test.cpp).
TEST(ReportNames, TheShownPathFollowsEachTargetFromTheFolderOfTheOneBefore) {
  const std::string longName(1199, 'n');
  const std::string longPath = "a/" + std::string(4000, 'p') + "/" + std::string(4000, 'q') + "/vera.csv";
  const struct {
    const char* label;
    std::vector<std::string> targets;
    std::string shown;
  } cases[] = {
      {"no link", {}, ""},
      {"a target in the same folder", {"vera.csv"}, "vera.csv"},
      {"a chain through two folders", {"uno/tramite.csv", "due/vera.csv"}, "uno/due/vera.csv"},
      {"an absolute target, then a relative one", {"/srv/dati/tramite.csv", "vera.csv"}, "/srv/dati/vera.csv"},
      {"a relative target after an absolute one", {"/srv/tramite.csv", "../vera.csv"}, "/srv/../vera.csv"},
      {"a target of 1199 characters", {"archivio/" + longName}, "archivio/" + longName},
      {"a link of 1199 characters to a target beside it", {"archivio/" + longName, "vera.csv"}, "archivio/vera.csv"},
      {"a chain beyond the room: its last target alone", {longPath, "x/" + longPath}, "x/" + longPath},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    StartReportNames("Relazione.csv");
    for (const std::string& target : c.targets) ShowLinkTarget(target);
    EXPECT_EQ(std::string(ShownPath()), c.shown);
  }
  ShowLinkTarget("altro.csv");
  StartReportNames("Relazione.csv");
  EXPECT_EQ(ShownPath(), "");
}

TEST(ReportNames, ANameLongerThanItsRoomIsAFaultOfTheProgram) {
  EXPECT_EXIT(StartReportNames(std::string(ReportNameCapacity, 'r')), ExitedWithCode(FaultExitStatus),
              HasSubstr("201 (Range check error): nome della relazione troppo lungo"));
}

// Temporary files are named after the report, whatever it stands for, with
// six letters or digits; only that exact pattern is one.
TEST(ReportNames, TemporaryNamesAreNamedAfterTheReport) {
  StartReportNames("Relazione.csv");
  char name[TemporaryNameCapacity];
  std::vector<std::string> made;
  for (unsigned long long seed : {0ULL, 1ULL, 61ULL, 62ULL, 56800235583ULL, ~0ULL}) {
    MakeTemporaryName(name, seed);
    made.push_back(name);
    EXPECT_TRUE(IsTemporaryName(name)) << name;
  }
  EXPECT_EQ(made[0], ".Relazione.csv.AAAAAA");
  EXPECT_EQ(made[1], ".Relazione.csv.BAAAAA");
  EXPECT_EQ(made[2], ".Relazione.csv.9AAAAA");
  EXPECT_EQ(made[3], ".Relazione.csv.ABAAAA");
  EXPECT_EQ(made[4], ".Relazione.csv.999999");
  const struct {
    const char* name;
    bool temporary;
  } cases[] = {
      {".Relazione.csv.Ab3dE9", true},
      {".Relazione.csv.Ab3dE", false},
      {".Relazione.csv.Ab3dE90", false},
      {".Relazione.csv.Ab3dE-", false},
      {".Relazione.csv.Ab3dE9.bak", false},
      {"Relazione.csv.Ab3dE9", false},
      {"xRelazione.csv.Ab3dE9", false},
      {".Relazione.csvxAb3dE9", false},
      {".relazione.csv.Ab3dE9", false},
      {".vera.csv.Ab3dE9", false},
      {".Relazione.csv.Ab\xC3\xA8"
       "E",
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsTemporaryName(c.name), c.temporary) << c.name;
}

// What a dead run left is cleared, and nothing else: a file nobody holds,
// beginning as a report does, or empty (where a living run may have made it
// named and not yet locked, only once a few seconds old).
TEST(Leftovers, OnlyADeadRunsFileIsCleared) {
  const std::string header = "CALBONESTRIVADUMPEL\r\n";
  const struct {
    const char* label;
    LeftoverFacts found;
    bool cleared;  // where an empty file may be a living run's
    bool clearedWhereEmptyIsDead;
  } cases[] = {
      {"a report begun", {true, 900, 0, header}, true, true},
      {"empty and old", {true, 0, 5, ""}, true, true},
      {"empty and young", {true, 0, 4, ""}, false, true},
      {"empty, with a time ahead of the clock", {true, 0, -60, ""}, false, true},
      {"held by a living run", {false, 900, 60, header}, false, false},
      {"held, empty and old", {false, 0, 60, ""}, false, false},
      {"the user's own notes", {true, 20, 60, "the user's own note"}, false, false},
      {"shorter than a report's first line", {true, 5, 60, "CALBO"}, false, false},
      {"the first line without its line end", {true, 900, 60, "CALBONESTRIVADUMPEL\r "}, false, false},
      {"the first line ended by LF alone", {true, 900, 60, "CALBONESTRIVADUMPEL\n\r"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsLeftoverOfADeadRun(c.found, false), c.cleared);
    EXPECT_EQ(IsLeftoverOfADeadRun(c.found, true), c.clearedWhereEmptyIsDead);
  }
}

// Every fault of the report file names the report (and where its links
// lead), with the reason in Italian.
TEST(ReportFaults, EachNamesTheReportAndWhereItsLinksLead) {
  StartReportNames("Relazione.csv");
  EXPECT_EXIT(ReportFault("scrittura di", {.code = ReplacedMeanwhile}), ExitedWithCode(FaultExitStatus),
              HasSubstr("101 (Write error): scrittura di Relazione.csv: il file e' stato tolto o sostituito\r\n"));
  EXPECT_EXIT(ReportFault("scrittura di", {.code = LockedElsewhere}), ExitedWithCode(FaultExitStatus),
              HasSubstr("101 (Write error): scrittura di Relazione.csv: la relazione e' bloccata da un altro "
                        "processo\r\n"));
  EXPECT_EXIT(NotRegularFault(), ExitedWithCode(FaultExitStatus),
              HasSubstr("101 (Write error): Relazione.csv esiste e non e' un file regolare\r\n"));
  EXPECT_EXIT(HeldOpenFault(), ExitedWithCode(FaultExitStatus),
              HasSubstr("101 (Write error): Relazione.csv e' aperto in un altro programma (un foglio di calcolo?): "
                        "chiuderlo e riprovare\r\n"));
  ShowLinkTarget("archivio/vera.csv");
  EXPECT_EXIT(ReportFault("sostituzione di", {.code = 0, .folderRemoved = true}), ExitedWithCode(FaultExitStatus),
              HasSubstr("101 (Write error): sostituzione di Relazione.csv (in archivio/vera.csv): la cartella e' "
                        "stata tolta\r\n"));
}

}  // namespace
