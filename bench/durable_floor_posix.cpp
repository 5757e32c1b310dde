// The least a durable run can do, as one process: read the data file, write
// the report's bytes to a new file beside the report (locked as the program
// locks its new file), sync it, rename it over the old report, sync the
// folder. bench/floor.sh times the program against it.
//
//   durable_floor <data file> <report bytes> <report name>
//
// The report's bytes are those of a report the program wrote before (read
// whole into memory first: a run holds its bytes in memory too, and this is
// the cheapest way to have them). Nothing is computed, formatted or checked.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Room for the longest data file and the longest report of the program.
constexpr std::size_t Capacity = 16u << 20;
char data[Capacity];
char report[Capacity];

[[noreturn]] void Fail(const char* what, const char* name) {
  std::fprintf(stderr, "durable_floor: %s %s: %s\n", what, name, std::strerror(errno));
  std::exit(1);
}

// The whole file into buffer: its length.
std::size_t ReadWhole(const char* name, char* buffer) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("open", name);
  std::size_t length = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer + length, Capacity - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail("read", name);
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return length;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: durable_floor <data file> <report bytes> <report name>\n");
    return 2;
  }
  const char* reportName = argv[3];
  const std::size_t dataLength = ReadWhole(argv[1], data);
  const std::size_t reportLength = ReadWhole(argv[2], report);

  char temporary[4096];
  std::snprintf(temporary, sizeof temporary, ".%s.floor", reportName);
  const int fd = ::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) Fail("open", temporary);
  if (::flock(fd, LOCK_EX) != 0) Fail("flock", temporary);
  const char* bytes = report;
  std::size_t count = reportLength;
  while (count > 0) {
    const ssize_t written = ::write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) Fail("write", temporary);
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  if (::fsync(fd) != 0) Fail("fsync", temporary);
  if (::rename(temporary, reportName) != 0) Fail("rename", temporary);
  if (::close(fd) != 0) Fail("close", temporary);
  const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) Fail("open", ".");
  if (::fsync(folder) != 0) Fail("fsync", ".");
  ::close(folder);
  // The data were read, as a run reads them; their bytes are not used.
  return dataLength == 0 ? 1 : 0;
}
