#pragma once
// The text of a fault of a file: what was being done, to which file, and why,
// in Italian wherever the reason is one a user meets, in the same words on
// every platform. The platform files report only the system's error code; the
// words are chosen here, and only the rarer reasons keep the system's own
// text (which differs between the platforms).

#include <cstddef>
#include <string_view>

// The reasons a user meets, named the same on every platform.
enum class FileFaultReason {
  Other,               // the system's own text
  DiskFull,            // "disco pieno"
  QuotaExceeded,       // "quota del disco superata"
  FileTooLarge,        // "file troppo grande"
  PermissionDenied,    // "permesso negato"
  ReadOnlyFileSystem,  // "file system in sola lettura"
  FileInUse,           // "file in uso da un altro programma"
  FolderRemoved,       // "la cartella e' stata tolta"
  InputOutputError,    // "errore di input/output"
};

// What a platform knows of a failure: the system's code, and whether the
// folder the file is in has been removed (then that is the reason, whatever
// the code says).
struct SystemFailure {
  unsigned long code = 0;
  bool folderRemoved = false;
};

// The reason a system code stands for (file_fault_posix.cpp: errno values;
// file_fault_win32.cpp: GetLastError values).
FileFaultReason ReasonOfSystemCode(unsigned long code);
// The system's own text for a code, ended by a zero, without a full stop.
const char* SystemTextOfCode(unsigned long code, char* buffer, std::size_t capacity);

// The reason in words: Italian for the reasons above, the system's text for
// the rest. Returns the buffer, or a fixed text.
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
