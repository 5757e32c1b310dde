/*
 * Turns errno values into the shared reasons and copies the system's message for a code into the
 * caller's buffer.
 */
#include <cerrno>
#include <cstring>

#include "base/file_fault.h"

FileFaultReason ReasonOfSystemCode(unsigned long code) {
  switch (static_cast<int>(code)) {
    case ENOSPC:
      return FileFaultReason::DiskFull;
    case EDQUOT:
      return FileFaultReason::QuotaExceeded;
    case EFBIG:
      return FileFaultReason::FileTooLarge;
    case EACCES:
    case EPERM:
      return FileFaultReason::PermissionDenied;
    case EROFS:
      return FileFaultReason::ReadOnlyFileSystem;
    case ETXTBSY:
      return FileFaultReason::FileInUse;
    case EIO:
      return FileFaultReason::InputOutputError;
    default:
      return FileFaultReason::Other;
  }
}

const char* SystemTextOfCode(unsigned long code, char* buffer, std::size_t capacity) {
  // Not even the closing zero would fit, so a fixed empty string is returned.
  if (capacity == 0) return "";
  const char* text = std::strerror(static_cast<int>(code));
  std::size_t length = std::strlen(text);
  // A longer message is cut, keeping one byte for the closing zero.
  if (length >= capacity) length = capacity - 1;
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  return buffer;
}
