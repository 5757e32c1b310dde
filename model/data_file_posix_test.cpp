// The data file on POSIX systems: devices, FIFOs and unreadable files are not
// opened (a writer waiting on a FIFO stays waiting), nor is a name given to
// something else between its look-up and its open, and a failed read is a
// run-time fault.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/shutdown.h"
#include "model/model.h"
#include "model/reader.h"
#include "testsupport/end_trap.h"
#include "testsupport/syscall_stop.h"
#include "testsupport/temp_folder.h"

namespace {

class DataFilePosixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = temporary.Path().string();
    ResetModel();
  }
  void TearDown() override { CloseInputDataFile(); }
  ScopedTempFolder temporary;
  std::string folder;
};

TEST_F(DataFilePosixTest, DevicesFifosAndUnreadableFilesDoNotOpen) {
  EXPECT_FALSE(OpenInputDataFile("/dev/null"));  // a device
  const std::string fifo = folder + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(OpenInputDataFile(fifo));  // and the open did not wait for a writer
  const std::string path = folder + "/dati.txt";
  std::ofstream(path) << "T\n";
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    EXPECT_FALSE(OpenInputDataFile(path));
  }
}

// A regular file whose every read fails: the process's own memory, read from
// address 0.
void ReadOwnMemory() {
  if (OpenInputDataFile("/proc/self/mem")) ReadDataHeader();
  std::exit(0);
}

TEST_F(DataFilePosixTest, ReadErrorIsARunTimeFault) {
  ASSERT_TRUE(OpenInputDataFile("/proc/self/mem"));
  {
    ScopedEndTrap trap;
    try {
      ReadDataHeader();
      ADD_FAILURE() << "no read error";
    } catch (const RunEnded& end) {
      EXPECT_EQ(end.status, FaultExitStatus);
      EXPECT_EQ(end.fault, FaultReadError);
    }
  }
  EXPECT_EXIT(ReadOwnMemory(), ::testing::ExitedWithCode(217),
              "100.*file \"/proc/self/mem\", riga 1: lettura non riuscita \\(errore di input/output\\)");
}

// The scheduler state of a process ('S' while it sleeps in a call).
char ProcessState(pid_t process) {
  std::ifstream file("/proc/" + std::to_string(process) + "/stat");
  std::stringstream text;
  text << file.rdbuf();
  const std::string stat = text.str();
  const std::size_t name = stat.rfind(')');
  return name == std::string::npos || name + 2 >= stat.size() ? '?' : stat[name + 2];
}

// Typing the name of a FIFO does not open it: a writer blocked in its open of
// the FIFO stays blocked (opened and closed at once, it would be released to
// write into nothing).
TEST_F(DataFilePosixTest, AWriterWaitingOnAFifoStaysWaiting) {
  const std::string fifo = folder + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const char* const path = fifo.c_str();
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    signal(SIGPIPE, SIG_IGN);
    close(ready[0]);
    const bool told = write(ready[1], "r", 1) == 1;
    const int end = open(path, O_WRONLY);  // waits for a reader
    _exit(told && end >= 0 && write(end, "x", 1) == 1 ? 0 : 1);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  // After its word the writer sleeps only in its open.
  while (ProcessState(writer) != 'S') sched_yield();

  EXPECT_FALSE(OpenInputDataFile(fifo));
  EXPECT_EQ(ProcessState(writer), 'S') << "the writer's open returned";

  // A reader that stays releases it, and takes its byte.
  const int reader = open(path, O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read(reader, &byte, 1), 1);
  EXPECT_EQ(byte, 'x');
  close(reader);
}

// ---------------------------------------------------------------------------
// A name given to something else between its look-up and its open, as another
// process could do at that moment. A child opens the data file under the eye of
// a tracing parent, which stops it at the entry of the open of the name (after
// a look-up of the name) and puts another object in the name's place. No timing
// is involved: the child waits in its stop while the name changes.

// What the traced child reports in its exit status.
enum ChildReport { NotOpened = 0, Opened = 1, LeftADescriptor = 2, NotTold = 3 };

// The lowest descriptor number free (the one the next open takes).
int LowestFreeDescriptor() {
  const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (probe >= 0) close(probe);
  return probe;
}

// Opens the name once told to on the pipe (once the tracer has the child).
[[noreturn]] void OpenWhenTold(int told, const std::string& name) {
  char byte = 0;
  if (read(told, &byte, 1) != 1) _exit(NotTold);
  close(told);
  const int lowest = LowestFreeDescriptor();
  const bool opened = OpenInputDataFile(name);
  _exit(opened ? Opened : LowestFreeDescriptor() != lowest ? LeftADescriptor : NotOpened);
}

struct Traced {
  bool lookedUp = false;  // a look-up of the name came before its open
  bool swapped = false;   // the name was given to the other object at its open
  int report = -1;        // the child's exit status
  std::string skip;       // why the trace could not be made
};

// Runs the traced child to its end; at the open of `name` that follows a
// look-up of it, `swap` replaces what the name stands for.
template <typename Swap>
Traced TraceOpen(pid_t child, int tell, const std::string& name, Swap swap) {
  Traced traced;
  int status = 0;
  bool ended = false;
  {
    syscall_stop::Tracer tracer(child);
    if (tracer.refusal().empty() && write(tell, "g", 1) == 1) {
      const auto namesThePath = [&](std::uint64_t address) {
        return tracer.Read(address, name.size() + 1) == name + '\0';
      };
      const bool reached = tracer.RunTo(
          [&](const syscall_stop::Call& call) {
            const std::uint64_t number = call.number;
            const bool lookUp =
                number == SYS_newfstatat || number == SYS_statx || number == SYS_stat || number == SYS_lstat;
            const bool open = number == SYS_openat || number == SYS_open;
            if (!lookUp && !open) return false;
            const bool pathFirst = number == SYS_stat || number == SYS_lstat || number == SYS_open;
            if (!namesThePath(call.args[pathFirst ? 0 : 1])) return false;
            if (lookUp) traced.lookedUp = true;
            return open && traced.lookedUp;
          },
          [] {}, 60000, &status);
      ended = !reached && (WIFEXITED(status) || WIFSIGNALED(status));
      if (reached) {
        swap();
        traced.swapped = true;
      }
    }
    traced.skip = tracer.refusal();
  }  // the child goes on untraced
  close(tell);
  if (!ended) {
    if (!traced.swapped) kill(child, SIGKILL);  // refused, or stuck
    waitpid(child, &status, 0);
  }
  traced.report = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return traced;
}

// Whatever takes the name's place (a regular file, a FIFO, a folder), the name
// counts as a file that cannot be opened, and the descriptor the open took is
// closed again.
TEST_F(DataFilePosixTest, ANameGivenToAnotherObjectBeforeItsOpenIsNotOpened) {
  const std::string name = folder + "/dati.txt";
  const std::string other = folder + "/altro";
  const struct {
    const char* what;
    void (*make)(const std::string& path);
  } replacements[] = {
      {"another regular file", [](const std::string& path) { std::ofstream(path) << "T\n1\n1 0 0 0 0\n1 1\nALL\n"; }},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"a folder", [](const std::string& path) { ASSERT_TRUE(std::filesystem::create_directory(path)); }},
  };
  for (const auto& replacement : replacements) {
    SCOPED_TRACE(replacement.what);
    std::filesystem::remove_all(name);
    std::ofstream(name) << "T\n1\n1 0 0 0 0\n1 1\nINP\n";
    replacement.make(other);
    int tell[2];
    ASSERT_EQ(pipe(tell), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(tell[1]);
      OpenWhenTold(tell[0], name);
    }
    close(tell[0]);
    const Traced traced = TraceOpen(child, tell[1], name, [&] {
      std::filesystem::remove(name);
      std::filesystem::rename(other, name);
    });
    if (!traced.skip.empty()) GTEST_SKIP() << traced.skip;
    ASSERT_TRUE(traced.lookedUp) << "the name was not looked up before its open";
    ASSERT_TRUE(traced.swapped) << "the name was never opened";
    EXPECT_EQ(traced.report, NotOpened) << (traced.report == Opened            ? "opened"
                                            : traced.report == LeftADescriptor ? "a descriptor was left open"
                                                                               : "the child failed");
  }
}

// A data file that comes in small pieces at first (a file still being
// written, a file system with short reads): its first reads give one or two
// bytes, the later ones all they ask for. The start is looked at for a byte
// order mark over as many reads as that takes, and the rest is read whole:
// the title, every node and the option. The file is longer than a block, so
// that the read after the short ones fills the block to its very end. The
// test traces the child's reads and makes the first ones short; no timing is
// involved.
TEST_F(DataFilePosixTest, AFileThatComesInSmallPiecesIsReadWhole) {
#if defined(__x86_64__)
  constexpr int Nodes = 3000;
  const auto data = [](bool mark) {
    std::string text = mark ? "\xEF\xBB\xBF" : "";
    text += "Pezzi\r\n" + std::to_string(Nodes) + "\r\n";
    for (int i = 1; i <= Nodes; ++i) {
      text += std::to_string(i) + " " + std::to_string(i) + ".25 0 0 -" + std::to_string(i) + "\r\n";
    }
    return text + "1 " + std::to_string(Nodes) + "\r\nALL\r\n";
  };
  struct Case {
    const char* name;
    bool mark;
    std::vector<unsigned long long> firstReads;  // the lengths the first reads are cut to
  };
  const Case cases[] = {
      {"one byte, one byte, then the rest", true, {1, 1}},
      {"two bytes, then the rest", true, {2}},
      {"one byte, then the rest", true, {1}},
      {"no mark: one byte, one byte, then the rest", false, {1, 1}},
      {"no mark: two bytes, then the rest", false, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder + "/pezzi.txt";
    const std::string bytes = data(c.mark);
    ASSERT_GT(bytes.size(), std::size_t{64 * 1024 + 100});
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(go[1]);
      char byte = 0;
      if (read(go[0], &byte, 1) != 1) _exit(10);  // once traced
      ResetModel();
      ScopedEndTrap trap;
      try {
        if (!OpenInputDataFile(path)) _exit(11);
        if (!ReadDataHeader()) _exit(12);
        ReadNodeRecords();
        ReadSupportsAndOption();
      } catch (const RunEnded&) {
        _exit(13);
      }
      if (ProjectTitle.View() != "Pezzi") _exit(14);
      if (NodeCount != Nodes) _exit(15);
      for (int i = 1; i <= Nodes; ++i) {
        if (NodeTable.NodeNumber[i] != i || NodeTable.X[i] != static_cast<Real>(i) + 0.25L ||
            NodeTable.PY[i] != static_cast<Real>(-i)) {
          _exit(16);
        }
      }
      _exit(HingeNode == 1 && RollerNode == Nodes && ReportOption.View() == "ALL" ? 0 : 17);
    }
    close(go[0]);
    std::size_t shortened = 0;
    int status = -1;
    {
      syscall_stop::Tracer tracer(child);
      if (tracer.refusal().empty() && write(go[1], "g", 1) == 1) {
        const auto cutShort = [&](const syscall_stop::Call& call) {
          if (call.number != SYS_read || call.args[0] == static_cast<std::uint64_t>(go[0])) return false;
          if (shortened == c.firstReads.size()) return false;
          user_regs_struct regs{};
          if (ptrace(PTRACE_GETREGS, child, nullptr, &regs) != 0) return false;
          regs.rdx = c.firstReads[shortened];
          shortened = shortened + 1;
          ptrace(PTRACE_SETREGS, child, nullptr, &regs);
          return false;  // on to the next one
        };
        EXPECT_FALSE(tracer.RunTo(
            cutShort, [] {}, 60000, &status));
      }
      if (!tracer.refusal().empty()) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(go[1]);
        GTEST_SKIP() << tracer.refusal();
      }
    }
    close(go[1]);
    if (status == -1) {  // not ended in time: a hang
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    EXPECT_EQ(shortened, c.firstReads.size());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
#else
  GTEST_SKIP() << "the registers of a traced read are set on x86-64 only";
#endif
}

}  // namespace
