#pragma once
// The console dialogue recorded in a test: while a ConsoleCapture lives, every
// colour change ("[n]"), text, line end (CR LF) and key wait ("<key>") goes
// into one transcript instead of the terminal.

#include <string>

class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  const std::string& Transcript() const;
  void Clear();
};
