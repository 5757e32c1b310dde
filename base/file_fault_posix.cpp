#include <cerrno>

#include "base/file_fault.h"

const char* ReasonOfSystemCode(unsigned long code) {
  namespace R = reason;
  constexpr struct {
    const char* words;
    int codes[3];  // the rest zero, a code no failure has
  } Reasons[] = {
      {R::NotFound, {ENOENT}},
      {R::DiskFull, {ENOSPC}},
      {R::QuotaExceeded, {EDQUOT}},
      {R::FileTooLarge, {EFBIG}},
      {R::PermissionDenied, {EACCES, EPERM}},
      {R::ReadOnlyFileSystem, {EROFS}},
      {R::FileInUse, {ETXTBSY, EBUSY}},
      {R::NameTooLong, {ENAMETOOLONG}},
      {R::InvalidName, {EILSEQ}},
      {R::TooManyOpenFiles, {EMFILE, ENFILE}},
      {R::LinkLoop, {ELOOP}},
      {R::NotAFolder, {ENOTDIR}},
      {R::NetworkGone, {ESTALE, ENOTCONN, EHOSTDOWN}},
      {R::FileExists, {EEXIST}},
      {R::OutOfMemory, {ENOMEM}},
      {R::InputOutputError, {EIO}},
  };
  for (const auto& r : Reasons) {
    for (int c : r.codes) {
      if (static_cast<unsigned long>(c) == code && code != 0) return r.words;
    }
  }
  return nullptr;
}
