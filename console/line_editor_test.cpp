#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A fake terminal: a scripted byte source (Pause makes the next short wait
// time out) and a screen that plays the echo back the way a terminal with
// deferred wrapping does.
constexpr int Pause = -2;

struct FakeTerminal {
  std::vector<int> script;
  std::size_t next = 0;
  std::string echo;
};
FakeTerminal* fake = nullptr;

// Late(ms): the next byte arrives that many milliseconds after the one
// before it; a short wait shorter than that times out.
constexpr int LateMark = -1000;
constexpr int Late(int milliseconds) { return LateMark - milliseconds; }
// As over a slow link, and as a person who types Escape and then a key.
constexpr int InTime = 60;
constexpr int TooLate = 1000;

int FakeRead() {
  while (fake->next < fake->script.size() &&
         (fake->script[fake->next] == Pause || fake->script[fake->next] <= LateMark)) {
    ++fake->next;
  }
  return fake->next < fake->script.size() ? fake->script[fake->next++] : -1;
}
bool FakeByteWithin(int milliseconds) {
  if (fake->next < fake->script.size() && fake->script[fake->next] <= LateMark) {
    const int delay = LateMark - fake->script[fake->next];
    ++fake->next;  // the byte comes to the next read all the same
    if (delay > milliseconds) return false;
  }
  if (fake->next < fake->script.size() && fake->script[fake->next] == Pause) {
    ++fake->next;
    return false;
  }
  return fake->next < fake->script.size();
}
void FakeEcho(const char* bytes, std::size_t count) { fake->echo.append(bytes, count); }
constexpr ByteSource FakeSource{FakeRead, FakeByteWithin};

std::vector<int> Bytes(const std::string& text) {
  std::vector<int> bytes;
  for (unsigned char c : text) bytes.push_back(c);
  return bytes;
}

// The screen: rows of cells (a cell holds one character, UTF-8 bytes and
// all). Writing into the last column leaves the cursor there with a wrap
// pending; BS, CR, CUU (ESC [ A) and CHA (ESC [ n G) clear it.
struct Screen {
  int width;
  std::vector<std::vector<std::string>> rows;
  int row = 0, column = 0;
  bool wrapPending = false;

  explicit Screen(int w) : width(w) {}
  std::string& Cell(int r, int c) {
    while (static_cast<int>(rows.size()) <= r) rows.emplace_back(static_cast<std::size_t>(width), " ");
    return rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
  }
  void Play(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences are expected in the echo";
        std::size_t j = i + 2;
        int n = 0;
        while (j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9') n = n * 10 + (bytes[j++] - '0');
        ASSERT_LT(j, bytes.size());
        if (bytes[j] == 'A') {
          row = row > 0 ? row - 1 : 0;
        } else if (bytes[j] == 'G') {
          column = n - 1;
        } else if (bytes[j] == 'J') {
          // Erases from the cursor to the end of the screen.
          for (int c = column; c < width; ++c) Cell(row, c) = " ";
          rows.resize(static_cast<std::size_t>(row + 1));
        } else {
          ADD_FAILURE() << "unexpected CSI final " << bytes[j];
        }
        wrapPending = false;
        i = j;
      } else if (b == '\b') {
        wrapPending = false;
        if (column > 0) --column;
      } else if (b == '\r') {
        wrapPending = false;
        column = 0;
      } else if (b == '\n') {
        wrapPending = false;
        ++row;
      } else if ((b & 0xC0) == 0x80) {
        const int c = wrapPending || column == 0 ? column : column - 1;
        Cell(row, c) += static_cast<char>(b);  // completes the character just written
      } else {
        ASSERT_GE(b, 0x20) << "control byte in the echo";
        if (wrapPending) {
          ++row;
          column = 0;
          wrapPending = false;
        }
        Cell(row, column) = std::string(1, static_cast<char>(b));
        if (column == width - 1) {
          wrapPending = true;
        } else {
          ++column;
        }
      }
    }
  }
  // Every row, trailing blanks and blank rows at the end removed, joined by "|".
  std::string Text() {
    std::string text;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      std::string line;
      for (const std::string& cell : rows[r]) line += cell;
      line.erase(line.find_last_not_of(' ') + 1);
      if (r > 0) text += "|";
      text += line;
    }
    text.erase(text.find_last_not_of('|') + 1);
    return text;
  }
};

class LineEditorTest : public ::testing::Test {
 protected:
  void SetUp() override { fake = &terminal; }
  void TearDown() override { fake = nullptr; }

  LineEnd Edit(const std::vector<int>& script, int startColumn = 0, int width = 0, SignalKeys keys = {}) {
    terminal.script = script;
    terminal.next = 0;
    terminal.echo.clear();
    StartLineEditor(editor, startColumn, width, keys);
    return EditLine(editor, FakeSource, FakeEcho);
  }
  // Goes on with the same line.
  LineEnd EditMore() { return EditLine(editor, FakeSource, FakeEcho); }
  std::string Line() const { return std::string(editor.line, static_cast<std::size_t>(editor.length)); }

  FakeTerminal terminal;
  LineEditor editor;
};

struct EditCase {
  const char* name;
  std::vector<int> script;
  std::string line;  // the line returned
  std::string echo;  // everything shown
};

TEST_F(LineEditorTest, TypedLines) {
  const std::string keysWithoutCharacter =
      "\x1b[A\x1b[B\x1b[C\x1b[D"                       // arrows
      "\x1b[1;5C\x1b[H\x1b[F"                          // Ctrl+Right, Home, End
      "\x1bOP\x1bOQ\x1bOR\x1bOS\x1bO2P"                // F1-F4 (SS3), Shift+F1
      "\x1b[[A\x1b[[E"                                 // F1, F5 of the Linux console
      "\x1b[15~\x1b[24~\x1b[2~\x1b[3~\x1b[5~\x1b[6~";  // F5, F12, Insert, Delete, Page Up, Page Down
  const std::vector<EditCase> cases = {
      {"a b c Backspace d Enter",
       Bytes("abc\x7f"
             "d\r"),
       "abd", "abc\b \bd\r\n"},
      {"BS erases like DEL", Bytes("ab\bc\r"), "ac", "ab\b \bc\r\n"},
      {"LF ends like CR", Bytes("xy\n"), "xy", "xy\r\n"},
      {"Backspace on an empty line", Bytes("\x7f\b\x7fz\r"), "z", "z\r\n"},
      {"empty line", Bytes("\r"), "", "\r\n"},
      {"two-byte UTF-8 erased whole", Bytes("caf\xc3\xa9\x7f\r"), "caf", "caf\xc3\xa9\b \b\r\n"},
      {"three-byte UTF-8 erased whole", Bytes("\xe2\x82\xac\x7f\r"), "", "\xe2\x82\xac\b \b\r\n"},
      {"four-byte UTF-8 erased whole", Bytes("a\xf0\x9f\x99\x82\x7f\r"), "a", "a\xf0\x9f\x99\x82\b \b\r\n"},
      {"kept UTF-8 passes byte for byte", Bytes("d\xc3\xa8\r"), "d\xc3\xa8", "d\xc3\xa8\r\n"},
      {"stray continuation byte erased alone", Bytes("a\x80\x80\x7f\r"), "a\x80", "a\x80\x80\b \b\r\n"},
      {"keys without a character leave nothing", Bytes("a" + keysWithoutCharacter + "b\r"), "ab", "ab\r\n"},
      {"other control bytes add nothing", Bytes("\x01\x02\x04\x1a\x1c\x1f\x7fq\r"), "q", "q\r\n"},
      {"Tab is a character shown as spaces up to the next stop", Bytes("ab\tc\r"), "ab\tc", "ab      c\r\n"},
      {"a Tab at a stop takes eight columns", Bytes("\t\tx\r"), "\t\tx", std::string(16, ' ') + "x\r\n"},
      {"Backspace takes all the spaces of a Tab back", Bytes("abcdefg\t\x7fh\r"), "abcdefgh", "abcdefg \b \bh\r\n"},
      {"Alt with a key adds nothing", Bytes("\x1bx\x1b\x7fy\r"), "y", "y\r\n"},
      {"lone Escape then a key", {0x1B, Pause, 'x', '\r'}, "x", "x\r\n"},
      {"lone Escape then an escape sequence", {0x1B, Pause, 0x1B, '[', 'A', 'k', '\r'}, "k", "k\r\n"},
      {"Escape twice", Bytes("\x1b\x1b[Dm\r"), "m", "m\r\n"},
      {"sequence cut short by Enter", Bytes("a\x1b[1\r"), "a", "a\r\n"},
      {"sequence cut short by a pause", {'a', 0x1B, '[', '1', Pause, 'b', '\r'}, "ab", "ab\r\n"},
      // The bytes of a sequence arrive apart, each within the short wait after
      // the one before: one key still, whatever the time in all. A byte later
      // than the wait starts afresh.
      {"an arrow, byte by byte", {'a', 0x1B, Late(InTime), '[', Late(InTime), 'A', 'b', '\r'}, "ab", "ab\r\n"},
      {"F5, byte by byte",
       {0x1B, Late(InTime), '[', Late(InTime), '1', Late(InTime), '5', Late(InTime), '~', 'c', '\r'},
       "c",
       "c\r\n"},
      {"F1 of the SS3 form, byte by byte", {0x1B, Late(InTime), 'O', Late(InTime), 'P', 'd', '\r'}, "d", "d\r\n"},
      {"Alt with a key, apart", {0x1B, Late(InTime), 'x', 'y', '\r'}, "y", "y\r\n"},
      {"an Escape whose next byte comes too late, then text", {0x1B, Late(TooLate), '[', 'A', '\r'}, "[A", "[A\r\n"},
      {"a sequence cut short by a late byte", {'a', 0x1B, '[', '1', Late(TooLate), '5', '~', '\r'}, "a5~", "a5~\r\n"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Edit(c.script), LineEnd::Enter);
    EXPECT_EQ(Line(), c.line);
    EXPECT_EQ(terminal.echo, c.echo);
    EXPECT_EQ(terminal.next, terminal.script.size()) << "bytes left unread after Enter";
  }
}

// Backspace takes a character whole only after a byte that starts one by the
// UTF-8 rule: 0xC0, 0xC1 and 0xF5 up start none, and go alone, as each byte
// after them does.
TEST_F(LineEditorTest, BackspaceTakesWholeOnlyWhatAByteThatStartsACharacterStarted) {
  const std::vector<EditCase> cases = {
      {"lowest two-byte lead", Bytes("a\xc2\x80\x7f\r"), "a", "a\xc2\x80\b \b\r\n"},
      {"highest two-byte lead", Bytes("a\xdf\xbf\x7f\r"), "a", "a\xdf\xbf\b \b\r\n"},
      {"highest three-byte lead", Bytes("a\xef\xbf\xbf\x7f\r"), "a", "a\xef\xbf\xbf\b \b\r\n"},
      {"highest four-byte lead", Bytes("a\xf4\x8f\xbf\xbf\x7f\r"), "a", "a\xf4\x8f\xbf\xbf\b \b\r\n"},
      {"an unfinished character goes whole", Bytes("a\xe2\x82\x7f\r"), "a", "a\xe2\x82\b \b\r\n"},
      {"0xC0 starts nothing", Bytes("a\xc0\x80\x7f\r"), "a\xc0", "a\xc0\x80\b \b\r\n"},
      {"0xC1 starts nothing", Bytes("a\xc1\xbf\x7f\x7f\r"), "a", "a\xc1\xbf\b \b\b \b\r\n"},
      {"0xF5 starts nothing", Bytes("a\xf5\x80\x80\x80\x7f\r"), "a\xf5\x80\x80", "a\xf5\x80\x80\x80\b \b\r\n"},
      {"0xF7 starts nothing", Bytes("a\xf7\xbf\x7f\r"), "a\xf7", "a\xf7\xbf\b \b\r\n"},
      {"0xFF starts nothing", Bytes("a\xff\x80\x7f\x7f\r"), "a", "a\xff\x80\b \b\b \b\r\n"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Edit(c.script), LineEnd::Enter);
    EXPECT_EQ(Line(), c.line);
    EXPECT_EQ(terminal.echo, c.echo);
  }
  // At the end of a full line a byte that starts no character needs room for
  // itself alone: it is taken and what follows it is not.
  const std::string almost(ConsoleLineCapacity - 1, 'a');
  EXPECT_EQ(Edit(Bytes(almost + "\xf5\x80\r")), LineEnd::Enter);
  EXPECT_EQ(Line(), almost + "\xf5");
}

TEST_F(LineEditorTest, EnterLeavesTheRestOfTheInputUnread) {
  EXPECT_EQ(Edit(Bytes("one\rtwo\r")), LineEnd::Enter);
  EXPECT_EQ(Line(), "one");
  EXPECT_EQ(terminal.next, 4u);
}

TEST_F(LineEditorTest, CtrlCInterruptsAndEndOfInputIsReported) {
  EXPECT_EQ(Edit(Bytes("ab\x03zz")), LineEnd::Interrupt);
  EXPECT_EQ(Line(), "ab");
  EXPECT_EQ(terminal.echo, "ab");
  EXPECT_EQ(Edit(Bytes("cd")), LineEnd::EndOfInput);
  EXPECT_EQ(Line(), "cd");
}

// The signal keys are the terminal's own, whatever they are: a key that is
// one means that and nothing else (not a character, not an erase), and a key
// that is none is a control key like the others, which adds nothing.
TEST_F(LineEditorTest, TheSignalKeysAreTheTerminalsOwn) {
  struct Case {
    const char* name;
    SignalKeys keys;
    std::string typed;
    LineEnd end;
    std::string line;
  };
  const SignalKeys usual{0x03, 0x1C, 0x1A};
  const Case cases[] = {
      {"Ctrl-C interrupts", usual, "ab\x03zz", LineEnd::Interrupt, "ab"},
      {"Ctrl-\\ quits", usual, "ab\x1czz", LineEnd::Quit, "ab"},
      {"Ctrl-Z suspends", usual, "ab\x1azz", LineEnd::Suspend, "ab"},
      {"no quit key: Ctrl-\\ adds nothing",
       {},
       "a\x1c\x1a"
       "b\r",
       LineEnd::Enter,
       "ab"},
      {"every key disabled",
       {-1, -1, -1},
       "a\x03\x1c\x1a"
       "b\r",
       LineEnd::Enter,
       "ab"},
      {"the interrupt moved to Ctrl-X: Ctrl-C adds nothing",
       {0x18, -1, -1},
       "a\x03"
       "b\x18z",
       LineEnd::Interrupt,
       "ab"},
      {"DEL as the interrupt key erases nothing", {0x7F, -1, -1}, "ab\x7f", LineEnd::Interrupt, "ab"},
      {"a letter as the quit key is no character", {0x03, 'q', -1}, "aq", LineEnd::Quit, "a"},
      {"Enter's byte as the suspend key", {0x03, -1, '\r'}, "a\r", LineEnd::Suspend, "a"},
      {"the byte that ends an escape sequence is part of it", {0x03, 'q', -1}, "a\x1bOqb\r", LineEnd::Enter, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Edit(Bytes(c.typed), 0, 0, c.keys), c.end);
    EXPECT_EQ(Line(), c.line);
  }
}

TEST_F(LineEditorTest, LongLinesUpToTheCapacity) {
  const std::string long300(300, 'x');
  EXPECT_EQ(Edit(Bytes(long300 + "\r")), LineEnd::Enter);
  EXPECT_EQ(Line(), long300);

  // Beyond the capacity keys are not taken, and not shown; Backspace still works.
  const std::string full(ConsoleLineCapacity, 'f');
  EXPECT_EQ(Edit(Bytes(full + "ghi\x7fj\r")), LineEnd::Enter);
  EXPECT_EQ(Line(), full.substr(0, ConsoleLineCapacity - 1) + "j");
  EXPECT_EQ(terminal.echo, full + "\b \bj\r\n");

  // A byte that starts no character needs room for itself too: on a full
  // line it is neither taken nor shown, and neither is what follows it.
  for (const char* stray : {"\xff", "\xc0", "\xc1", "\xf5", "\xff\x80", "\x80"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(stray)));
    EXPECT_EQ(Edit(Bytes(full + stray + "\r")), LineEnd::Enter);
    EXPECT_EQ(Line(), full);
    EXPECT_EQ(terminal.echo, full + "\r\n");
  }

  // A UTF-8 character that does not fit whole is refused whole.
  const std::string almost(ConsoleLineCapacity - 1, 'a');
  EXPECT_EQ(Edit(Bytes(almost + "\xc3\xa9"
                                "b\r")),
            LineEnd::Enter);
  EXPECT_EQ(Line(), almost + "b");
}

// Backspace across the rows of a line longer than the terminal is wide: the
// screen ends as it was before the typing, and the cursor where it started.
TEST_F(LineEditorTest, BackspaceAcrossWrappedRows) {
  constexpr int width = 20;
  constexpr int start = 7;  // a prompt of 7 characters
  struct WrapCase {
    int typed;
    int erased;
  };
  const std::vector<WrapCase> cases = {{13, 1}, {13, 13}, {14, 2}, {33, 1}, {33, 2}, {33, 33}, {60, 60}, {45, 30}};
  for (const WrapCase& c : cases) {
    SCOPED_TRACE("typed " + std::to_string(c.typed) + ", erased " + std::to_string(c.erased));
    std::string typed;
    for (int i = 0; i < c.typed; ++i) typed += static_cast<char>('A' + i % 26);
    Screen screen(width);
    screen.Play("Prompt:");
    EXPECT_EQ(Edit(Bytes(typed + std::string(static_cast<std::size_t>(c.erased), '\x7f')), start, width),
              LineEnd::EndOfInput);
    screen.Play(terminal.echo);
    const std::string kept = typed.substr(0, static_cast<std::size_t>(c.typed - c.erased));
    EXPECT_EQ(Line(), kept);

    Screen expected(width);
    expected.Play("Prompt:" + kept);
    EXPECT_EQ(screen.Text(), expected.Text());
    // Typing goes on where the erased character was.
    screen.Play("#");
    expected.Play("#");
    EXPECT_EQ(screen.Text(), expected.Text());
  }
}

// Tabs from a prompt of 7 characters on a terminal 20 wide: the stops are
// counted from the prompt's line start, the spaces wrap like any character,
// and Backspace takes a Tab's spaces back, across the rows too.
TEST_F(LineEditorTest, TabsFromThePromptAndAcrossWrappedRows) {
  constexpr int width = 20;
  constexpr int start = 7;
  struct TabCase {
    std::string typed;
    int erased;         // characters erased at the end
    std::string shown;  // what the kept line shows after the prompt
  };
  const std::vector<TabCase> cases = {
      {"\t", 0, " "},                                                      // column 7 to the stop at 8
      {"a\t", 0, "a" + std::string(8, ' ')},                               // column 8 to 16
      {"abcdefghijkl\tm", 0, "abcdefghijkl" + std::string(5, ' ') + "m"},  // 19, wraps, to 24
      {"abcdefghijkl\tm", 2, "abcdefghijkl"},                              // spaces erased across the row end
      {"abcdefghi\t\t", 1, "abcdefghi" + std::string(8, ' ')},             // to 24, then 32
      {"abcdefghi\t\t", 2, "abcdefghi"},
      {"abcdefghijklmnopqrstuvwxyz\tx", 1,
       "abcdefghijklmnopqrstuvwxyz" + std::string(7, ' ')},  // ends in the last column
      {"abcdefghijklmnopqrstuvwxyz\tx", 2, "abcdefghijklmnopqrstuvwxyz"},
  };
  for (const TabCase& c : cases) {
    SCOPED_TRACE("typed " + c.typed + ", erased " + std::to_string(c.erased));
    Screen screen(width);
    screen.Play("Prompt:");
    EXPECT_EQ(Edit(Bytes(c.typed + std::string(static_cast<std::size_t>(c.erased), '\x7f')), start, width),
              LineEnd::EndOfInput);
    screen.Play(terminal.echo);
    EXPECT_EQ(Line(), c.typed.substr(0, c.typed.size() - static_cast<std::size_t>(c.erased)));
    Screen expected(width);
    expected.Play("Prompt:" + c.shown);
    EXPECT_EQ(screen.Text(), expected.Text());
    screen.Play("#");
    expected.Play("#");
    EXPECT_EQ(screen.Text(), expected.Text());
  }
}

// The suspend byte (the terminal's Ctrl-Z) suspends, the line kept; without
// one it adds nothing. A lost screen is told to the caller, and the redraw
// puts the prompt and the line back where they stood, wrapped rows and all.
TEST_F(LineEditorTest, SuspendAndRedrawKeepTheLine) {
  EXPECT_EQ(Edit(Bytes("ab\x1a"), 0, 0, {.suspend = 0x1A}), LineEnd::Suspend);
  EXPECT_EQ(Line(), "ab");
  terminal.script = Bytes("c\r");
  terminal.next = 0;
  EXPECT_EQ(EditMore(), LineEnd::Enter);
  EXPECT_EQ(Line(), "abc");

  constexpr int width = 20;
  for (int typed : {3, 12, 13, 14, 33, 40}) {
    SCOPED_TRACE("typed " + std::to_string(typed));
    std::string line;
    for (int i = 0; i < typed; ++i) line += static_cast<char>(i % 9 == 4 ? '\t' : 'a' + i % 26);
    std::vector<int> script = Bytes(line);
    script.push_back(ByteScreenLost);
    EXPECT_EQ(Edit(script, 7, width), LineEnd::ScreenLost);
    Screen screen(width);
    screen.Play("Prompt:" + terminal.echo);
    Screen expected = screen;
    terminal.echo.clear();
    RedrawLine(
        editor, [] { fake->echo += "Prompt:"; }, FakeEcho);
    screen.Play(terminal.echo);
    EXPECT_EQ(screen.Text(), expected.Text());
    // Typing goes on where the line ended.
    screen.Play("#");
    expected.Play("#");
    EXPECT_EQ(screen.Text(), expected.Text());
  }
}

struct KeyCase {
  const char* name;
  std::vector<int> script;  // one key, then "q"
};

TEST(ReadOneKey, TakesOneKeyWhole) {
  const std::vector<KeyCase> cases = {
      {"letter", Bytes("aq")},
      {"Enter", Bytes("\rq")},
      {"Ctrl-C", Bytes("\x03q")},
      {"arrow", Bytes("\x1b[Aq")},
      {"F1 (SS3)", Bytes("\x1bOPq")},
      {"F1 (Linux console)", Bytes("\x1b[[Aq")},
      {"F5", Bytes("\x1b[15~q")},
      {"Shift+F10", Bytes("\x1b[21;2~q")},
      {"lone Escape", {0x1B, Pause, 'q'}},
      {"UTF-8 character", Bytes("\xc3\xa9q")},
      {"four-byte UTF-8 character", Bytes("\xf4\x8f\xbf\xbfq")},
      // Bytes that arrive apart, each within the short wait after the one before.
      {"an arrow, byte by byte", {0x1B, Late(InTime), '[', Late(InTime), 'A', 'q'}},
      {"F5, byte by byte", {0x1B, Late(InTime), '[', Late(InTime), '1', Late(InTime), '5', Late(InTime), '~', 'q'}},
      {"a three-byte character, byte by byte", {0xE2, Late(InTime), 0x82, Late(InTime), 0xAC, 'q'}},
      {"an Escape whose next byte comes too late", {0x1B, Late(TooLate), 'q'}},
  };
  FakeTerminal terminal;
  fake = &terminal;
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    terminal.script = c.script;
    terminal.next = 0;
    EXPECT_TRUE(ReadOneKey(FakeSource));
    EXPECT_EQ(FakeRead(), 'q');
  }
  terminal.script.clear();
  terminal.next = 0;
  EXPECT_FALSE(ReadOneKey(FakeSource));
  fake = nullptr;
}

}  // namespace
