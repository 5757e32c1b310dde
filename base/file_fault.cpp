#include "base/file_fault.h"

#include <cstdio>

#include "base/shutdown.h"

namespace {

// The most of a path a fault shows: its end, after "...".
constexpr std::size_t ShownPathLength = 400;

}  // namespace

const char* FileFaultReasonText(const SystemFailure& failure, char* buffer, std::size_t capacity) {
  if (failure.folderRemoved) return reason::FolderRemoved;
  for (const ReasonCodes& r : SystemReasons) {
    for (const unsigned long c : r.codes) {
      if (c == failure.code && c != 0) return r.words;
    }
  }
  std::snprintf(buffer, capacity, "errore di sistema %lu", failure.code);
  return buffer;
}

std::size_t FormatFileFaultWithReason(char* buffer, std::size_t capacity, std::string_view action,
                                      std::string_view file, std::string_view where, std::string_view reason) {
  const bool cut = where.size() > ShownPathLength;
  if (cut) where.remove_prefix(where.size() - ShownPathLength);
  const auto size = [](std::string_view text) { return static_cast<int>(text.size()); };
  const int length = std::snprintf(buffer, capacity, "%.*s %.*s%s%s%.*s%s: %.*s", size(action), action.data(),
                                   size(file), file.data(), where.empty() ? "" : " (in ", cut ? "..." : "", size(where),
                                   where.data(), where.empty() ? "" : ")", size(reason), reason.data());
  return length < 0 ? 0 : static_cast<std::size_t>(length) < capacity ? static_cast<std::size_t>(length) : capacity - 1;
}

// The detail lives in the frame of the fault, which never returns: a second
// fault raised by a cleanup leaves the first one's text as it was.
void FileFaultWithReason(int code, std::string_view action, std::string_view file, std::string_view where,
                         std::string_view reason) {
  // Kept in this frame for the same reason as in FileFault.
  char detail[1024];
  const std::size_t length = FormatFileFaultWithReason(detail, sizeof detail, action, file, where, reason);
  RunTimeFault(code, std::string_view(detail, length));
}
