#pragma once
// The text of a fault of a file: what was being done, to which file, and why,
// in Italian and in the same words on every platform. The platform files say
// only which reason a system's error code stands for (file_fault_posix.cpp:
// errno values; file_fault_win32.cpp: GetLastError values); a code that no
// reason names is given by its number, "errore di sistema <n>".

#include <cstddef>
#include <string_view>

enum class FileFaultReason {
  Other,  // "errore di sistema <n>"
  NotFound,
  DiskFull,
  QuotaExceeded,
  FileTooLarge,
  PermissionDenied,
  ReadOnlyFileSystem,
  FileInUse,
  NameTooLong,
  InvalidName,
  TooManyOpenFiles,
  LinkLoop,
  NotAFolder,
  NetworkGone,
  FileExists,
  OutOfMemory,
  InputOutputError,
  FolderRemoved,
};

// What a platform knows of a failure: the system's code, and whether the
// folder the file is in has been removed (then that is the reason, whatever
// the code says).
struct SystemFailure {
  unsigned long code = 0;
  bool folderRemoved = false;
};

FileFaultReason ReasonOfSystemCode(unsigned long code);

// The reason in words. Returns a fixed text, or the buffer (a code by its
// number).
const char* FileFaultReasonText(const SystemFailure& failure, char* buffer, std::size_t capacity);

// "<action> <file>: <reason>", or "<action> <file> (in <where>): <reason>"
// when the file stands elsewhere than in the working folder (where names its
// path); written into buffer, cut to its room, ended by a zero. Returns the
// text's length.
std::size_t FormatFileFault(char* buffer, std::size_t capacity, std::string_view action, std::string_view file,
                            std::string_view where, const SystemFailure& failure);
// The same text with a reason given in words ("il file e' stato tolto o
// sostituito").
std::size_t FormatFileFaultWithReason(char* buffer, std::size_t capacity, std::string_view action,
                                      std::string_view file, std::string_view where, std::string_view reason);

// Ends the run with that text as the fault's detail (error `code`, say 101).
[[noreturn]] void FileFault(int code, std::string_view action, std::string_view file, std::string_view where,
                            const SystemFailure& failure);
[[noreturn]] void FileFaultWithReason(int code, std::string_view action, std::string_view file, std::string_view where,
                                      std::string_view reason);
