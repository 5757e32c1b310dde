/*
 * Carries text between the program's bytes and the UTF-16 of the Windows calls, in buffers the
 * caller supplies: names go to the system, error texts come back from it.
 */
#include <windows.h>

#include "base/decimal.h"
#include "base/win32.h"

bool Win32WideName(const char* bytes, std::size_t count, wchar_t* wide, std::size_t capacity) {
  if (capacity == 0) return false;
  wide[0] = L'\0';
  // The system would take a zero byte as the end of the name: "a\0b" would name "a".
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] == '\0') return false;
  }
  if (count == 0) return true;
  if (count >= capacity) return false;  // a byte gives at most one UTF-16 unit: then it always fits
  const int room = static_cast<int>(capacity - 1);
  // MB_ERR_INVALID_CHARS makes bytes that are not UTF-8 fail instead of being replaced, and that
  // failure is what leads to the ANSI code page below.
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(count), wide, room);
  if (length <= 0) length = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(count), wide, room);
  if (length <= 0) return false;
  wide[length] = L'\0';
  return true;
}

const char* Win32ErrorText(unsigned long error, char* buffer, std::size_t capacity) {
  if (capacity == 0) return buffer;
  buffer[0] = '\0';
  wchar_t wide[512];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, wide,
                                sizeof wide / sizeof wide[0], nullptr);
  while (length > 0 && (wide[length - 1] == L'\r' || wide[length - 1] == L'\n' || wide[length - 1] == L' ' ||
                        wide[length - 1] == L'.')) {
    length = length - 1;
  }
  int written = 0;
  if (length > 0) {
    written = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), buffer, static_cast<int>(capacity - 1),
                                  nullptr, nullptr);
  }
  if (written <= 0) {
    // "errore <n>"
    char digits[MaxDecimalLength];
    // Widened to 64 bits, a code above 0x7FFFFFFF stays positive.
    const int count = WriteDecimal(static_cast<std::int64_t>(error), digits);
    const char prefix[] = "errore ";
    std::size_t at = 0;
    // The test on at + 1 keeps a byte for the ending zero: a capacity of 4 leaves "err".
    for (std::size_t i = 0; prefix[i] != '\0' && at + 1 < capacity; ++i) buffer[at++] = prefix[i];
    for (int i = 0; i < count && at + 1 < capacity; ++i) buffer[at++] = digits[i];
    written = static_cast<int>(at);
  }
  buffer[written] = '\0';
  return buffer;
}
