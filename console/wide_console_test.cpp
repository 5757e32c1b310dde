/*
 * Drives the console coding without a console: text goes through SendUtf8AsWide into a sink that
 * writes down each callback, and made-up key events go through QueueKeyEvent and come back out as
 * bytes. Both halves are table tests, with the expected result spelled out as a string, so a
 * failure shows the whole sequence. The coding keeps its state in objects the caller owns,
 * Utf8Pending for text and KeyByteQueue for keys. Each case therefore starts with fresh ones, and
 * steps that must share state use the same object.
 */
#include "console/wide_console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// What the sink was given, as text: "U+00E9" for a unit, "?C0" for a stray
// byte, "BS" for a backspace, space separated. Refuses from the unit numbered
// refuseAt on (counted from 1; 0 never).
struct RecordingSink {
  std::string seen;
  // Counts the refused unit too; stray bytes and backspaces are not counted.
  int units = 0;
  int refuseAt = 0;

  // The format takes at most one value. For "BS" the argument is surplus, which snprintf evaluates
  // and ignores.
  void Add(const char* format, unsigned value) {
    char piece[16];
    std::snprintf(piece, sizeof piece, format, value);
    if (!seen.empty()) seen += ' ';
    seen += piece;
  }
  static bool Unit(void* self, char16_t unit) {
    auto& sink = *static_cast<RecordingSink*>(self);
    sink.units = sink.units + 1;
    // The refusal comes before Add, so a refused unit raises the count but leaves no text in seen.
    if (sink.refuseAt != 0 && sink.units >= sink.refuseAt) return false;
    sink.Add("U+%04X", unit);
    return true;
  }
  static bool Stray(void* self, unsigned char byte) {
    static_cast<RecordingSink*>(self)->Add("?%02X", byte);
    return true;
  }
  static bool Backspace(void* self) {
    static_cast<RecordingSink*>(self)->Add("BS", 0);
    return true;
  }
  // The sink holds a pointer to this object, so the recorder must stay in place for as long as the
  // sink is used.
  WideSink Sink() { return WideSink{Unit, Stray, Backspace, this}; }
};

TEST(Utf8AsWide, CharactersAsUnitsAndWhatIsNoCharacterAsStrayBytes) {
  struct Case {
    const char* name;
    std::vector<std::string> writes;
    std::string seen;
  };
  // The pairs follow from the code point less 0x10000: F0 9F 99 82 is U+1F642, which leaves
  // 0xF642, so the high half is D800 + 3D and the low half DC00 + 242.
  const std::vector<Case> cases = {
      {"ASCII and line end", {"Ab\r\n"}, "U+0041 U+0062 U+000D U+000A"},
      {"Backspace moves the cursor", {"a\b"}, "U+0061 BS"},
      {"two, three and four bytes", {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82"}, "U+00E9 U+20AC U+D83D U+DE42"},
      {"highest value", {"\xf4\x8f\xbf\xbf"}, "U+DBFF U+DFFF"},
      {"the last of the basic plane and the first beyond it", {"\xef\xbf\xbf\xf0\x90\x80\x80"}, "U+FFFF U+D800 U+DC00"},
      {"a low half at the top of its range", {"\xf0\x9f\x8f\xbf"}, "U+D83C U+DFFF"},
      {"a character cut between two writes", {"\xe2\x82", "\xac!"}, "U+20AC U+0021"},
      {"an unfinished character before ASCII", {"\xe2\x82x"}, "?E2 ?82 U+0078"},
      {"an unfinished character before a lead byte", {"\xc3\xc3\xa9"}, "?C3 U+00E9"},
      {"a lone continuation byte", {"\x80z"}, "?80 U+007A"},
      {"0xC0, 0xC1 and 0xF5 up start nothing", {"\xc0\x80\xc1\xf5\xff"}, "?C0 ?80 ?C1 ?F5 ?FF"},
      {"overlong", {"\xe0\x80\x80"}, "?E0 ?80 ?80"},
      {"a surrogate half", {"\xed\xa0\x80"}, "?ED ?A0 ?80"},
      {"beyond U+10FFFF", {"\xf4\x90\x80\x80"}, "?F4 ?90 ?80 ?80"},
  };
  for (const Case& c : cases) {
    RecordingSink recorded;
    // Declared outside the loop over the writes, because a character cut between two of them is
    // completed from here.
    Utf8Pending pending;
    for (const std::string& write : c.writes) {
      EXPECT_TRUE(SendUtf8AsWide(pending, write.data(), write.size(), recorded.Sink())) << c.name;
    }
    EXPECT_EQ(recorded.seen, c.seen) << c.name;
    // No case ends inside a character, so nothing may be left waiting.
    EXPECT_EQ(pending.length, 0) << c.name;
  }
}

TEST(Utf8AsWide, ARefusalStopsTheText) {
  RecordingSink recorded;
  recorded.refuseAt = 2;
  Utf8Pending pending;
  EXPECT_FALSE(SendUtf8AsWide(pending, "abc", 3, recorded.Sink()));
  EXPECT_EQ(recorded.seen, "U+0061");
  // Two and not three: "a" was taken, "b" refused, and "c" never offered.
  EXPECT_EQ(recorded.units, 2);
}

ConsoleKeyEvent Press(char16_t unit, bool alt = false, bool ctrl = false, int repeats = 1) {
  return ConsoleKeyEvent{true, false, false, alt, ctrl, repeats, unit};
}

// Reads only after the last event is queued, so the result can never exceed the queue's capacity.
std::string Queued(const std::vector<ConsoleKeyEvent>& events) {
  KeyByteQueue queue;
  for (const ConsoleKeyEvent& event : events) QueueKeyEvent(queue, event);
  std::string bytes;
  while (KeyBytesWaiting(queue)) bytes += static_cast<char>(TakeKeyByte(queue));
  return bytes;
}

TEST(ConsoleKeys, EventsBecomeTheBytesTheLineEditorKnows) {
  const ConsoleKeyEvent shiftAlone{true, false, true, false, false, 1, 0};
  // Marked both as Alt and as a modifier, and not down: the character must come through although a
  // modifier alone adds nothing.
  const ConsoleKeyEvent altReleasedWithCode{false, true, true, false, false, 1, u'\u00e8'};
  const ConsoleKeyEvent letterReleased{false, false, false, false, false, 1, u'a'};
  struct Case {
    const char* name;
    std::vector<ConsoleKeyEvent> events;
    std::string bytes;
  };
  // A high half shows its outcome only at the next event, so each case that sends one follows it
  // with another key.
  const std::vector<Case> cases = {
      {"letters, Enter, Backspace, Ctrl-C",
       {Press(u'a'), Press(u'\r'), Press(u'\b'), Press(3, false, true)},
       "a\r\b\x03"},
      {"a character as UTF-8", {Press(u'\u00e9'), Press(u'\u20ac')}, "\xc3\xa9\xe2\x82\xac"},
      {"a character beyond the basic plane in two events", {Press(0xD83D), Press(0xDE42)}, "\xf0\x9f\x99\x82"},
      {"a lone low half", {Press(0xDE42), Press(u'x')}, "\xef\xbf\xbdx"},
      {"a high half not followed by a low one", {Press(0xD83D), Press(u'x')}, "\xef\xbf\xbdx"},
      {"two high halves", {Press(0xD83D), Press(0xD83D), Press(0xDE42)}, "\xef\xbf\xbd\xf0\x9f\x99\x82"},
      // The edges of the two halves' ranges, and the units just outside them.
      {"the lowest halves: U+10000", {Press(0xD800), Press(0xDC00)}, "\xf0\x90\x80\x80"},
      {"a low half at the top of its range: U+1F3FF", {Press(0xD83C), Press(0xDFFF)}, "\xf0\x9f\x8f\xbf"},
      {"the highest halves: U+10FFFF", {Press(0xDBFF), Press(0xDFFF)}, "\xf4\x8f\xbf\xbf"},
      {"the units beside the halves", {Press(0xD7FF), Press(0xE000)}, "\xed\x9f\xbf\xee\x80\x80"},
      {"a key without a character and Escape", {Press(0), Press(0x1B)}, "\x1b[~\x1b[~"},
      {"Alt with a key gives no character", {Press(u'x', true)}, "\x1b[~"},
      {"AltGr types its character", {Press(u'@', true, true)}, "@"},
      {"a modifier alone adds nothing", {shiftAlone}, ""},
      {"the release of Alt brings the character typed by its code", {altReleasedWithCode}, "\xc3\xa8"},
      {"the release of another key adds nothing", {letterReleased}, ""},
      {"a repeated key", {Press(u'k', false, false, 3), Press(u'j', false, false, 0)}, "kkkj"},
  };
  for (const Case& c : cases) EXPECT_EQ(Queued(c.events), c.bytes) << c.name;
}

TEST(ConsoleKeys, BytesBeyondTheRoomAreDroppedAndTheRoomComesBackWhenRead) {
  // With a capacity of 64 this makes 22 keys of three bytes, 66 in all. The expected size is 63:
  // the last key finds one byte free and is dropped whole, not cut to a lone Escape.
  std::vector<ConsoleKeyEvent> keys(KeyByteQueue::Capacity / 3 + 1, Press(0));
  EXPECT_EQ(Queued(keys).size(), static_cast<std::size_t>(KeyByteQueue::Capacity / 3 * 3));

  KeyByteQueue queue;
  for (int i = 0; i < KeyByteQueue::Capacity; ++i) QueueKeyEvent(queue, Press(u'a'));
  QueueKeyEvent(queue, Press(u'b'));  // no room
  while (KeyBytesWaiting(queue)) EXPECT_EQ(TakeKeyByte(queue), 'a');
  QueueKeyEvent(queue, Press(u'c'));
  // Stops the test here on failure, since TakeKeyByte must not be called on an empty queue.
  ASSERT_TRUE(KeyBytesWaiting(queue));
  EXPECT_EQ(TakeKeyByte(queue), 'c');
  EXPECT_FALSE(KeyBytesWaiting(queue));
}

}  // namespace
