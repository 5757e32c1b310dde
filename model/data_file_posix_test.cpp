// The data file on POSIX systems: devices, FIFOs and unreadable files are not
// opened (a writer waiting on a FIFO stays waiting), and a failed read is a
// run-time fault.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/shutdown.h"
#include "model/model.h"
#include "model/reader.h"
#include "testsupport/end_trap.h"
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

}  // namespace
