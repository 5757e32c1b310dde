// The tables' pages brought in at once on POSIX systems: afterwards every page
// of the range is resident, the pages around it are not, and every byte is
// what it was; nothing happens for an empty range.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/memory.h"
#include "model/model.h"

namespace {

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// Fresh pages of the program's zeroed data, as the tables are: a private
// anonymous mapping, untouched, its own for each test.
class FreshPages {
 public:
  explicit FreshPages(std::size_t count) : size_(count * Page()) {
    base_ =
        static_cast<unsigned char*>(mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  }
  ~FreshPages() {
    if (base_ != MAP_FAILED) munmap(base_, size_);
  }
  static std::size_t Page() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }
  unsigned char* At(std::size_t offset) const { return base_ + offset; }
  bool Ok() const { return base_ != MAP_FAILED; }
  // Which pages are resident, one flag per page.
  std::vector<bool> Resident() const {
    std::vector<unsigned char> flags(size_ / Page());
    EXPECT_EQ(mincore(base_, size_, flags.data()), 0);
    std::vector<bool> resident;
    for (unsigned char flag : flags) resident.push_back((flag & 1) != 0);
    return resident;
  }

 private:
  std::size_t size_;
  unsigned char* base_;
};

// Where the system has no such call the writes bring the pages in as before:
// nothing to see here.
bool SystemPopulatesForWriting() {
  FreshPages probe(1);
  return probe.Ok() && madvise(probe.At(0), FreshPages::Page(), MADV_POPULATE_WRITE) == 0;
}

TEST(PrepareForWriting, BringsInThePagesOfTheRangeAndNoOthers) {
  if (!SystemPopulatesForWriting()) GTEST_SKIP() << "this system has no MADV_POPULATE_WRITE (Linux before 5.14)";
  const std::size_t page = FreshPages::Page();
  FreshPages pages(16);
  ASSERT_TRUE(pages.Ok());
  // From the middle of page 3 to the first byte of page 9: pages 3 to 9.
  PlatformPrepareForWriting(pages.At(3 * page + page / 2), 6 * page - page / 2 + 1);
  const std::vector<bool> resident = pages.Resident();
  for (std::size_t i = 0; i < resident.size(); ++i) EXPECT_EQ(resident[i], i >= 3 && i <= 9) << "page " << i;
  for (std::size_t i = 0; i < 16 * page; ++i) ASSERT_EQ(*pages.At(i), 0) << "byte " << i;
}

TEST(PrepareForWriting, KeepsWhatThePagesHoldAndLeavesAnEmptyRangeAlone) {
  const std::size_t page = FreshPages::Page();
  FreshPages pages(8);
  ASSERT_TRUE(pages.Ok());
  for (std::size_t i = 0; i < 2 * page; ++i) *pages.At(page + i) = static_cast<unsigned char>(i * 7 + 1);
  PlatformPrepareForWriting(pages.At(0), 8 * page);
  for (std::size_t i = 0; i < 2 * page; ++i)
    ASSERT_EQ(*pages.At(page + i), static_cast<unsigned char>(i * 7 + 1)) << "byte " << i;
  FreshPages untouched(2);
  ASSERT_TRUE(untouched.Ok());
  PlatformPrepareForWriting(untouched.At(page / 2), 0);
  EXPECT_EQ(untouched.Resident(), std::vector<bool>({false, false}));
}

// The model's own calls keep every value and reach no further than the
// table: the positions before count and the others read as before.
TEST(PrepareForWriting, TheModelsTablesKeepTheirValues) {
  ResetModel();
  NodeTable.X[1] = 1.5L;
  NodeTable.PY[9999] = -2.25L;
  NodeTable.NodeNumber[3] = 3;
  BarForceTable[MaxBars] = 7;
  for (const int count : {-1, 0, 1, 5000, MaxNodes, MaxNodes + 10}) {
    PrepareNodeColumns(1, count);
    PrepareNodeColumns(count, count + 100);
    PrepareBarForces(2 * count - 3);
  }
  EXPECT_EQ(NodeTable.X[1], 1.5L);
  EXPECT_EQ(NodeTable.PY[9999], -2.25L);
  EXPECT_EQ(NodeTable.NodeNumber[3], 3);
  EXPECT_EQ(NodeTable.Y[5000], 0);
  EXPECT_EQ(BarForceTable[MaxBars], 7);
}

}  // namespace
