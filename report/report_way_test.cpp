// The way a new report takes the old one's place, for every case the user
// guide lists: a table over the facts, on every machine.
#include "report/report_way.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/shutdown.h"

namespace {

// Only `exists` leaves its default, so these facts alone give ReplacedUnnamed: folderLetsNamesGo
// and unnamedFiles start out true.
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
      {"an absolute target after a relative one", {"uno/tramite.csv", "/srv/vera.csv"}, "/srv/vera.csv"},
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

namespace {

// A report file in memory behind the calls of WriteOverTheReport: what each
// call answers is set by a case; what was done to the file is recorded.
struct FakeReport {
  std::string bytes;   // the report's content
  std::string source;  // the new file's, where the bytes come from a file
  int lockedFor = 0;   // tries of the lock that find it held
  int lockTries = 0;
  int pauses = 0;
  std::vector<unsigned long> identities;  // answers of the identity checks, in turn (then 0)
  int identityChecks = 0;
  unsigned long lengthError = 0;
  unsigned long reserved = 0;  // the reservation's answer
  unsigned long long reservedLength = 0;
  unsigned long long failWriteAt = ~0ULL;  // a write that reaches this offset fails
  unsigned long writeError = 0;
  unsigned long readError = 0;
  unsigned long cutError = 0;
  unsigned long syncError = 0;
  std::vector<std::pair<unsigned long long, std::size_t>> writes;  // offset and count of each
  std::vector<std::string> steps;                                  // the calls, in order
} fake;

unsigned long FakeLock() {
  fake.steps.push_back("lock");
  return ++fake.lockTries <= fake.lockedFor ? LockedElsewhere : 0;
}
void FakePause() { ++fake.pauses; }
unsigned long FakeIdentity() {
  fake.steps.push_back("identity");
  const std::size_t check = static_cast<std::size_t>(fake.identityChecks++);
  return check < fake.identities.size() ? fake.identities[check] : 0;
}
unsigned long FakeLength(unsigned long long* length) {
  *length = fake.bytes.size();
  return fake.lengthError;
}
unsigned long FakeReserve(unsigned long long length) {
  fake.steps.push_back("reserve");
  fake.reservedLength = length;
  return fake.reserved;
}
unsigned long FakeWrite(const char* bytes, std::size_t count, unsigned long long offset) {
  fake.steps.push_back("write");
  fake.writes.emplace_back(offset, count);
  // A write that reaches the failing offset writes up to it, then fails (a
  // disk full on the way).
  const std::size_t kept = offset + count > fake.failWriteAt
                               ? (fake.failWriteAt > offset ? static_cast<std::size_t>(fake.failWriteAt - offset) : 0)
                               : count;
  if (fake.bytes.size() < offset + kept) fake.bytes.resize(offset + kept, '\0');
  fake.bytes.replace(offset, kept, bytes, kept);
  return kept < count ? fake.writeError : 0;
}
unsigned long FakeRead(char* bytes, std::size_t count, unsigned long long offset) {
  if (fake.readError != 0) return fake.readError;
  fake.source.copy(bytes, count, offset);
  return 0;
}
unsigned long FakeCut(unsigned long long length) {
  fake.steps.push_back("cut");
  if (fake.cutError == 0) fake.bytes.resize(length);
  return fake.cutError;
}
unsigned long FakeSync() {
  fake.steps.push_back("sync");
  return fake.syncError;
}
unsigned long FakeClone(unsigned long long oldLength) {
  fake.steps.push_back("clone");
  std::string cloned = fake.source;
  if (cloned.size() < oldLength) cloned.resize(oldLength, '\0');  // the staged file, padded
  fake.bytes = cloned;
  return 0;
}

OverwriteCalls FakeCalls() {
  return {FakeLock, FakePause, FakeIdentity, FakeLength, FakeReserve, FakeWrite, FakeCut, FakeSync, nullptr, nullptr};
}

// The held bytes of a new report, written through HoldBytes.
unsigned long long Hold(const std::string& bytes) {
  ForgetHeldBytes();
  EXPECT_TRUE(HoldBytes(bytes.data(), bytes.size()));
  return bytes.size();
}

const std::string OldBytes = "the old report, byte for byte, before the new one\r\n";
const std::string ShortBytes = "a new report\r\n";
const std::string LongBytes = "a new report, longer than the old one, every byte of it in its place\r\n";

TEST(WriteOverTheReport, TheRoomFirstThenEveryByteUnderTheLockBetweenTwoLooksAtTheName) {
  using Steps = std::vector<std::string>;
  const struct {
    const char* label;
    std::string newBytes;
    unsigned long reserved;
    std::string written;  // what the report holds after
    Steps steps;
    std::vector<std::pair<unsigned long long, std::size_t>> writes;
  } cases[] = {
      {"longer, the whole length reserved",
       LongBytes,
       0,
       LongBytes,
       Steps{"lock", "identity", "reserve", "write", "sync", "identity"},
       {{0, LongBytes.size()}}},
      {"shorter: written over, then cut",
       ShortBytes,
       0,
       ShortBytes,
       Steps{"lock", "identity", "reserve", "write", "cut", "sync", "identity"},
       {{0, ShortBytes.size()}}},
      {"as long as the old one: no cut",
       std::string(OldBytes.size(), 'n'),
       0,
       std::string(OldBytes.size(), 'n'),
       Steps{"lock", "identity", "reserve", "write", "sync", "identity"},
       {{0, OldBytes.size()}}},
      {"longer, where no room is reserved: the tail first",
       LongBytes,
       RoomNotReserved,
       LongBytes,
       Steps{"lock", "identity", "reserve", "write", "write", "sync", "identity"},
       {{OldBytes.size(), LongBytes.size() - OldBytes.size()}, {0, OldBytes.size()}}},
      {"shorter, where no room is reserved: no tail",
       ShortBytes,
       RoomNotReserved,
       ShortBytes,
       Steps{"lock", "identity", "reserve", "write", "cut", "sync", "identity"},
       {{0, ShortBytes.size()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fake = FakeReport{};
    fake.bytes = OldBytes;
    fake.reserved = c.reserved;
    EXPECT_EQ(WriteOverTheReport(FakeCalls(), Hold(c.newBytes)), 0u);
    EXPECT_EQ(fake.bytes, c.written);
    EXPECT_EQ(fake.steps, c.steps);
    EXPECT_EQ(fake.writes, c.writes);
    EXPECT_EQ(fake.reservedLength, c.newBytes.size());
  }
}

// Every refusal before the first byte leaves the old report whole, its length
// too; a refusal after it is returned all the same.
TEST(WriteOverTheReport, ARefusalBeforeTheFirstByteLeavesTheOldReportWhole) {
  const struct {
    const char* label;
    void (*set)();
    std::string newBytes;
    unsigned long error;
    bool oldWhole;
  } cases[] = {
      {"the lock held by another process throughout", [] { fake.lockedFor = 30; }, LongBytes, LockedElsewhere, true},
      {"the name stands for another file before the first byte", [] { fake.identities = {ReplacedMeanwhile}; },
       LongBytes, ReplacedMeanwhile, true},
      {"the name cannot be looked at before the first byte", [] { fake.identities = {5}; }, LongBytes, 5, true},
      {"the old length cannot be read", [] { fake.lengthError = 9; }, LongBytes, 9, true},
      {"the room refused (a full disk, a quota, a size limit)", [] { fake.reserved = 28; }, LongBytes, 28, true},
      {"the room refused for a shorter report", [] { fake.reserved = 27; }, ShortBytes, 27, true},
      {"no room reserved, and the tail refused: the old length back",
       [] {
         fake.reserved = RoomNotReserved;
         fake.failWriteAt = OldBytes.size() + 3;
         fake.writeError = 28;
       },
       LongBytes, 28, true},
      {"a write refused in the body",
       [] {
         fake.failWriteAt = 10;
         fake.writeError = 5;
       },
       LongBytes, 5, false},
      {"the cut refused", [] { fake.cutError = 27; }, ShortBytes, 27, false},
      {"the sync refused", [] { fake.syncError = 5; }, LongBytes, 5, false},
      {"saved over by another program after the last sync",
       [] {
         fake.identities = {0, ReplacedMeanwhile};
       },
       LongBytes, ReplacedMeanwhile, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fake = FakeReport{};
    fake.bytes = OldBytes;
    c.set();
    EXPECT_EQ(WriteOverTheReport(FakeCalls(), Hold(c.newBytes)), c.error);
    if (c.oldWhole) {
      EXPECT_EQ(fake.bytes, OldBytes);
    } else {
      EXPECT_NE(fake.bytes, OldBytes);
    }
  }
}

// Another process's lock is waited for, a pause between two tries, up to 30
// tries; the lock is the first step, before any look at the file.
TEST(WriteOverTheReport, TheLockIsTriedThirtyTimesAPauseBetweenTwo) {
  for (const int held : {0, 1, 29, 30, 31}) {
    SCOPED_TRACE(held);
    fake = FakeReport{};
    fake.bytes = OldBytes;
    fake.lockedFor = held;
    const unsigned long error = WriteOverTheReport(FakeCalls(), Hold(LongBytes));
    EXPECT_EQ(error, held < 30 ? 0 : LockedElsewhere);
    EXPECT_EQ(fake.lockTries, held < 30 ? held + 1 : 30);
    EXPECT_EQ(fake.pauses, held < 30 ? held : 29);
    EXPECT_EQ(fake.bytes, held < 30 ? LongBytes : OldBytes);
    EXPECT_EQ(fake.identityChecks, held < 30 ? 2 : 0);
  }
}

// From a file (a replacement refused at the commit): the bytes come a chunk
// at a time, each written where it was read; a failed read writes nothing
// more.
TEST(WriteOverTheReport, FromTheNewFileTheBytesComeAChunkAtATime) {
  std::string longest;
  for (int i = 0; longest.size() < 200000; ++i) longest += std::to_string(i) + ";";
  // Nothing is held when a refused rename is finished from the new file; and
  // bytes held by a test are not the ones written either.
  for (const bool held : {false, true})
    for (const std::string& source : {ShortBytes, LongBytes, longest}) {
      SCOPED_TRACE(std::to_string(source.size()) + (held ? ", bytes held" : ", nothing held"));
      fake = FakeReport{};
      fake.bytes = OldBytes;
      fake.source = source;
      OverwriteCalls calls = FakeCalls();
      calls.read = FakeRead;
      ForgetHeldBytes();
      if (held) Hold("not these bytes");
      EXPECT_EQ(WriteOverTheReport(calls, source.size()), 0u);
      EXPECT_EQ(fake.bytes, source);
      unsigned long long next = 0;
      for (const auto& [offset, count] : fake.writes) {
        EXPECT_EQ(offset, next);
        EXPECT_LE(count, 1u << 16);
        next += count;
      }
      EXPECT_EQ(next, source.size());
    }
  fake = FakeReport{};
  fake.bytes = OldBytes;
  fake.source = LongBytes;
  fake.readError = 5;
  OverwriteCalls calls = FakeCalls();
  calls.read = FakeRead;
  EXPECT_EQ(WriteOverTheReport(calls, LongBytes.size()), 5u);
  EXPECT_EQ(fake.bytes, OldBytes);
  EXPECT_TRUE(fake.writes.empty());
}

// Where an overwrite takes new room, a staged file is cloned over the report
// instead of the writes, then cut to the new length where it was shorter.
TEST(WriteOverTheReport, AStagedFileIsClonedOverTheReportThenCut) {
  for (const std::string& source : {ShortBytes, LongBytes}) {
    SCOPED_TRACE(source.size());
    fake = FakeReport{};
    fake.bytes = OldBytes;
    fake.source = source;
    OverwriteCalls calls = FakeCalls();
    calls.clone = FakeClone;
    EXPECT_EQ(WriteOverTheReport(calls, source.size()), 0u);
    EXPECT_EQ(fake.bytes, source);
    EXPECT_TRUE(fake.writes.empty());
    EXPECT_EQ(fake.reservedLength, 0u);  // no reservation: the staged file took the room
    EXPECT_EQ(fake.steps.back(), "identity");
  }
}

// The held bytes grow as they come, in pieces of any size, and are let go.
TEST(HeldBytes, GrowAsTheyComeAndAreLetGo) {
  ForgetHeldBytes();
  std::string expected;
  for (std::size_t size : {0u, 1u, 7u, 65536u, 3u, 200000u, 65535u, 1u}) {
    const std::string piece(size, static_cast<char>('a' + size % 26));
    ASSERT_TRUE(HoldBytes(piece.data(), piece.size()));
    expected += piece;
    ASSERT_EQ(HeldBytes().size(), expected.size());
  }
  EXPECT_TRUE(HeldBytes() == expected);
  ForgetHeldBytes();
  EXPECT_EQ(HeldBytes().size(), 0u);
  ASSERT_TRUE(HoldBytes("x", 1));
  EXPECT_EQ(HeldBytes(), "x");
  ForgetHeldBytes();
}

// An identity is the file's volume and number: the report may be written
// over only while the name and the file written stand for the file opened.
TEST(FileIdentityTest, TheReportIsWrittenOverOnlyWhileItIsTheFileOpened) {
  const FileIdentity opened{true, 7, 42};
  const FileIdentity none;
  const struct {
    const char* label;
    FileIdentity opened, written, named;
    unsigned long still;
  } cases[] = {
      {"the same file", opened, opened, opened, 0},
      {"no file opened", none, none, none, ReplacedMeanwhile},
      {"the name removed", opened, opened, none, ReplacedMeanwhile},
      {"the file written has no name left", opened, none, opened, ReplacedMeanwhile},
      {"saved over: another file under the name", opened, opened, {true, 7, 43}, ReplacedMeanwhile},
      {"the same number on another volume", opened, opened, {true, 8, 42}, ReplacedMeanwhile},
      {"another file written", opened, {true, 7, 43}, opened, ReplacedMeanwhile},
  };
  for (const auto& c : cases) EXPECT_EQ(StillTheOpenedReport(c.opened, c.written, c.named), c.still) << c.label;
}

// A way that keeps no promise faults at the open with the reason.
TEST(ReportWay, AnImpossibleWaySaysWhy) {
  StartReportNames("Relazione.csv");
  ReportFacts dangling;
  dangling.danglingLink = true;
  dangling.folderLetsNamesGo = false;
  EXPECT_EXIT(ImpossibleWayFault(dangling, 1), ExitedWithCode(FaultExitStatus),
              HasSubstr("101 (Write error): sostituzione di Relazione.csv: "));
  EXPECT_EXIT(ImpossibleWayFault(ReportFacts{}, 1), ExitedWithCode(FaultExitStatus),
              HasSubstr("101 (Write error): creazione della nuova Relazione.csv: "));
  ReportFacts linked = OldReport();
  linked.severalLinks = true;
  linked.foreignInStickyFolder = true;
  EXPECT_EXIT(ImpossibleWayFault(linked, 1), ExitedWithCode(FaultExitStatus),
              HasSubstr("101 (Write error): sostituzione di Relazione.csv: ha altri collegamenti fisici, in una "
                        "cartella in cui altri possono scrivere\r\n"));
  ReportFacts copyOnWrite = OldReport();
  copyOnWrite.overwriteTakesRoom = true;
  copyOnWrite.severalLinks = copyOnWrite.linksGuarded = true;
  EXPECT_EXIT(ImpossibleWayFault(copyOnWrite, 1), ExitedWithCode(FaultExitStatus),
              HasSubstr("101 (Write error): scrittura di Relazione.csv: il file system non puo' riservare lo spazio "
                        "per riscriverla al suo posto\r\n"));
}

}  // namespace
