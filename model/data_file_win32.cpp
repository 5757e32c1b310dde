#include "model/data_file.h"
// The Windows data file: the name as typed, taken as UTF-16; judged by its
// name before any open, then opened for reading (others may go on reading,
// writing or removing it) and judged again by its handle; ReadFile in blocks.
//
// A name that stands for a device is never opened: the system reserves NUL,
// CON, PRN, AUX, COM1 to COM9, LPT1 to LPT9, CONIN$ and CONOUT$ (with any
// extension, in any case, in any folder) and the device namespace \\.\, and
// makes the full path of such a name a device path. The shares "pipe" and
// "mailslot" of any machine (\\server\pipe\x, in any case) are its named pipes
// and mail slots: never opened either. The system also drops the blanks and
// dots at the end of a name: "dati.txt. " opens dati.txt.

#include <windows.h>

#include "base/win32.h"

namespace {

HANDLE file = INVALID_HANDLE_VALUE;
DWORD failure = 0;  // the error of the last failed read

// Whether a share's name, up to its end, is the given one in any case.
bool IsShare(const wchar_t* share, std::size_t length, const wchar_t* name) {
  std::size_t i = 0;
  for (; i < length && name[i] != L'\0'; ++i) {
    wchar_t c = share[i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c != name[i]) return false;
  }
  return i == length && name[i] == L'\0';
}

// Whether the name stands for a device rather than for a file on a disk. Even
// asking for the attributes of a machine's pipe connects to it.
bool NamesADevice(const wchar_t* name) {
  wchar_t full[1024];
  const DWORD length = GetFullPathNameW(name, sizeof full / sizeof full[0], full, nullptr);
  if (length == 0 || length >= sizeof full / sizeof full[0]) return true;  // no path of a file
  if (full[0] != L'\\' || full[1] != L'\\') return false;
  if ((full[2] == L'.' || full[2] == L'?') && full[3] == L'\\') return true;
  const wchar_t* server = full + 2;  // \\server\share\...
  while (*server != L'\0' && *server != L'\\') ++server;
  if (*server == L'\0') return false;
  const wchar_t* share = server + 1;
  std::size_t shareLength = 0;
  while (share[shareLength] != L'\0' && share[shareLength] != L'\\') ++shareLength;
  return IsShare(share, shareLength, L"pipe") || IsShare(share, shareLength, L"mailslot");
}

}  // namespace

bool PlatformOpenDataFile(std::string_view name) {
  PlatformCloseDataFile();
  wchar_t wide[512];
  if (name.empty() || !Win32WideName(name.data(), name.size(), wide, sizeof wide / sizeof wide[0])) return false;

  // Judged by its name first: a device is not to be opened at all.
  if (NamesADevice(wide)) return false;
  const DWORD attributes = GetFileAttributesW(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return false;
  }
  const HANDLE opened = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return false;
  // Then as opened: a file on a disk, not a folder (the name may have been
  // given to something else in between).
  BY_HANDLE_FILE_INFORMATION status{};
  if (GetFileType(opened) != FILE_TYPE_DISK || GetFileInformationByHandle(opened, &status) == 0 ||
      (status.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(opened);
    return false;
  }
  file = opened;
  return true;
}

bool PlatformReadDataFile(unsigned char* buffer, std::size_t capacity, std::size_t* count) {
  const DWORD chunk = capacity < (1u << 30) ? static_cast<DWORD>(capacity) : (1u << 30);
  DWORD got = 0;
  if (ReadFile(file, buffer, chunk, &got, nullptr) == 0) {
    failure = GetLastError();
    return false;
  }
  *count = got;
  return true;
}

unsigned long PlatformDataFileFailure() { return failure; }

void PlatformCloseDataFile() {
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  file = INVALID_HANDLE_VALUE;
}
