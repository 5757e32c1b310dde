// The reasons a user meets, from the system's codes, in the words that the
// Windows build gives for its own codes (file_fault_win32_test.cpp); any
// other code by its number, in Italian too.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/file_fault.h"

namespace {

TEST(FileFaultPosix, EveryReasonIsInItalianAndACodeWithoutOneIsGivenByItsNumber) {
  const struct {
    int code;
    std::string words;
  } cases[] = {
      {ENOENT, "file o cartella inesistente"},
      {ENOSPC, "disco pieno"},
      {EDQUOT, "quota del disco superata"},
      {EFBIG, "file troppo grande"},
      {EACCES, "permesso negato"},
      {EPERM, "permesso negato"},
      {EROFS, "file system in sola lettura"},
      {ETXTBSY, "file in uso da un altro programma"},
      {EBUSY, "file in uso da un altro programma"},
      {ENAMETOOLONG, "nome troppo lungo"},
      {EILSEQ, "nome non valido"},
      {EMFILE, "troppi file aperti"},
      {ENFILE, "troppi file aperti"},
      {ELOOP, "troppi collegamenti simbolici"},
      {ENOTDIR, "un elemento del percorso non e' una cartella"},
      {ESTALE, "percorso di rete non disponibile"},
      {ENOTCONN, "percorso di rete non disponibile"},
      {EHOSTDOWN, "percorso di rete non disponibile"},
      {EEXIST, "il file esiste gia'"},
      {ENOMEM, "memoria insufficiente"},
      {EIO, "errore di input/output"},
      {EISDIR, "errore di sistema " + std::to_string(EISDIR)},
      {EXDEV, "errore di sistema " + std::to_string(EXDEV)},
      {0, "errore di sistema 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    char buffer[64];
    EXPECT_EQ(std::string(FileFaultReasonText({.code = static_cast<unsigned long>(c.code)}, buffer, sizeof buffer)),
              c.words);
  }
}

}  // namespace
