#include "base/file_fault.h"

#include <cstdio>

#include "base/shutdown.h"

namespace {

// The words of each reason, in the order of FileFaultReason.
constexpr std::string_view Words[] = {
    "",
    "file o cartella inesistente",
    "disco pieno",
    "quota del disco superata",
    "file troppo grande",
    "permesso negato",
    "file system in sola lettura",
    "file in uso da un altro programma",
    "nome troppo lungo",
    "nome non valido",
    "troppi file aperti",
    "troppi collegamenti simbolici",
    "un elemento del percorso non e' una cartella",
    "percorso di rete non disponibile",
    "il file esiste gia'",
    "memoria insufficiente",
    "errore di input/output",
    "la cartella e' stata tolta",
};
static_assert(sizeof Words / sizeof Words[0] == static_cast<std::size_t>(FileFaultReason::FolderRemoved) + 1);

// Appends pieces to a buffer, cut to its room; always ended by a zero.
struct Text {
  char* buffer;
  std::size_t capacity;
  std::size_t length = 0;
  void Add(std::string_view piece) {
    for (char c : piece) {
      if (length + 1 >= capacity) break;
      buffer[length++] = c;
    }
    if (capacity > 0) buffer[length] = '\0';
  }
};

}  // namespace

const char* FileFaultReasonText(const SystemFailure& failure, char* buffer, std::size_t capacity) {
  const FileFaultReason reason =
      failure.folderRemoved ? FileFaultReason::FolderRemoved : ReasonOfSystemCode(failure.code);
  if (reason != FileFaultReason::Other) return Words[static_cast<std::size_t>(reason)].data();
  std::snprintf(buffer, capacity, "errore di sistema %lu", failure.code);
  return buffer;
}

std::size_t FormatFileFaultWithReason(char* buffer, std::size_t capacity, std::string_view action,
                                      std::string_view file, std::string_view where, std::string_view reason) {
  Text text{buffer, capacity};
  text.Add(action);
  text.Add(" ");
  text.Add(file);
  if (!where.empty()) {
    text.Add(" (in ");
    text.Add(where);
    text.Add(")");
  }
  text.Add(": ");
  text.Add(reason);
  return text.length;
}

std::size_t FormatFileFault(char* buffer, std::size_t capacity, std::string_view action, std::string_view file,
                            std::string_view where, const SystemFailure& failure) {
  char reason[256];
  return FormatFileFaultWithReason(buffer, capacity, action, file, where,
                                   FileFaultReasonText(failure, reason, sizeof reason));
}

// The detail lives in the frame of the fault, which never returns: a second
// fault raised by a cleanup leaves the first one's text as it was.
void FileFault(int code, std::string_view action, std::string_view file, std::string_view where,
               const SystemFailure& failure) {
  char detail[1024];
  const std::size_t length = FormatFileFault(detail, sizeof detail, action, file, where, failure);
  RunTimeFault(code, std::string_view(detail, length));
}

void FileFaultWithReason(int code, std::string_view action, std::string_view file, std::string_view where,
                         std::string_view reason) {
  char detail[1024];
  const std::size_t length = FormatFileFaultWithReason(detail, sizeof detail, action, file, where, reason);
  RunTimeFault(code, std::string_view(detail, length));
}
