// Linux (5.14 on): madvise(MADV_POPULATE_WRITE) faults the pages in as a write
// to each would. An older system answers EINVAL and nothing happens; the
// answer is not needed either way.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "model/memory.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

void PlatformPrepareForWriting(void* address, std::size_t bytes) {
  if (bytes == 0) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<std::uintptr_t>(address) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(address) + bytes + page - 1) & ~(page - 1);
  (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}
