#pragma once
// The Win32 console's coding, apart from its system calls so that a test
// drives it on every platform: the program's UTF-8 text as the UTF-16 units
// the console shows, and the console's key events as the bytes the line
// editor knows (console/line_editor.h). Nothing here calls the system: the
// units, the bytes that are no character and Backspace go to a sink that the
// Win32 terminal file gives.

#include <cstddef>

// Where the units of a text go, in order; each callback returns false when
// the console refused the text.
struct WideSink {
  bool (*unit)(void* context, char16_t unit);
  bool (*strayByte)(void* context, unsigned char stray);  // a byte that is no part of a valid character
  bool (*backspace)(void* context);                       // BS: the cursor one cell back
  void* context;
};

// A character whose bytes came in two writes: what came of it so far.
struct Utf8Pending {
  unsigned char bytes[4];
  int length = 0;
  int needed = 0;
};

// Sends the bytes to the sink: a valid UTF-8 character as its unit (two, a
// surrogate pair, beyond the basic plane), BS as a backspace, every other
// byte below 0x80 as its unit, every byte of an invalid sequence as a stray
// byte. An unfinished character at the end waits in `pending` for the next
// call. False as soon as the sink refused.
bool SendUtf8AsWide(Utf8Pending& pending, const char* bytes, std::size_t count, const WideSink& sink);

// A key event of the console, as the terminal file reads it off the record.
struct ConsoleKeyEvent {
  bool down;        // pressed (false: released)
  bool isAlt;       // the key is Alt itself
  bool isModifier;  // Shift, Ctrl, Alt or a lock key alone
  bool altHeld;     // a left or right Alt is down
  bool ctrlHeld;    // a left or right Ctrl is down
  int repeats;      // the key's repeat count (0 counts as 1)
  char16_t unit;    // the UTF-16 unit it types, 0 for none
};

// The bytes of the key events taken so far and not yet read.
struct KeyByteQueue {
  static constexpr int Capacity = 64;
  unsigned char bytes[Capacity];
  int start = 0;
  int end = 0;
  char16_t highSurrogate = 0;  // the first half of a character beyond the basic plane
};

// The sequence that stands for a key that gives no character.
inline constexpr char NoCharacterKey[] = "\x1b[~";

// Adds the bytes of one key event: a typed character as UTF-8 (a character
// beyond the basic plane comes in two events, a lone half is U+FFFD), Escape
// and every key that gives no character as NoCharacterKey, Alt with a key as
// no character too, AltGr (Ctrl and Alt together) as the character it types;
// a modifier or a lock key alone adds nothing; the release of Alt adds the
// character typed as Alt and its code on the numeric keypad. Bytes beyond
// the queue's room are dropped.
void QueueKeyEvent(KeyByteQueue& queue, const ConsoleKeyEvent& key);
bool KeyBytesWaiting(const KeyByteQueue& queue);
// The next byte; KeyBytesWaiting must be true.
unsigned char TakeKeyByte(KeyByteQueue& queue);
