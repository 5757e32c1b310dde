#pragma once
// The text of a fault of a file: what was being done, to which file, and why,
// in Italian and in the same words on every platform. The platform files say
// only which reason a system's error code stands for (file_fault_posix.cpp:
// errno values; file_fault_win32.cpp: GetLastError values); a code that no
// reason names is given by its number, "errore di sistema <n>".

#include <cstddef>
#include <span>
#include <string_view>

// The reasons a user meets.
namespace reason {
inline constexpr const char* NotFound = "file o cartella inesistente";
inline constexpr const char* DiskFull = "disco pieno";
inline constexpr const char* QuotaExceeded = "quota del disco superata";
inline constexpr const char* FileTooLarge = "file troppo grande";
inline constexpr const char* PermissionDenied = "permesso negato";
inline constexpr const char* ReadOnlyFileSystem = "file system in sola lettura";
inline constexpr const char* FileInUse = "file in uso da un altro programma";
inline constexpr const char* NameTooLong = "nome troppo lungo";
inline constexpr const char* InvalidName = "nome non valido";
inline constexpr const char* TooManyOpenFiles = "troppi file aperti";
inline constexpr const char* LinkLoop = "troppi collegamenti simbolici";
inline constexpr const char* NotAFolder = "un elemento del percorso non e' una cartella";
inline constexpr const char* NetworkGone = "percorso di rete non disponibile";
inline constexpr const char* FileExists = "il file esiste gia'";
inline constexpr const char* OutOfMemory = "memoria insufficiente";
inline constexpr const char* InputOutputError = "errore di input/output";
inline constexpr const char* FolderRemoved = "la cartella e' stata tolta";
}  // namespace reason

// Which reason each of the system's codes stands for, one platform's table
// (file_fault_posix.cpp, file_fault_win32.cpp); unused codes are zero, a code
// no failure has.
struct ReasonCodes {
  const char* words;
  unsigned long codes[5];
};
extern const std::span<const ReasonCodes> SystemReasons;

// What a platform knows of a failure: the system's code, and whether the
// folder the file is in has been removed (then that is the reason, whatever
// the code says).
struct SystemFailure {
  unsigned long code = 0;
  bool folderRemoved = false;
};

// The reason in words. Returns a fixed text, or the buffer (a code by its
// number).
const char* FileFaultReasonText(const SystemFailure& failure, char* buffer, std::size_t capacity);

// "<action> <file>: <reason>", or "<action> <file> (in <where>): <reason>"
// when the file stands elsewhere than in the working folder (where names its
// path, of which a long one shows its end after "..."); written into buffer,
// cut to its room, ended by a zero. Returns the text's length.
std::size_t FormatFileFaultWithReason(char* buffer, std::size_t capacity, std::string_view action,
                                      std::string_view file, std::string_view where, std::string_view reason);

// Ends the run with that text as the fault's detail (error `code`, say 101).
[[noreturn]] void FileFaultWithReason(int code, std::string_view action, std::string_view file, std::string_view where,
                                      std::string_view reason);
