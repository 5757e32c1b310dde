// The data file on Windows: opened by its name as UTF-16 (UTF-8 as typed),
// never when the name stands for a device, and with the system's own rules for
// names (case, blanks and dots at the end), which the program accepts.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "model/model.h"
#include "model/reader.h"
#include "testsupport/temp_folder.h"

namespace {

class DataFileWin32Test : public ::testing::Test {
 protected:
  void SetUp() override { ResetModel(); }
  void TearDown() override { CloseInputDataFile(); }
  ScopedTempFolder temporary;
};

TEST_F(DataFileWin32Test, ANameThatStandsForADeviceIsNeverOpened) {
  for (const char* name : {"NUL", "nul", "nul.txt", "CON", "con.dat", "PRN", "AUX", "COM1", "com9.txt", "LPT1",
                           "CONIN$", "CONOUT$", "NUL ", "\\\\.\\NUL", "\\\\.\\pipe\\calbone"}) {
    EXPECT_FALSE(OpenInputDataFile(name)) << name;
  }
  // In any folder too.
  EXPECT_FALSE(OpenInputDataFile(temporary / "nul.dat"));
  EXPECT_FALSE(OpenInputDataFile(temporary.Path().string() + "\\"));  // a folder
}

TEST_F(DataFileWin32Test, AnAccentedNameAsTypedOpensItsFile) {
  const std::wstring wide = (temporary.Path() / L"pr\u00F2va \u00E8.dat").wstring();
  FILE* file = _wfopen(wide.c_str(), L"wb");
  ASSERT_NE(file, nullptr);
  std::fputs("Titolo\r\n1\r\n1 0 0 0 0\r\n1 1\r\nRES\r\n", file);
  std::fclose(file);
  ASSERT_TRUE(OpenInputDataFile(temporary / "pr\xC3\xB2va \xC3\xA8.dat"));
  EXPECT_TRUE(ReadDataHeader());
  EXPECT_EQ(ProjectTitle.View(), "Titolo");
}

TEST_F(DataFileWin32Test, TheSystemsRulesForNamesHold) {
  const std::string path = temporary / "dati.txt";
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("T\r\n", file);
  std::fclose(file);
  for (const std::string& name : {path, temporary / "DATI.TXT", path + ".", path + " ", path + ". ."}) {
    EXPECT_TRUE(OpenInputDataFile(name)) << name;
  }
  EXPECT_FALSE(OpenInputDataFile(temporary / " dati.txt"));  // a blank at the start counts
}

// The pipes and mail slots of a machine, by a path of its shares: refused
// before anything asks for them, so that no pipe of this machine is connected.
TEST_F(DataFileWin32Test, APipeOrAMailSlotOfAMachineIsNeverOpened) {
  const std::string pipe = "calbone-" + std::to_string(GetCurrentProcessId());
  const std::wstring pipeName = L"\\\\.\\pipe\\" + std::wstring(pipe.begin(), pipe.end());
  const HANDLE server = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 512, 512, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  for (const std::string& name :
       {"\\\\localhost\\pipe\\" + pipe, "\\\\LOCALHOST\\PiPe\\" + pipe, "//localhost/pipe/" + pipe,
        "\\\\127.0.0.1\\pipe\\" + pipe, std::string("\\\\localhost\\mailslot\\calbone"),
        std::string("//localhost/MAILSLOT/x")}) {
    EXPECT_FALSE(OpenInputDataFile(name)) << name;
  }
  // No client came: the pipe still waits for its first one.
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(ConnectNamedPipe(server, &overlapped), 0);
  const DWORD error = GetLastError();
  EXPECT_TRUE(error == ERROR_IO_PENDING) << "connected before: " << error;
  CancelIo(server);
  CloseHandle(overlapped.hEvent);
  CloseHandle(server);
}

}  // namespace
