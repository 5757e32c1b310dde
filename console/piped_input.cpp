#include "console/piped_input.h"
// Input from a pipe or a file is read in blocks; what follows a line waits
// for the next read.

#include <atomic>
#include <cstddef>
#include <cstring>

#include "base/shutdown.h"
#include "console/console.h"
#include "console/terminal.h"

namespace {

char pipedLine[ConsoleLineCapacity];  // the line read
char pipedInput[PipedInputBlock];
int pipedStart = 0;  // the first byte not taken yet
int pipedEnd = 0;    // one past the last byte read
// Standard input is a file on disk: at the end of the run the bytes read
// ahead and not taken go back (its position is moved back over them), so that
// a caller that shares the descriptor (a script feeding several runs from one
// file) finds the rest where it expects it. A pipe cannot give bytes back.
// Read by a cleanup, which the fault handler may run: lock-free.
std::atomic<bool> inputIsFile{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// A signal recorded with the end of the input (sent as the last line came:
// the wait that would have let it in found the input ready) ends the run by
// the signal, as it does on a terminal; the end of input alone is a fault.
[[noreturn]] void NoLineLeft() {
  ServeSignals();
  RunTimeFault(FaultReadError, "fine dell'input: nessuna riga da leggere dalla console");
}

// More piped input when all of it has been taken; false at end of input.
bool PipedInputLeft() {
  if (pipedStart < pipedEnd) return true;
  pipedStart = 0;
  pipedEnd = 0;
  // From a file a read never waits, and no signal is acted on between the read
  // and the count: the bytes read are counted before an end can give them back.
  const int count = PlatformReadInput(pipedInput, PipedInputBlock);
  pipedEnd = count;
  return count > 0;
}

// A cleanup (async-signal-safe): the bytes read ahead and not taken go back
// to a file on standard input, once.
void GiveBackUnreadInput() {
  if (!inputIsFile) return;
  const int unread = pipedEnd - pipedStart;
  pipedStart = pipedEnd;
  PlatformGiveBackInput(unread);
}

// Appends to the piped line as much of the bytes as it has room for.
void KeepInLine(const char* bytes, int count, int* length) {
  const int room = ConsoleLineCapacity - *length;
  const int kept = count < room ? count : room;
  if (kept > 0) std::memcpy(pipedLine + *length, bytes, static_cast<std::size_t>(kept));
  *length = *length + kept;
}

}  // namespace

void StartPipedInput(bool fromFile) {
  pipedStart = 0;
  pipedEnd = 0;
  inputIsFile = fromFile;
  if (fromFile) RegisterCleanup(GiveBackUnreadInput);
}

// The bytes up to LF (a CR just before it is dropped, and so is a CR at the
// very end), echoed with a line end so that the transcript reads like an
// interactive one. A last line without LF counts.
std::string_view ReadPipedLine() {
  int length = 0;
  bool anyByte = false;
  bool pendingCr = false;  // a CR ended the bytes taken so far: it is kept only when more follows
  for (;;) {
    if (!PipedInputLeft()) {
      if (!anyByte) NoLineLeft();
      break;
    }
    anyByte = true;
    const char* const bytes = pipedInput + pipedStart;
    const int available = pipedEnd - pipedStart;
    const void* const lineEnd = std::memchr(bytes, '\n', static_cast<std::size_t>(available));
    int count = lineEnd != nullptr ? static_cast<int>(static_cast<const char*>(lineEnd) - bytes) : available;
    pipedStart = pipedStart + count + (lineEnd != nullptr ? 1 : 0);
    if (count > 0) {
      if (pendingCr) KeepInLine("\r", 1, &length);
      pendingCr = bytes[count - 1] == '\r';
      if (pendingCr) count = count - 1;
      KeepInLine(bytes, count, &length);
    }
    if (lineEnd != nullptr) break;
  }
  const std::string_view line(pipedLine, static_cast<std::size_t>(length));
  ConsoleWriteLine(line);
  return line;
}

// A byte is taken from what a line read left, or read alone.
void TakePipedKey() {
  if (pipedStart < pipedEnd) {
    pipedStart = pipedStart + 1;
  } else {
    char byte = 0;
    PlatformReadInput(&byte, 1);
  }
}
