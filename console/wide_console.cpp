/*
 * Converts text in both directions between UTF-8 and the UTF-16 of the console, with no system
 * calls of its own. Outgoing bytes are gathered into characters in the pending state and passed to
 * the sink's callbacks, and a callback that returns false stops the sending at once. Key events
 * become bytes in a queue, which the reader empties one at a time. A character cut between two
 * calls is kept in the caller's pending state or queue, so the same object must be passed each
 * time.
 */
#include "console/wide_console.h"

#include "base/utf8.h"

namespace {

bool SendCodePoint(char32_t code, const WideSink& sink) {
  if (code < 0x10000) return sink.unit(sink.context, static_cast<char16_t>(code));
  code -= 0x10000;
  // U+1F600 less 0x10000 is 0xF600: its upper bits, 0x3D, give 0xD83D and its lower ten, 0x200,
  // give 0xDE00.
  return sink.unit(sink.context, static_cast<char16_t>(0xD800 + (code >> 10))) &&
         sink.unit(sink.context, static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
}

bool SendPendingAsStray(Utf8Pending& pending, const WideSink& sink) {
  for (int i = 0; i < pending.length; ++i) {
    if (!sink.strayByte(sink.context, pending.bytes[i])) return false;
  }
  pending.length = 0;
  pending.needed = 0;
  return true;
}

bool SendPendingCharacter(Utf8Pending& pending, const WideSink& sink) {
  const char32_t code = Utf8CharacterValue(pending.bytes, pending.length);
  if (code == Utf8NoCharacter) return SendPendingAsStray(pending, sink);
  // Emptied only after the stray path, which still needs the length, has been ruled out.
  pending.length = 0;
  pending.needed = 0;
  return SendCodePoint(code, sink);
}

void QueueBytes(KeyByteQueue& queue, const char* bytes, int count) {
  // The indices do not wrap round: room already read is used again only once the queue is empty.
  if (queue.start == queue.end) queue.start = queue.end = 0;
  if (queue.end + count > KeyByteQueue::Capacity) return;  // a key repeated beyond all reading: dropped
  for (int i = 0; i < count; ++i) queue.bytes[queue.end++] = static_cast<unsigned char>(bytes[i]);
}

void QueueCodePoint(KeyByteQueue& queue, char32_t code) {
  char utf8[4];
  QueueBytes(queue, utf8, WriteUtf8(code, utf8));
}

// A UTF-16 unit typed: a character beyond the basic plane comes in two.
void QueueCharacter(KeyByteQueue& queue, char16_t unit) {
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    // A second high surrogate shows that the first will get no partner: U+FFFD stands for the
    // first, and the new one waits.
    if (queue.highSurrogate != 0) QueueCodePoint(queue, 0xFFFD);
    queue.highSurrogate = unit;
    return;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    if (queue.highSurrogate == 0) {
      QueueCodePoint(queue, 0xFFFD);
      return;
    }
    const char32_t code = 0x10000 + ((static_cast<char32_t>(queue.highSurrogate) - 0xD800) << 10) +
                          (static_cast<char32_t>(unit) - 0xDC00);
    queue.highSurrogate = 0;
    QueueCodePoint(queue, code);
    return;
  }
  if (queue.highSurrogate != 0) {
    queue.highSurrogate = 0;
    QueueCodePoint(queue, 0xFFFD);
  }
  QueueCodePoint(queue, unit);
}

}  // namespace

bool SendUtf8AsWide(Utf8Pending& pending, const char* bytes, std::size_t count, const WideSink& sink) {
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (pending.length > 0) {
      if (IsUtf8Continuation(b)) {
        pending.bytes[pending.length++] = b;
        if (pending.length == pending.needed && !SendPendingCharacter(pending, sink)) return false;
        continue;
      }
      // The bytes E2 82 41 give two stray bytes and then the letter A: the byte that broke the
      // character off is still handled below, in its order.
      if (!SendPendingAsStray(pending, sink)) return false;
    }
    const int needed = Utf8CharacterLength(b);
    bool ok = true;
    if (needed > 1) {
      pending.bytes[0] = b;
      pending.length = 1;
      pending.needed = needed;
    } else if (b == '\b') {
      ok = sink.backspace(sink.context);
    } else if (b < 0x80) {
      ok = sink.unit(sink.context, static_cast<char16_t>(b));
    } else {
      ok = sink.strayByte(sink.context, b);
    }
    if (!ok) return false;
  }
  return true;
}

void QueueKeyEvent(KeyByteQueue& queue, const ConsoleKeyEvent& key) {
  if (!key.down) {
    // A character typed as Alt and its code on the numeric keypad comes with the release of Alt.
    if (key.isAlt && key.unit != 0) QueueCharacter(queue, key.unit);
    return;
  }
  if (key.isModifier) return;
  // Alt with a key gives no character, as on a terminal; AltGr, which the
  // console reports as Ctrl and Alt together, types its own.
  const int repeats = key.repeats > 0 ? key.repeats : 1;
  for (int i = 0; i < repeats; ++i) {
    if (key.unit == 0 || key.unit == 0x1B || (key.altHeld && !key.ctrlHeld)) {
      QueueBytes(queue, NoCharacterKey, sizeof NoCharacterKey - 1);  // Escape too gives no character
    } else {
      QueueCharacter(queue, key.unit);
    }
  }
}

bool KeyBytesWaiting(const KeyByteQueue& queue) { return queue.start != queue.end; }

// Does not check for an empty queue: call it only after KeyBytesWaiting has returned true, or
// start runs past end.
unsigned char TakeKeyByte(KeyByteQueue& queue) { return queue.bytes[queue.start++]; }
