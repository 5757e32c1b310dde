/*
 * Converts a name to zero-ended UTF-16 in the caller's buffer, trying strict UTF-8 before the ANSI
 * code page.
 */
#include <windows.h>

#include "base/win32.h"

bool Win32WideName(const char* bytes, std::size_t count, wchar_t* wide, std::size_t capacity) {
  if (capacity == 0) return false;
  wide[0] = L'\0';
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] == '\0') return false;
  }
  // MultiByteToWideChar fails on a zero length.
  if (count == 0) return true;
  if (count >= capacity) return false;  // a byte gives at most one UTF-16 unit: then it always fits
  const int room = static_cast<int>(capacity - 1);
  // Without MB_ERR_INVALID_CHARS bad bytes would become U+FFFD, and the fallback would not run.
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(count), wide, room);
  if (length <= 0) length = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(count), wide, room);
  if (length <= 0) return false;
  wide[length] = L'\0';
  return true;
}
