/*
 * Maps errno values to the shared reasons, which FileFaultReasonText searches row by row.
 */
#include <cerrno>

#include "base/file_fault.h"

namespace R = reason;
// Places a row leaves out are zero, which the lookup skips.
constexpr ReasonCodes Reasons[] = {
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
// The header's extern declaration gives this const external linkage; Reasons stays private here.
const std::span<const ReasonCodes> SystemReasons = Reasons;
