// The Windows program on a real Win32 console: this test binary runs in the
// console (under Wine, a pseudo-terminal gives it one), starts the program in
// the same console, types keys into the console's input (WriteConsoleInputW)
// and reads the screen back cell by cell, characters and colour attributes
// (ReadConsoleOutputCharacterW, ReadConsoleOutputAttribute).

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr WORD LightGreyOnBlue = 0x17;  // the console's colours when the program starts
constexpr DWORD InterruptedStatus = 0xC000013A;

// The console's own input and screen, whatever the test's standard streams
// are (its report goes to a file); the program gets them as its standard
// streams.
HANDLE OpenConsole(const wchar_t* name) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                     0, nullptr);
}
HANDLE ConsoleInput() {
  static const HANDLE input = OpenConsole(L"CONIN$");
  return input;
}
HANDLE ConsoleOutput() {
  static const HANDLE output = OpenConsole(L"CONOUT$");
  return output;
}

// A path of the build (a POSIX path under Wine, whose drive Z: is the root).
fs::path BuildPath(const char* path) {
  std::string text(path);
  if (!text.empty() && text[0] == '/') text = "Z:" + text;
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return fs::path(text);
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr, nullptr);
  return text;
}

// The whole screen buffer: one text and one row of attributes per row.
struct Screen {
  std::vector<std::wstring> rows;
  std::vector<std::vector<WORD>> attributes;

  // The row and column where the text starts; row -1 when it is nowhere.
  std::pair<int, int> Find(const std::wstring& text) const {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::size_t at = rows[r].find(text);
      if (at != std::wstring::npos) return {static_cast<int>(r), static_cast<int>(at)};
    }
    return {-1, -1};
  }
  bool Has(const std::wstring& text) const { return Find(text).first >= 0; }
  // The row without its trailing blanks.
  std::wstring Row(int row) const {
    std::wstring text = rows[static_cast<std::size_t>(row)];
    while (!text.empty() && text.back() == L' ') text.pop_back();
    return text;
  }
  std::string Dump() const {
    std::string dump;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::string row = Narrow(Row(static_cast<int>(r)));
      if (!row.empty()) dump += std::to_string(r) + ": " + row + "\n";
    }
    return dump;
  }
};

Screen ReadScreen() {
  Screen screen;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(ConsoleOutput(), &info) == 0) return screen;
  const DWORD width = static_cast<DWORD>(info.dwSize.X);
  for (SHORT y = 0; y < info.dwSize.Y; ++y) {
    std::wstring row(width, L' ');
    std::vector<WORD> attributes(width, 0);
    DWORD got = 0;
    ReadConsoleOutputCharacterW(ConsoleOutput(), row.data(), width, COORD{0, y}, &got);
    ReadConsoleOutputAttribute(ConsoleOutput(), attributes.data(), width, COORD{0, y}, &got);
    screen.rows.push_back(row);
    screen.attributes.push_back(attributes);
  }
  return screen;
}

// The attributes of the non-blank cells of a text on the screen, one each;
// empty when the text is not there.
std::vector<WORD> AttributesOf(const Screen& screen, const std::wstring& text) {
  const auto [row, column] = screen.Find(text);
  std::vector<WORD> found;
  if (row < 0) return found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L' ') found.push_back(screen.attributes[static_cast<std::size_t>(row)][column + i]);
  }
  return found;
}

::testing::AssertionResult ShownIn(const Screen& screen, const std::wstring& text, WORD attribute) {
  const std::vector<WORD> found = AttributesOf(screen, text);
  if (found.empty())
    return ::testing::AssertionFailure() << "not on the screen: " << Narrow(text) << "\n" << screen.Dump();
  for (WORD a : found) {
    if (a != attribute) {
      return ::testing::AssertionFailure() << Narrow(text) << ": attribute " << a << ", expected " << attribute;
    }
  }
  return ::testing::AssertionSuccess();
}

// Keys --------------------------------------------------------------------

INPUT_RECORD KeyRecord(bool down, WORD virtualKey, wchar_t character, DWORD state) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
  record.Event.KeyEvent.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
  record.Event.KeyEvent.uChar.UnicodeChar = character;
  record.Event.KeyEvent.dwControlKeyState = state;
  return record;
}

void Send(const std::vector<INPUT_RECORD>& records) {
  DWORD written = 0;
  ASSERT_NE(WriteConsoleInputW(ConsoleInput(), records.data(), static_cast<DWORD>(records.size()), &written), 0);
  ASSERT_EQ(written, records.size());
}

// A key pressed and released; character 0 for a key that gives none.
void Press(WORD virtualKey, wchar_t character = 0, DWORD state = 0) {
  Send({KeyRecord(true, virtualKey, character, state), KeyRecord(false, virtualKey, character, state)});
}

void Type(const std::wstring& text) {
  for (wchar_t c : text) {
    const SHORT scan = VkKeyScanW(c);
    Press(scan == -1 ? 0 : static_cast<WORD>(scan & 0xFF), c);
  }
}

// The program ------------------------------------------------------------

struct Program {
  PROCESS_INFORMATION process{};
  ~Program() {
    if (process.hProcess != nullptr) {
      if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 99);
      CloseHandle(process.hProcess);
      CloseHandle(process.hThread);
    }
  }
  bool Running(DWORD milliseconds = 0) const {
    return WaitForSingleObject(process.hProcess, milliseconds) == WAIT_TIMEOUT;
  }
  // The exit status once the program has ended; 99 when it has not within the time.
  DWORD Finish(DWORD milliseconds = 20000) const {
    if (WaitForSingleObject(process.hProcess, milliseconds) != WAIT_OBJECT_0) return 99;
    DWORD status = 99;
    GetExitCodeProcess(process.hProcess, &status);
    return status;
  }
};

// The program in the test's console, in the folder given.
void Start(Program* program, const fs::path& folder, DWORD flags = 0) {
  std::wstring command = L"\"" + BuildPath(CALBONE_PROGRAM).wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ConsoleInput();
  startup.hStdOutput = ConsoleOutput();
  startup.hStdError = ConsoleOutput();
  ASSERT_NE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, flags, nullptr, folder.wstring().c_str(),
                           &startup, &program->process),
            0)
      << GetLastError();
}

// Waits until the text is on the screen.
::testing::AssertionResult WaitForText(const Program& program, const std::wstring& text, DWORD milliseconds = 20000) {
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  for (;;) {
    const Screen screen = ReadScreen();
    if (screen.Has(text)) return ::testing::AssertionSuccess();
    if (!program.Running() || GetTickCount64() > deadline) {
      return ::testing::AssertionFailure() << "never shown: " << Narrow(text) << "\n" << screen.Dump();
    }
    Sleep(20);
  }
}

// Waits until the console reads key by key (the program's reading mode).
::testing::AssertionResult WaitForReadingMode(const Program& program, DWORD milliseconds = 20000) {
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  for (;;) {
    DWORD mode = 0;
    GetConsoleMode(ConsoleInput(), &mode);
    if ((mode & ENABLE_LINE_INPUT) == 0) return ::testing::AssertionSuccess();
    if (!program.Running() || GetTickCount64() > deadline) {
      return ::testing::AssertionFailure() << "the console never went to the reading mode";
    }
    Sleep(10);
  }
}

// Ctrl-C reaches every program of the console: this one lets it go by.
BOOL WINAPI IgnoreInterrupt(DWORD) { return TRUE; }

// Every test starts on a cleared screen in light grey on blue, with an empty
// input, and gives the console back as it found it.
class Win32Console : public ::testing::Test {
 protected:
  void SetUp() override {
    DWORD mode = 0;
    ASSERT_NE(GetConsoleMode(ConsoleInput(), &mode), 0) << "not run on a console";
    inputMode = mode;
    GetConsoleMode(ConsoleOutput(), &outputMode);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_NE(GetConsoleScreenBufferInfo(ConsoleOutput(), &info), 0);
    attribute = info.wAttributes;
    width = info.dwSize.X;
    SetUpScreen();
    SetConsoleCtrlHandler(IgnoreInterrupt, TRUE);

    scratch.emplace();
    folder = scratch->Path();
  }
  void TearDown() override {
    SetConsoleCtrlHandler(IgnoreInterrupt, FALSE);
    SetConsoleMode(ConsoleInput(), inputMode);
    SetConsoleMode(ConsoleOutput(), outputMode);
    SetConsoleTextAttribute(ConsoleOutput(), attribute);
    scratch.reset();
  }

  // A cleared screen in light grey on blue, the cursor at the top, no keys waiting.
  void SetUpScreen() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(ConsoleOutput(), &info);
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD done = 0;
    FillConsoleOutputCharacterW(ConsoleOutput(), L' ', cells, COORD{0, 0}, &done);
    FillConsoleOutputAttribute(ConsoleOutput(), LightGreyOnBlue, cells, COORD{0, 0}, &done);
    SetConsoleCursorPosition(ConsoleOutput(), COORD{0, 0});
    SetConsoleTextAttribute(ConsoleOutput(), LightGreyOnBlue);
    // Wine's console may still hold the read of a program ended while it
    // waited for a key, and hands it the next key: a Shift pressed and
    // released takes it, and whatever is left goes.
    const INPUT_RECORD shift[] = {KeyRecord(true, VK_SHIFT, 0, SHIFT_PRESSED), KeyRecord(false, VK_SHIFT, 0, 0)};
    DWORD written = 0;
    WriteConsoleInputW(ConsoleInput(), shift, 2, &written);
    Sleep(50);
    FlushConsoleInputBuffer(ConsoleInput());
  }

  void CopyExample(const std::string& example, const fs::path& as) {
    std::ifstream in(BuildPath(E2E_EXAMPLES_DIR) / example, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty()) << example;
    std::ofstream out(folder / as, std::ios::binary);
    out << bytes;
  }

  // The console as the program found it: its colours and both modes.
  void ExpectConsoleRestored() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(ConsoleOutput(), &info);
    EXPECT_EQ(info.wAttributes, LightGreyOnBlue);
    DWORD mode = 0;
    GetConsoleMode(ConsoleInput(), &mode);
    EXPECT_EQ(mode, inputMode);
    GetConsoleMode(ConsoleOutput(), &mode);
    EXPECT_EQ(mode, outputMode);
  }

  DWORD inputMode = 0;
  DWORD outputMode = 0;
  WORD attribute = 0;
  int width = 0;
  std::optional<ScopedTempFolder> scratch;
  fs::path folder;
};

const std::wstring Prompt = L" Nome file dati input = ";
const std::wstring FinalPrompt = L" Premi INVIO per chiudere il programma.";

// Starts the program and waits for its name prompt, read key by key.
void StartAtThePrompt(Program* program, const fs::path& folder) {
  ASSERT_NO_FATAL_FAILURE(Start(program, folder));
  ASSERT_TRUE(WaitForText(*program, Prompt));
  ASSERT_TRUE(WaitForReadingMode(*program));
}

// A whole run: the colours on the console's own background, the name edited
// with Backspace and an arrow key, a lone modifier or lock key that does not
// end the final wait, a function key that does, and the console as found.
TEST_F(Win32Console, ARunInColoursWithEditingAndTheFinalKey) {
  CopyExample("travatura_5_nodi.dat", "travatura_5_nodi.dat");
  Program program;
  ASSERT_NO_FATAL_FAILURE(StartAtThePrompt(&program, folder));
  Type(L"travatura_5_nodX");
  Press(VK_BACK, L'\b');
  Press(VK_LEFT);
  Type(L"i.dat");
  Press(VK_RETURN, L'\r');
  ASSERT_TRUE(WaitForText(program, FinalPrompt));

  const Screen screen = ReadScreen();
  EXPECT_TRUE(ShownIn(screen, L"| CALBONESTRIVADUMPEL |", 0x1C)) << "light red on blue";
  EXPECT_TRUE(ShownIn(screen, L"INSERIMENTO DATI DI INPUT", 0x19)) << "light blue on blue";
  EXPECT_TRUE(ShownIn(screen, Prompt, 0x17));
  const auto [promptRow, promptColumn] = screen.Find(Prompt);
  ASSERT_GE(promptRow, 0);
  EXPECT_EQ(screen.Row(promptRow), Prompt + L"travatura_5_nodi.dat");
  EXPECT_TRUE(ShownIn(screen, L"travatura_5_nodi.dat", 0x1E)) << "yellow on blue";
  EXPECT_TRUE(ShownIn(screen, L">>> OK - VERIFICATO L'EQUILIBRIO NODALE.", 0x1A));
  EXPECT_TRUE(ShownIn(screen, L">>> Tempo di esecuzione", 0x1B));
  EXPECT_TRUE(ShownIn(screen, FinalPrompt, 0x1A));
  EXPECT_TRUE(fs::is_regular_file(folder / "Relazione.csv")) << "the report is in place at the final wait";

  const WORD lone[] = {VK_SHIFT, VK_CONTROL, VK_MENU, VK_CAPITAL, VK_NUMLOCK, VK_SCROLL};
  for (WORD key : lone) Press(key, 0, key == VK_SHIFT ? SHIFT_PRESSED : 0);
  EXPECT_TRUE(program.Running(500)) << "a lone modifier or lock key ended the wait";
  Press(VK_F1);
  EXPECT_EQ(program.Finish(), 0u);
  ExpectConsoleRestored();
}

// Backspace takes the cursor back across the console's wrap of a long line:
// a name typed past the end of the row and erased leaves nothing behind.
TEST_F(Win32Console, BackspaceAcrossTheWrapOfALongLine) {
  CopyExample("capriata_3_nodi.dat", "capriata_3_nodi.dat");
  Program program;
  ASSERT_NO_FATAL_FAILURE(StartAtThePrompt(&program, folder));
  const int typed = width - static_cast<int>(Prompt.size()) + 3;  // three characters on the next row
  Type(std::wstring(static_cast<std::size_t>(typed), L'#'));
  for (int i = 0; i < typed; ++i) Press(VK_BACK, L'\b');
  Type(L"capriata_3_nodi.dat");
  Press(VK_RETURN, L'\r');
  ASSERT_TRUE(WaitForText(program, FinalPrompt));
  const Screen screen = ReadScreen();
  EXPECT_FALSE(screen.Has(L"#")) << screen.Dump();
  const auto [row, column] = screen.Find(Prompt);
  ASSERT_GE(row, 0);
  EXPECT_EQ(screen.Row(row), Prompt + L"capriata_3_nodi.dat");
  Press('Q', L'q');
  EXPECT_EQ(program.Finish(), 0u);
  ExpectConsoleRestored();
}

// The one key rule of the prompt on a console: a Tab is shown as spaces up
// to the next multiple of 8 columns from the line start (the prompt is 24
// wide: "capr" ends at 28, the Tab at 32) and a Backspace takes them all
// back; Ctrl-Z, which stops nothing here, adds nothing, like the other control
// keys. At the final key Ctrl-Z is a key like any other.
TEST_F(Win32Console, ATabIsShownAsSpacesAndCtrlZAddsNothing) {
  CopyExample("capriata_3_nodi.dat", "capriata_3_nodi.dat");
  Program program;
  ASSERT_NO_FATAL_FAILURE(StartAtThePrompt(&program, folder));
  Type(L"capr");
  Press(VK_TAB, L'\t');
  Type(L"X");
  ASSERT_TRUE(WaitForText(program, Prompt + L"capr    X"));
  Press(VK_BACK, L'\b');
  Press(VK_BACK, L'\b');
  Press('Z', 0x1A, LEFT_CTRL_PRESSED);
  Type(L"iata_3_nodi.dat");
  Press(VK_RETURN, L'\r');
  ASSERT_TRUE(WaitForText(program, FinalPrompt));
  const Screen screen = ReadScreen();
  const auto [row, column] = screen.Find(Prompt);
  ASSERT_GE(row, 0);
  EXPECT_EQ(screen.Row(row), Prompt + L"capriata_3_nodi.dat") << screen.Dump();
  ASSERT_TRUE(WaitForReadingMode(program));
  Press('Z', 0x1A, LEFT_CTRL_PRESSED);
  EXPECT_EQ(program.Finish(), 0u);
  ExpectConsoleRestored();
}

// A name typed with accents is echoed as typed and opens its file; a name
// whose 50-byte cut would split a character loses that character whole.
TEST_F(Win32Console, AccentedNamesEchoAndOpen) {
  const std::wstring fortyNine(49, L'n');
  const struct {
    std::wstring file;
    std::wstring typed;
  } cases[] = {
      {L"pr\u00F2va \u00E8.dat", L"pr\u00F2va \u00E8.dat"},
      {fortyNine, fortyNine + L"\u00E8xyz"},  // the e grave would take bytes 50 and 51
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.typed));
    CopyExample("capriata_3_nodi.dat", c.file);
    Program program;
    ASSERT_NO_FATAL_FAILURE(StartAtThePrompt(&program, folder));
    Type(c.typed);
    Press(VK_RETURN, L'\r');
    ASSERT_TRUE(WaitForText(program, FinalPrompt));
    const Screen screen = ReadScreen();
    EXPECT_TRUE(screen.Has(Prompt + c.typed)) << screen.Dump();
    EXPECT_FALSE(screen.Has(L"non esiste")) << screen.Dump();
    Press(VK_RETURN, L'\r');
    EXPECT_EQ(program.Finish(), 0u);
    SetUpScreen();
  }
}

// Ctrl-C typed at the prompt (a key in the reading mode) ends the run as an
// interrupted one, with the console as found and no report.
TEST_F(Win32Console, CtrlCAtThePromptEndsTheRunAndRestores) {
  Program program;
  ASSERT_NO_FATAL_FAILURE(StartAtThePrompt(&program, folder));
  Type(L"abc");
  Press('C', 0x03, LEFT_CTRL_PRESSED);
  EXPECT_EQ(program.Finish(), InterruptedStatus);
  ExpectConsoleRestored();
  EXPECT_FALSE(fs::exists(folder / "Relazione.csv"));
}

// The system delivers Ctrl-Break and the closing of the console window to a
// program by a thread that it starts in the program at kernel32's
// CtrlRoutine, which calls the program's control handlers: the test starts
// that thread the same way. The run ends as an interrupted one, through the
// handler's cleanups.
void DeliverControlEvent(const Program& program, DWORD event) {
  const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
  ASSERT_NE(routine, nullptr);
  const HANDLE thread = CreateRemoteThread(program.process.hProcess, nullptr, 0, routine,
                                           reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(event)), 0, nullptr);
  ASSERT_NE(thread, nullptr) << GetLastError();
  CloseHandle(thread);
}

TEST_F(Win32Console, CtrlBreakAndTheClosedWindowEndTheRunAndRestore) {
  const DWORD events[] = {CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT};
  for (DWORD event : events) {
    SCOPED_TRACE(event);
    Program program;
    ASSERT_NO_FATAL_FAILURE(StartAtThePrompt(&program, folder));
    DeliverControlEvent(program, event);
    EXPECT_EQ(program.Finish(), InterruptedStatus);
    ExpectConsoleRestored();
  }
}

// The window closed while the final key is awaited: the report, complete by
// then, stays, and the run ends in order (status 0), as it lost nothing.
TEST_F(Win32Console, AWindowClosedAtTheFinalKeyKeepsTheReport) {
  CopyExample("capriata_3_nodi.dat", "capriata_3_nodi.dat");
  Program program;
  ASSERT_NO_FATAL_FAILURE(StartAtThePrompt(&program, folder));
  Type(L"capriata_3_nodi.dat");
  Press(VK_RETURN, L'\r');
  ASSERT_TRUE(WaitForText(program, FinalPrompt));
  ASSERT_TRUE(WaitForReadingMode(program));
  DeliverControlEvent(program, CTRL_CLOSE_EVENT);
  EXPECT_EQ(program.Finish(), 0u);
  ExpectConsoleRestored();
  std::ifstream report(folder / "Relazione.csv", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.rfind("CALBONESTRIVADUMPEL\r\n", 0), 0u);
  EXPECT_TRUE(!bytes.empty() && bytes.back() == '.') << "the report's last line ends it";
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2) << "no temporary file";
}

// Alt with a key adds nothing to the name, as on a terminal; AltGr, which the
// console reports as Ctrl and Alt together, types its character.
TEST_F(Win32Console, AltWithAKeyAddsNothingAndAltGrTypes) {
  CopyExample("capriata_3_nodi.dat", "capriata_3_nodi.dat");
  Program program;
  ASSERT_NO_FATAL_FAILURE(StartAtThePrompt(&program, folder));
  Type(L"capriata_3");
  Press('X', L'x', LEFT_ALT_PRESSED);
  Press('Y', L'y', RIGHT_ALT_PRESSED);
  Type(L"_nodi");
  Press(VK_OEM_PERIOD, L'.', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED);
  Type(L"dat");
  Press(VK_RETURN, L'\r');
  ASSERT_TRUE(WaitForText(program, FinalPrompt));
  const Screen screen = ReadScreen();
  EXPECT_TRUE(screen.Has(Prompt + L"capriata_3_nodi.dat")) << screen.Dump();
  EXPECT_FALSE(screen.Has(L"non esiste")) << screen.Dump();
  Press(VK_RETURN, L'\r');
  EXPECT_EQ(program.Finish(), 0u);
}

}  // namespace
