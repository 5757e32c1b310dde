// The Windows program alone in its console, as when a double click starts it
// (under Wine a pseudo-terminal makes the console): a run-time fault's report
// stays readable until a key is pressed, then the window may close. Run from
// Linux with CALBONE_E2E_PROGRAM naming the Windows program's wrapper;
// without it, skipped.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/shutdown.h"
#include "e2e/harness.h"
#include "testsupport/pty.h"

namespace e2e {
namespace {

// The text of the terminal's output without its escape sequences; a move of
// the cursor to the right stands for the blanks it passes over.
std::string Plain(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b' || i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      text += bytes[i];
      continue;
    }
    std::size_t end = i + 2;
    while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
    if (end >= bytes.size()) break;
    if (bytes[end] == 'C') {
      const std::string count(bytes.substr(i + 2, end - i - 2));
      text += std::string(count.empty() ? 1 : std::stoul(count), ' ');
    }
    i = end;
  }
  return text;
}

// Standard error is the terminal here, so the harness's pipe for it is at its
// end at once: the waits sleep between reads.
bool WaitForPlain(pty::Process* process, const std::string& text, int timeoutMs = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pty::Read(process, 0);
    if (Plain(process->out).find(text) != std::string::npos) return true;
    if (!pty::Running(process) || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(OwnConsole, AFaultReportStaysUntilAKeyIsPressed) {
  if (!TestingAnotherProgram()) GTEST_SKIP() << "CALBONE_E2E_PROGRAM names no other program";
  TempDir dir;
  WriteFile(dir / "dati.dat", "T\r\n3\r\n1 0 0 0 0\r\n2 1,5 2 0 -10\r\n");
  pty::Process program;
  ASSERT_TRUE(pty::Open(&program, 40, 100));
  const std::string folder = dir.path.string();
  const std::string path = ProgramPath().string();
  ASSERT_TRUE(pty::Spawn(&program, [&] {
    // Standard error on the console too, as in a window of its own.
    if (::chdir(folder.c_str()) != 0 || ::dup2(STDOUT_FILENO, STDERR_FILENO) < 0) return;
    ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
  }));
  ASSERT_TRUE(WaitForPlain(&program, Prompt)) << Escaped(program.out);
  ASSERT_TRUE(pty::Send(&program, "dati.dat\r"));
  ASSERT_TRUE(WaitForPlain(&program, "Errore di run-time 106 (Invalid input)")) << Escaped(Plain(program.out));
  ASSERT_TRUE(WaitForPlain(&program, FinalPrompt)) << Escaped(Plain(program.out));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(pty::Running(&program)) << "the window would have closed";
  ASSERT_TRUE(pty::Send(&program, "x"));
  ASSERT_TRUE(pty::Finish(&program));
  EXPECT_TRUE(pty::ExitedWith(program, FaultExitStatus));
}

// Standard input from a pipe, the report to a file, the fault's report on the
// window: no key comes from the window, so the run ends without waiting for one.
TEST(OwnConsole, WithInputFromAPipeAFaultEndsWithoutAKey) {
  if (!TestingAnotherProgram()) GTEST_SKIP() << "CALBONE_E2E_PROGRAM names no other program";
  TempDir dir;
  WriteFile(dir / "dati.dat", "T\r\n3\r\n1 0 0 0 0\r\n2 1,5 2 0 -10\r\n");
  int keys[2];
  ASSERT_EQ(::pipe(keys), 0);
  const std::string typed = "dati.dat\r\n\r\n";
  ASSERT_EQ(::write(keys[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  ASSERT_EQ(::close(keys[1]), 0);
  pty::Process program;
  ASSERT_TRUE(pty::Open(&program, 40, 100));
  const std::string folder = dir.path.string();
  const std::string path = ProgramPath().string();
  ASSERT_TRUE(pty::Spawn(&program, [&] {
    if (::chdir(folder.c_str()) != 0 || ::dup2(STDOUT_FILENO, STDERR_FILENO) < 0) return;
    const int out = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(keys[0], STDIN_FILENO) < 0) return;
    ::close(out);
    ::close(keys[0]);
    ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
  }));
  ::close(keys[0]);
  ASSERT_TRUE(pty::Finish(&program)) << "it waits for a key: " << Escaped(Plain(program.out));
  EXPECT_NE(Plain(program.out).find("Errore di run-time 106 (Invalid input)"), std::string::npos)
      << Escaped(Plain(program.out));
  EXPECT_TRUE(pty::ExitedWith(program, FaultExitStatus));
}

}  // namespace
}  // namespace e2e
