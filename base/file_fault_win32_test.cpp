// The reasons a user meets, from the system's codes, in the words that the
// Linux build gives for its own codes (file_fault_posix_test.cpp); any other
// code by its number, in Italian too.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "base/file_fault.h"

namespace {

// Table-driven: each row's code goes through FileFaultReasonText and the whole text must match.
// Codes that share a reason have a row each, so dropping one of them from the mapping fails here;
// the last three rows pin the numeric fallback, zero included.
TEST(FileFaultWin32, EveryReasonIsInItalianAndACodeWithoutOneIsGivenByItsNumber) {
  const struct {
    unsigned long code;
    // Compared byte for byte; accents are written as ASCII apostrophes (e', gia').
    const char* words;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, "file o cartella inesistente"},
      {ERROR_PATH_NOT_FOUND, "file o cartella inesistente"},
      {ERROR_DISK_FULL, "disco pieno"},
      {ERROR_HANDLE_DISK_FULL, "disco pieno"},
      {1295 /* ERROR_DISK_QUOTA_EXCEEDED */, "quota del disco superata"},
      {ERROR_FILE_TOO_LARGE, "file troppo grande"},
      {ERROR_ACCESS_DENIED, "permesso negato"},
      {ERROR_WRITE_PROTECT, "file system in sola lettura"},
      {ERROR_SHARING_VIOLATION, "file in uso da un altro programma"},
      {ERROR_LOCK_VIOLATION, "file in uso da un altro programma"},
      {ERROR_FILENAME_EXCED_RANGE, "nome troppo lungo"},
      {ERROR_INVALID_NAME, "nome non valido"},
      {ERROR_TOO_MANY_OPEN_FILES, "troppi file aperti"},
      {ERROR_CANT_RESOLVE_FILENAME, "troppi collegamenti simbolici"},
      {ERROR_DIRECTORY, "un elemento del percorso non e' una cartella"},
      {ERROR_BAD_NETPATH, "percorso di rete non disponibile"},
      {ERROR_NETNAME_DELETED, "percorso di rete non disponibile"},
      {ERROR_UNEXP_NET_ERR, "percorso di rete non disponibile"},
      {ERROR_BAD_NET_NAME, "percorso di rete non disponibile"},
      {ERROR_FILE_EXISTS, "il file esiste gia'"},
      {ERROR_ALREADY_EXISTS, "il file esiste gia'"},
      {ERROR_NOT_ENOUGH_MEMORY, "memoria insufficiente"},
      {ERROR_OUTOFMEMORY, "memoria insufficiente"},
      {ERROR_IO_DEVICE, "errore di input/output"},
      {ERROR_CRC, "errore di input/output"},
      {ERROR_READ_FAULT, "errore di input/output"},
      {ERROR_WRITE_FAULT, "errore di input/output"},
      {ERROR_GEN_FAILURE, "errore di input/output"},
      {ERROR_CALL_NOT_IMPLEMENTED, "errore di sistema 120"},
      {ERROR_NOT_SUPPORTED, "errore di sistema 50"},
      {0, "errore di sistema 0"},
  };
  for (const auto& c : cases) {
    // The expectation below is one line for all rows and several rows expect the same words, so
    // only this trace tells which code failed.
    SCOPED_TRACE(c.code);
    // Room for the text built from a number: "errore di sistema 120" takes 21 characters plus any
    // terminator.
    char buffer[64];
    // The std::string makes this a comparison of contents, not of pointers, and copies the text
    // while buffer is still alive.
    EXPECT_EQ(std::string(FileFaultReasonText({.code = c.code}, buffer, sizeof buffer)), c.words);
  }
}

}  // namespace
