#include "model/data_file.h"
// The POSIX data file: stat(2) before open(2), a non-blocking open checked
// again by fstat(2), then blocking read(2) in blocks.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

int descriptor = -1;
int failure = 0;  // errno of the last failed read

}  // namespace

bool PlatformOpenDataFile(std::string_view name) {
  PlatformCloseDataFile();
  char path[PATH_MAX];
  if (name.empty() || name.size() >= sizeof path || name.find('\0') != std::string_view::npos) return false;
  std::memcpy(path, name.data(), name.size());
  path[name.size()] = '\0';

  // Judged by its name first: opening a FIFO, even for a moment, would release
  // a writer blocked on it, and a device is not to be opened at all.
  struct stat named {};
  if (::stat(path, &named) != 0 || !S_ISREG(named.st_mode)) return false;
  int opened;
  do {
    opened = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return false;
  // Then as opened: the same regular file (the name may have been given to
  // something else in between; the open did not block on it), read in
  // blocking mode from here on.
  struct stat status {};
  const int flags = ::fcntl(opened, F_GETFL);
  if (::fstat(opened, &status) != 0 || !S_ISREG(status.st_mode) || status.st_dev != named.st_dev ||
      status.st_ino != named.st_ino || flags < 0 || ::fcntl(opened, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(opened);
    return false;
  }
  descriptor = opened;
  return true;
}

bool PlatformReadDataFile(unsigned char* buffer, std::size_t capacity, std::size_t* count) {
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, capacity);
    if (got >= 0) {
      *count = static_cast<std::size_t>(got);
      return true;
    }
    if (errno != EINTR) {
      failure = errno;
      return false;
    }
  }
}

unsigned long PlatformDataFileFailure() { return static_cast<unsigned long>(failure); }

void PlatformCloseDataFile() {
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
}
