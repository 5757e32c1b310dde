// The reasons a user meets, from the system's codes, in the words that the
// Linux build gives for its own codes (file_fault_posix_test.cpp).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "base/file_fault.h"
#include "base/win32.h"

// Not named by every SDK's headers.
constexpr unsigned long DiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED

namespace {

TEST(FileFaultWin32, TheReasonsAUserMeetsAreInItalianTheRestInTheSystemsWords) {
  const struct {
    unsigned long code;
    const char* words;
  } cases[] = {
      {ERROR_DISK_FULL, "disco pieno"},
      {ERROR_HANDLE_DISK_FULL, "disco pieno"},
      {DiskQuotaExceeded, "quota del disco superata"},
      {ERROR_FILE_TOO_LARGE, "file troppo grande"},
      {ERROR_ACCESS_DENIED, "permesso negato"},
      {ERROR_WRITE_PROTECT, "file system in sola lettura"},
      {ERROR_SHARING_VIOLATION, "file in uso da un altro programma"},
      {ERROR_LOCK_VIOLATION, "file in uso da un altro programma"},
      {ERROR_IO_DEVICE, "errore di input/output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    char buffer[256];
    EXPECT_EQ(std::string(FileFaultReasonText({.code = c.code}, buffer, sizeof buffer)), c.words);
  }
  char buffer[256];
  char system[256];
  EXPECT_EQ(std::string(FileFaultReasonText({.code = ERROR_FILENAME_EXCED_RANGE}, buffer, sizeof buffer)),
            std::string(Win32ErrorText(ERROR_FILENAME_EXCED_RANGE, system, sizeof system)));
}

}  // namespace
