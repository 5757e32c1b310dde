// Fuzzes the line editor and the key reader with random key bytes on a fake
// terminal: whatever arrives, the line stays within its capacity, holds only
// bytes that were typed (no control byte but Tab), and the reads end. The
// suspend byte (Ctrl-Z) stands for a stop: the line is drawn again and the
// editing goes on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "console/line_editor.h"

namespace {

const std::uint8_t* keys;
std::size_t keyCount;
std::size_t next;
std::size_t echoed;

int ReadKey() { return next < keyCount ? keys[next++] : -1; }
// A pause of the fake terminal is a byte 0xFF standing right before the next key.
bool KeyWithin(int) {
  if (next < keyCount && keys[next] == 0xFF) {
    ++next;
    return false;
  }
  return next < keyCount;
}
void Echo(const char*, std::size_t count) { echoed += count; }

LineEditor editor;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int width = data[0] % 3 == 0 ? 0 : 1 + data[0] % 97;  // 0: unknown width
  keys = data + 1;
  keyCount = size - 1;
  next = 0;
  echoed = 0;
  const ByteSource source{ReadKey, KeyWithin};

  while (next < keyCount) {
    StartLineEditor(editor, static_cast<int>(data[0] % 40), width, SignalKeys{0x03, 0x1C, 0x1A});
    LineEnd end = EditLine(editor, source, Echo);
    while (end == LineEnd::Suspend) {
      RedrawLine(editor, nullptr, Echo);
      end = EditLine(editor, source, Echo);
    }
    if (editor.length < 0 || editor.length > ConsoleLineCapacity) std::abort();
    for (int i = 0; i < editor.length; ++i) {
      const unsigned char byte = static_cast<unsigned char>(editor.line[i]);
      if ((byte < 0x20 && byte != '\t') || byte == 0x7F) std::abort();
    }
    if (end == LineEnd::EndOfInput) break;
    if (!ReadOneKey(source)) break;
  }
  return 0;
}
