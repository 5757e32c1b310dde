/*
 * Maps GetLastError values to the same words as the errno table, so a failure reads alike on both
 * platforms; FileFaultReasonText returns the first row that holds the code.
 */
#include <windows.h>

#include "base/file_fault.h"

constexpr unsigned long DiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED, not named by every SDK

namespace R = reason;
// A row has room for five codes, and InputOutputError fills it: a sixth needs a larger array in
// ReasonCodes.
constexpr ReasonCodes Reasons[] = {
    {R::NotFound, {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND}},
    {R::DiskFull, {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL}},
    {R::QuotaExceeded, {DiskQuotaExceeded}},
    {R::FileTooLarge, {ERROR_FILE_TOO_LARGE}},
    {R::PermissionDenied, {ERROR_ACCESS_DENIED}},
    {R::ReadOnlyFileSystem, {ERROR_WRITE_PROTECT}},
    {R::FileInUse, {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION}},
    {R::NameTooLong, {ERROR_FILENAME_EXCED_RANGE}},
    {R::InvalidName, {ERROR_INVALID_NAME}},
    {R::TooManyOpenFiles, {ERROR_TOO_MANY_OPEN_FILES}},
    {R::LinkLoop, {ERROR_CANT_RESOLVE_FILENAME}},
    {R::NotAFolder, {ERROR_DIRECTORY}},
    {R::NetworkGone, {ERROR_BAD_NETPATH, ERROR_NETNAME_DELETED, ERROR_UNEXP_NET_ERR, ERROR_BAD_NET_NAME}},
    {R::FileExists, {ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS}},
    {R::OutOfMemory, {ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY}},
    {R::InputOutputError, {ERROR_IO_DEVICE, ERROR_CRC, ERROR_READ_FAULT, ERROR_WRITE_FAULT, ERROR_GEN_FAILURE}},
};
// Constant-initialized from a constexpr array, so the table is ready before any dynamic
// initializer runs.
const std::span<const ReasonCodes> SystemReasons = Reasons;
