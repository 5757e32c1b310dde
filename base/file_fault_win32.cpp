/*
 * Maps GetLastError values to the same reasons the POSIX side uses, and leaves the wording of a
 * code to Win32ErrorText. Codes without a case become Other, for which FileFaultReasonText falls
 * back on the system's text.
 */
#include <windows.h>

#include "base/file_fault.h"

// Not named by every SDK's headers.
constexpr unsigned long DiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED
#include "base/win32.h"

FileFaultReason ReasonOfSystemCode(unsigned long code) {
  switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FileFaultReason::DiskFull;
    case DiskQuotaExceeded:
      return FileFaultReason::QuotaExceeded;
    case ERROR_FILE_TOO_LARGE:
      return FileFaultReason::FileTooLarge;
    case ERROR_ACCESS_DENIED:
      return FileFaultReason::PermissionDenied;
    case ERROR_WRITE_PROTECT:
      return FileFaultReason::ReadOnlyFileSystem;
    // A conflicting open and a locked region both count as the file being in use.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FileFaultReason::FileInUse;
    case ERROR_IO_DEVICE:
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
      return FileFaultReason::InputOutputError;
    default:
      return FileFaultReason::Other;
  }
}

const char* SystemTextOfCode(unsigned long code, char* buffer, std::size_t capacity) {
  return Win32ErrorText(code, buffer, capacity);
}
