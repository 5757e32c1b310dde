#pragma once
// Test helpers: the standard streams replaced for the length of a test, so
// that the console runs on a pipe and a file as it does under CI.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "console/console.h"

// Standard input reads the given bytes and then ends.
struct StdinFeed {
  int saved = -1;
  explicit StdinFeed(const std::string& bytes) {
    int ends[2];
    if (::pipe(ends) != 0) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(ends[1], bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(ends[1]);
    saved = ::dup(STDIN_FILENO);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
    InitConsole();
  }
  ~StdinFeed() {
    if (saved < 0) return;
    ::dup2(saved, STDIN_FILENO);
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
    file = std::tmpfile();
    if (file == nullptr) return;
    saved = ::dup(STDOUT_FILENO);
    ::dup2(::fileno(file), STDOUT_FILENO);
    InitConsole();
  }
  std::string Text() {
    std::string text;
    if (file == nullptr) return text;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(::fileno(file), buffer, sizeof buffer, at);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
    return text;
  }
  ~StdoutCapture() {
    if (saved >= 0) {
      ::dup2(saved, STDOUT_FILENO);
      ::close(saved);
    }
    if (file != nullptr) std::fclose(file);
  }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
};
