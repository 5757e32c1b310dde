// The reasons a user meets, from the system's codes, in the words that the
// Windows build gives for its own codes (file_fault_win32_test.cpp).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/file_fault.h"

namespace {

TEST(FileFaultPosix, TheReasonsAUserMeetsAreInItalianTheRestInTheSystemsWords) {
  const struct {
    int code;
    const char* words;
  } cases[] = {
      {ENOSPC, "disco pieno"},
      {EDQUOT, "quota del disco superata"},
      {EFBIG, "file troppo grande"},
      {EACCES, "permesso negato"},
      {EPERM, "permesso negato"},
      {EROFS, "file system in sola lettura"},
      {ETXTBSY, "file in uso da un altro programma"},
      {EIO, "errore di input/output"},
      {EISDIR, std::strerror(EISDIR)},
      {ELOOP, std::strerror(ELOOP)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    char buffer[256];
    EXPECT_EQ(std::string(FileFaultReasonText({.code = static_cast<unsigned long>(c.code)}, buffer, sizeof buffer)),
              c.words);
  }
}

}  // namespace
