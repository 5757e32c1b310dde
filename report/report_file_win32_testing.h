#pragma once
// The system calls of report_file_win32.cpp, in one table (as a database's
// operating-system layer keeps them): the file reaches the system only
// through reportCalls, and a test replaces an entry with ScopedCall
// (report_file_testing.h) to make the system refuse or fail at a chosen
// moment. A replacement sets the thread's last error as the system would.

#include <windows.h>

struct ReportCalls {
  HANDLE (*createFile)(const wchar_t* name, DWORD access, DWORD share, DWORD disposition, DWORD flags);
  BOOL (*closeHandle)(HANDLE file);
  DWORD (*getFileAttributes)(const wchar_t* name);
  BOOL (*getFileInformation)(HANDLE file, BY_HANDLE_FILE_INFORMATION* information);
  BOOL (*getFileInformationEx)(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void* information, DWORD size);
  BOOL (*setFileInformation)(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void* information, DWORD size);
  BOOL (*readFile)(HANDLE file, void* bytes, DWORD count, DWORD* read, OVERLAPPED* at);
  BOOL (*writeFile)(HANDLE file, const void* bytes, DWORD count, DWORD* written, OVERLAPPED* at);
  BOOL (*flushFileBuffers)(HANDLE file);
  BOOL (*lockFile)(HANDLE file);  // the whole file, for writing, without waiting
  BOOL (*deleteFile)(const wchar_t* name);
  void (*pause)(DWORD milliseconds);
};
extern ReportCalls reportCalls;
