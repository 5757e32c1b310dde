#pragma once
// Test helpers: the standard streams replaced for the length of a test, so
// that the console runs on a pipe and a file as it does under CI.

#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include <cstdio>
#include <string>

#include "console/console.h"

// A pipe of two descriptors (binary on Windows, with room for the bytes a
// test puts in before it reads).
inline int MakePipe(int ends[2]) {
#ifdef _WIN32
  return ::_pipe(ends, 1 << 16, _O_BINARY);
#else
  return ::pipe(ends);
#endif
}

// dup2 onto a standard descriptor; on Windows the standard handle the
// program uses follows it.
inline void RedirectStandardStream(int from, int standard) {
  ::dup2(from, standard);
#ifdef _WIN32
  const DWORD which = standard == 0 ? STD_INPUT_HANDLE : standard == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  ::SetStdHandle(which, reinterpret_cast<HANDLE>(::_get_osfhandle(standard)));
#endif
}

// Standard input reads the given bytes and then ends.
struct StdinFeed {
  int saved = -1;
  explicit StdinFeed(const std::string& bytes) {
    int ends[2];
    if (MakePipe(ends) != 0) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const auto n = ::write(ends[1], bytes.data() + done, static_cast<unsigned int>(bytes.size() - done));
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(ends[1]);
    saved = ::dup(STDIN_FILENO);
    RedirectStandardStream(ends[0], STDIN_FILENO);
    ::close(ends[0]);
    InitConsole();
  }
  ~StdinFeed() {
    if (saved < 0) return;
    RedirectStandardStream(saved, STDIN_FILENO);
    ::close(saved);
  }
  StdinFeed(const StdinFeed&) = delete;
  StdinFeed& operator=(const StdinFeed&) = delete;
};

// Standard input is a regular file holding the given bytes: every read gets
// as much as it asks for, so the blocks of a piped read end where they must.
struct StdinFile {
  int saved = -1;
  explicit StdinFile(const std::string& bytes) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0) {
      std::fclose(file);
      return;
    }
    saved = ::dup(STDIN_FILENO);
    ::dup2(::fileno(file), STDIN_FILENO);
    ::lseek(STDIN_FILENO, 0, SEEK_SET);
    std::fclose(file);  // the standard input keeps the file open
    InitConsole();
  }
  ~StdinFile() {
    if (saved < 0) return;
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
  }
  StdinFile(const StdinFile&) = delete;
  StdinFile& operator=(const StdinFile&) = delete;
};

// Standard output goes to a temporary file; Text() gives what was written.
struct StdoutCapture {
  int saved = -1;
  std::FILE* file = nullptr;
  StdoutCapture() {
    std::fflush(stdout);
#ifdef _WIN32
    // In the temporary folder (the runtime's tmpfile would write to the root
    // of the drive), removed when closed.
    wchar_t folder[MAX_PATH];
    wchar_t name[MAX_PATH];
    if (::GetTempPathW(MAX_PATH, folder) != 0 && ::GetTempFileNameW(folder, L"cap", 0, name) != 0) {
      file = ::_wfopen(name, L"w+bD");
    }
#else
    file = std::tmpfile();
#endif
    if (file == nullptr) return;
    saved = ::dup(STDOUT_FILENO);
    RedirectStandardStream(::fileno(file), STDOUT_FILENO);
    InitConsole();
  }
  std::string Text() {
    std::string text;
    if (file == nullptr) return text;
    char buffer[4096];
#ifdef _WIN32
    // The program writes at the shared file position: read from the start,
    // and the position is back at the end after the last read.
    const int fd = ::fileno(file);
    ::_lseeki64(fd, 0, SEEK_SET);
    for (;;) {
      const int n = ::_read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
#else
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(::fileno(file), buffer, sizeof buffer, at);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
#endif
    return text;
  }
  ~StdoutCapture() {
    if (saved >= 0) {
      RedirectStandardStream(saved, STDOUT_FILENO);
      ::close(saved);
    }
    if (file != nullptr) std::fclose(file);
  }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
};
