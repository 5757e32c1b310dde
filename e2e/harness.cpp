/*
 * Runs the program under test as a child process, over pipes or on a pseudo-terminal, and judges
 * what it wrote against expected bytes. RunPiped feeds the input and collects both output streams
 * and the way the process ended; the comparisons then check the form of the elapsed time or the
 * date stamp, put placeholders in their place and compare the rest byte for byte, or rewrite the
 * expected file in refresh mode. The terminal functions hand their work to the pty helpers, and
 * RenderScreen turns captured terminal bytes into the text a screen would show. Signal
 * dispositions are state shared by the whole test binary, so the parent changes them once and each
 * child resets them before exec.
 */
#include "e2e/harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>

#include "testsupport/deadline.h"

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Writing to a child that has stopped reading would otherwise end the test binary with SIGPIPE.
// With the signal ignored the write fails with EPIPE instead, which RunPiped takes as the end of
// the input.
void IgnoreSigpipeInHarness() {
  static bool done = false;
  if (!done) {
    ::signal(SIGPIPE, SIG_IGN);
    done = true;
  }
}

// The tests start the program as a user's shell does, with every signal at
// its default unless a test says otherwise. A test binary started in the
// background by a shell without job control (a script's `&`, some CI
// runners) or under nohup inherits SIGINT and SIGQUIT, or SIGHUP, ignored,
// and the program rightly keeps an ignored signal ignored: the signal tests
// would then wait for an end that never comes. So every ignored signal goes
// back to its default before the first test runs; a test that wants one
// ignored sets it around its own start.
const bool kInheritedIgnoresUndone = [] {
  // A number that sigaction refuses is passed over, so gaps in the range do no harm.
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
    // The system lets no process change the disposition of these two.
    if (signalNumber == SIGKILL || signalNumber == SIGSTOP) continue;
    struct sigaction found {};
    if (::sigaction(signalNumber, nullptr, &found) == 0 && found.sa_handler == SIG_IGN) {
      ::signal(signalNumber, SIG_DFL);
    }
  }
  // The value itself carries nothing: the work is done while the static objects are initialised,
  // before main starts the tests.
  return true;
}();

// In the child, between fork and exec: the signal dispositions the harness
// changed go back to their defaults, so the program starts as from a shell.
void ResetChildSignals() {
  ::signal(SIGPIPE, SIG_DFL);
  // The mask of blocked signals survives exec just as ignored signals do, so a signal blocked in
  // the test binary would stay blocked in the program.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// In the child: runs command[0] with the rest as its arguments, in dir, with
// the settings added to the environment.
[[noreturn]] void ExecIn(const fs::path& dir, const std::vector<std::string>& command,
                         const std::vector<std::string>& env) {
  // _exit, not exit: the child holds copies of the parent's stdio buffers and static objects, and
  // must neither flush the ones nor destroy the others. The test sees 126 or 127 as an ordinary
  // exit status.
  if (command.empty() || ::chdir(dir.c_str()) != 0) _exit(126);
  // putenv keeps the pointer and copies nothing, so the strings must live until exec; env belongs
  // to the caller and does.
  for (const std::string& setting : env) ::putenv(const_cast<char*>(setting.c_str()));
  // The pointers lead into the strings of command, which must not change from here on. execv
  // searches no PATH, and a relative command[0] would be looked up from dir, since the chdir has
  // already been done.
  std::vector<char*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  _exit(127);
}

[[noreturn]] void ExecProgram(const fs::path& program, const fs::path& dir, const std::vector<std::string>& env,
                              const std::vector<std::string>& args) {
  std::vector<std::string> command{program.string()};
  command.insert(command.end(), args.begin(), args.end());
  ExecIn(dir, command, env);
}

// Appends what can be read now from a non-blocking descriptor; false at end
// of file or on an error that ends the stream.
bool Drain(int fd, std::string* into) {
  // Reads until the descriptor has nothing more to give, so one call empties the pipe however much
  // has gathered. The descriptor must be non-blocking, or the last read would wait.
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      into->append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    // Nothing to read for now, but the stream is still open: the caller keeps the descriptor.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    return false;  // EIO on a pty master once the slave side is gone
  }
}

// F_SETFL replaces the whole set of status flags, so the present ones are read first and kept.
void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Each line keeps its line end, so that a missing or different one shows up in a comparison:
// "a\nb" gives "a\n" and "b", and empty input gives no lines. The views point into bytes, which
// must outlive them.
std::vector<std::string_view> SplitLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    // A last line without a line end stops at the last byte; start then becomes the size and the
    // loop ends.
    if (end == std::string_view::npos) end = bytes.size() - 1;
    lines.push_back(bytes.substr(start, end + 1 - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

fs::path BuiltProgramPath() { return CALBONE_PROGRAM; }

// The variable is read at the first call and the answer kept. A relative path is made absolute at
// that moment, because the child changes directory before exec. An empty value counts as unset.
fs::path ProgramPath() {
  static const fs::path program = [] {
    const char* other = std::getenv("CALBONE_E2E_PROGRAM");
    return other != nullptr && *other != '\0' ? fs::absolute(other) : BuiltProgramPath();
  }();
  return program;
}

// The paths are compared as text, so the built program named by another spelling counts as another
// program.
bool TestingAnotherProgram() { return ProgramPath() != BuiltProgramPath(); }

fs::path GoldenDir() { return E2E_GOLDEN_DIR; }
fs::path ExamplesDir() { return E2E_EXAMPLES_DIR; }

void WriteFile(const fs::path& file, std::string_view bytes) {
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!stream) ADD_FAILURE() << "cannot write " << file;
}

// An unreadable file is recorded as a failure that does not stop the test; the caller goes on with
// empty content.
std::string ReadFile(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) {
    ADD_FAILURE() << "cannot read " << file;
    return {};
  }
  std::ostringstream content;
  content << stream.rdbuf();
  return content.str();
}

// The directory iterator promises no order, so the names are sorted to make lists comparable.
// Subdirectories are listed by name and not entered.
std::vector<std::string> ListDir(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

::testing::AssertionResult NoNewReport(const fs::path& dir, std::vector<std::string> entries) {
  // Callers may give the entries in whatever order they like; both lists are sorted before they
  // are compared.
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> found = ListDir(dir);
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  bool same = true;
  if (found != entries) {
    same = false;
    failure << "the directory holds " << ::testing::PrintToString(found) << ", expected "
            << ::testing::PrintToString(entries) << "; ";
  }
  // An old report that the caller expects to find must still hold exactly the bytes of OldReport.
  // If the caller does not list it, a report in the directory already fails the comparison above.
  if (std::find(entries.begin(), entries.end(), "Relazione.csv") != entries.end()) {
    if (!fs::is_regular_file(dir / "Relazione.csv")) {
      same = false;
      failure << "the old report is no longer a file; ";
    } else if (std::string report = ReadFile(dir / "Relazione.csv"); report != OldReport) {
      same = false;
      failure << "the old report was changed to \"" << Escaped(report.substr(0, 200)) << "\"; ";
    }
  }
  if (same) return ::testing::AssertionSuccess();
  return failure << "(a run that must leave no new report)";
}

std::string Golden(std::string_view name) { return ReadFile(GoldenDir() / std::string(name)); }

// The search goes on after the inserted text, so a replacement that contains what is not replaced
// again: "a" by "aa" turns "aba" into "aabaa". The text what must not be empty, since an empty one
// is found at every position.
std::string ReplaceAll(std::string text, std::string_view what, std::string_view with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// The text must have plain line ends: one that already has "\r\n" would come out with "\r\r\n".
std::string CrLf(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

// Bytes are taken as unsigned, so one above 0x7f prints as two hex digits without sign extension:
// 0xc3 becomes \xc3. The backslash is doubled so that a written \n cannot be mistaken for a line
// end.
std::string Escaped(std::string_view bytes) {
  std::string result;
  for (unsigned char c : bytes) {
    switch (c) {
      case '\r':
        result += "\\r";
        break;
      case '\n':
        result += "\\n";
        break;
      case '\t':
        result += "\\t";
        break;
      case '\\':
        result += "\\\\";
        break;
      case 0x1b:
        result += "\\e";
        break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          result += hex;
        } else {
          result += static_cast<char>(c);
        }
    }
  }
  return result;
}

::testing::AssertionResult SameBytes(std::string_view label, std::string_view expected, std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  // Keeping the actual bytes is a help for whoever looks into the failure, so an error here is
  // ignored and the difference is still reported.
  std::error_code ignored;
  fs::path keep = fs::path(E2E_ACTUAL_DIR) / std::string(label);
  fs::create_directories(keep.parent_path(), ignored);
  {
    std::ofstream stream(keep, std::ios::binary | std::ios::trunc);
    stream.write(actual.data(), static_cast<std::streamsize>(actual.size()));
  }
  std::vector<std::string_view> want = SplitLines(expected);
  std::vector<std::string_view> got = SplitLines(actual);
  std::size_t line = 0;
  while (line < want.size() && line < got.size() && want[line] == got[line]) ++line;
  auto show = [](const std::vector<std::string_view>& lines, std::size_t i) {
    if (i >= lines.size()) return std::string("(no such line)");
    std::string quoted(1, '"');
    quoted += Escaped(lines[i]);
    quoted += '"';
    return quoted;
  };
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << label << ": first difference at line " << (line + 1) << "\n  expected: " << show(want, line)
          << "\n  actual:   " << show(got, line) << "\n  (expected " << want.size() << " lines, " << expected.size()
          << " bytes; actual " << got.size() << " lines, " << actual.size() << " bytes; actual kept in "
          << keep.string() << ")";
  // Index line - 1 exists in both lists, and the two agree on it, so showing one is enough.
  if (line > 0) failure << "\n  line before: \"" << Escaped(want[line - 1]) << "\"";
  return failure;
}

std::string NormaliseTranscript(std::string_view out, std::vector<std::string>* problems) {
  static const std::string prefix = " >>> Tempo di esecuzione  : ";
  // Two decimals and no leading zeros: "12.05" passes, "12.5" and "012.05" do not. The line end is
  // captured and put back, so the comparison still tells "\n" from "\r\n".
  static const std::regex shape(R"(^ >>> Tempo di esecuzione  : (-?(0|[1-9][0-9]*)\.[0-9]{2}) secondi\.(\r?\n)$)");
  std::string result;
  int found = 0;
  for (std::string_view line : SplitLines(out)) {
    if (line.find(prefix) == std::string_view::npos) {
      result += line;
      continue;
    }
    // Malformed lines are counted too. They stay in the result as they are, so the comparison
    // shows them beside the problem reported here.
    ++found;
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_match(line.begin(), line.end(), match, shape)) {
      problems->push_back("malformed elapsed-time line: \"" + Escaped(line) + "\"");
      result += line;
      continue;
    }
    // The time may have either sign but must lie within one day, 86400 seconds.
    long double seconds = std::strtold(match[1].str().c_str(), nullptr);
    if (seconds < -86400.0L || seconds > 86400.0L)
      problems->push_back("elapsed time out of a day's range: " + match[1].str());
    result += prefix + "<SECONDI> secondi." + match[3].str();
  }
  // A missing line is no problem here: the comparison with the expected text shows it where one
  // was due.
  if (found > 1) problems->push_back("more than one elapsed-time line");
  return result;
}

std::string NormaliseReport(std::string_view report, std::vector<std::string>* problems) {
  // The numbers carry no leading zeros: 9:5:3 matches and 09:05:03 does not. The pattern ends at
  // the full stop, so a line end after the stamp is refused.
  static const std::regex shape(
      R"(^ Elaborazione effettuata il:;;  (Domenica|Lunedi'|Martedi'|Mercoledi'|Giovedi'|Venerdi'|Sabato) )"
      R"(([1-9][0-9]?)/([1-9][0-9]?)/([1-9][0-9]*)  (0|[1-9][0-9]?):(0|[1-9][0-9]?):(0|[1-9][0-9]?)\.$)");
  static const char* const dayNames[7] = {"Domenica", "Lunedi'",  "Martedi'", "Mercoledi'",
                                          "Giovedi'", "Venerdi'", "Sabato"};
  // The stamp is whatever follows the last line end, or the whole report when it has none. A
  // report that ends with a line end leaves an empty stamp, which does not match.
  std::size_t lastLineStart = report.rfind('\n');
  lastLineStart = lastLineStart == std::string_view::npos ? 0 : lastLineStart + 1;
  std::string_view stamp = report.substr(lastLineStart);
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_match(stamp.begin(), stamp.end(), match, shape)) {
    problems->push_back("the report does not end with a stamp line: \"" + Escaped(stamp) + "\"");
    return std::string(report);
  }
  int day = std::stoi(match[2].str());
  int month = std::stoi(match[3].str());
  int year = std::stoi(match[4].str());
  int hour = std::stoi(match[5].str());
  int minute = std::stoi(match[6].str());
  int second = std::stoi(match[7].str());
  // The pattern lets numbers such as 31/4 or 99/99 through; ok() refuses those that are no day of
  // the calendar, leap years included.
  std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                   std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) {
    problems->push_back("no such date in the stamp: \"" + Escaped(stamp) + "\"");
  } else {
    // c_encoding counts from Sunday as 0, the order of dayNames: a Wednesday gives 3 and must read
    // "Mercoledi'".
    unsigned dow = std::chrono::weekday(std::chrono::sys_days(date)).c_encoding();
    if (match[1].str() != dayNames[dow])
      problems->push_back("the day name does not agree with the date: \"" + Escaped(stamp) + "\"");
  }
  // A second of 60 is let through, as a clock may show one at a leap second.
  if (hour > 23 || minute > 59 || second > 60)
    problems->push_back("no such time in the stamp: \"" + Escaped(stamp) + "\"");
  // The stamp is replaced even after a wrong date or time, so the rest of the report can still be
  // compared.
  return std::string(report.substr(0, lastLineStart)) + " Elaborazione effettuata il:;;  <GIORNO> <DATA>  <ORA>.";
}

namespace {

// The value must be exactly "1"; with others the expected files are compared and not written.
bool RefreshingGolden() {
  const char* refresh = std::getenv("CALBONE_REFRESH_GOLDEN");
  return refresh != nullptr && std::string_view(refresh) == "1";
}

// Writes the expected file through a temporary file and a rename, so that a
// test reading it meanwhile sees either the old bytes or the new ones.
bool RewriteGolden(const std::string& name, std::string_view bytes) {
  const fs::path golden = GoldenDir() / name;
  // The temporary file lies in the same directory, hence on the same file system, which the atomic
  // rename needs.
  const fs::path temporary = GoldenDir() / ("." + name + ".refresh");
  {
    // The inner scope closes the stream, and so flushes it, before the rename puts the file in
    // place.
    std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!stream) return false;
  }
  std::error_code error;
  fs::rename(temporary, golden, error);
  return !error;
}

}  // namespace

::testing::AssertionResult GoldenIs(std::string_view goldenName, std::string_view actual) {
  const std::string name(goldenName);
  // Outside refresh mode this is a plain comparison. In refresh mode a difference rewrites the
  // expected file and succeeds, so such a run proves nothing about the program.
  if (!RefreshingGolden()) return SameBytes(name, Golden(name), actual);
  // The expected files this process has rewritten, with the bytes it wrote.
  static std::map<std::string, std::string> refreshed;
  // A file that already agrees is left untouched. Its existence is asked first because ReadFile
  // would record a failure for a new expected file.
  if (fs::exists(GoldenDir() / name) && Golden(name) == actual) return ::testing::AssertionSuccess();
  auto earlier = refreshed.find(name);
  // Several tests may share an expected file. Once one has rewritten it, another with different
  // bytes must fail, or the last to run would silently win.
  if (earlier != refreshed.end() && earlier->second != actual)
    return ::testing::AssertionFailure() << name << " was refreshed in this run from other bytes: two comparisons "
                                         << "disagree on it\n"
                                         << SameBytes(name, earlier->second, actual).message();
  if (!RewriteGolden(name, actual))
    return ::testing::AssertionFailure() << "cannot rewrite " << (GoldenDir() / name).string();
  refreshed[name] = std::string(actual);
  std::cout << "[ refreshed ] " << name << " (" << actual.size() << " bytes)" << std::endl;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult TranscriptIs(std::string_view goldenName, std::string_view out) {
  std::vector<std::string> problems;
  std::string normalised = NormaliseTranscript(out, &problems);
  // Returns at the first problem, before GoldenIs, so a malformed transcript is not written as an
  // expected file in refresh mode.
  for (const std::string& problem : problems) return ::testing::AssertionFailure() << goldenName << ": " << problem;
  return GoldenIs(goldenName, normalised);
}

::testing::AssertionResult ReportIs(std::string_view goldenName, const fs::path& report) {
  if (!fs::is_regular_file(report)) return ::testing::AssertionFailure() << "no report file " << report.filename();
  std::vector<std::string> problems;
  std::string normalised = NormaliseReport(ReadFile(report), &problems);
  for (const std::string& problem : problems) return ::testing::AssertionFailure() << goldenName << ": " << problem;
  return GoldenIs(goldenName, normalised);
}

namespace {

// The comparison of normalised bytes, failed as well when the normalisation
// found problems.
::testing::AssertionResult SameNormalised(std::string_view label, std::string_view expected,
                                          std::string_view normalised, const std::vector<std::string>& problems) {
  ::testing::AssertionResult same = SameBytes(label, expected, normalised);
  // The bytes have been compared by now even when there are problems, so one failure tells both
  // what is malformed and where the texts differ.
  if (problems.empty()) return same;
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  for (const std::string& problem : problems) failure << label << ": " << problem << "\n";
  if (!same) failure << same.message();
  return failure;
}

}  // namespace

::testing::AssertionResult SameTranscript(std::string_view label, std::string_view expected, std::string_view out) {
  // Takes the expected text itself, which a test may have adapted with ReplaceAll, and does not
  // rewrite expected files in refresh mode as TranscriptIs does.
  std::vector<std::string> problems;
  std::string normalised = NormaliseTranscript(out, &problems);
  return SameNormalised(label, expected, normalised, problems);
}

::testing::AssertionResult SameReport(std::string_view label, std::string_view expected, const fs::path& report) {
  if (!fs::is_regular_file(report)) return ::testing::AssertionFailure() << "no report file " << report.filename();
  std::vector<std::string> problems;
  std::string normalised = NormaliseReport(ReadFile(report), &problems);
  return SameNormalised(label, expected, normalised, problems);
}

void AsUnprivilegedUser() {
  // The groups go first and the user last: once the user is no longer root, the process may not
  // change its groups. A process that is not root is left as it is. This runs in a child, so a
  // failure ends it with 125.
  if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)) _exit(125);
}

// Gives a path the user can execute, or an empty one with the reason in whyNot. The copy is made
// once and shared by later calls, while the user's rights are checked at each call.
fs::path ProgramRunnableBy(uid_t uid, gid_t gid, std::string* whyNot) {
  static TempDir folder;  // removed with the copy when the test binary ends
  static fs::path copy;
  if (folder.path.empty()) {
    *whyNot = "no folder for a copy of the program under " + fs::temp_directory_path().string();
    return {};
  }
  if (copy.empty()) {
    const fs::path target = folder / ProgramPath().filename().string();
    std::error_code error;
    fs::copy_file(ProgramPath(), target, fs::copy_options::overwrite_existing, error);
    // Mode 0755 on both lets other users enter the folder and read and execute the copy, wherever
    // the built program itself lies.
    if (error || ::chmod(target.c_str(), 0755) != 0 || ::chmod(folder.path.c_str(), 0755) != 0) {
      *whyNot = "cannot copy the program to " + target.string() + ": " + error.message();
      return {};
    }
    // Set after the copy and both modes have succeeded, so a failed attempt is tried again at the
    // next call.
    copy = target;
  }
  // What that user can do is asked as that user, in a child that gives up
  // root's privileges (access() also refuses execution on a noexec mount).
  const pid_t pid = ::fork();
  if (pid < 0) {
    *whyNot = std::string("fork: ") + std::strerror(errno);
    return {};
  }
  if (pid == 0) {
    // The exit status carries the verdict to the parent: 1 the user cannot be taken on, 2 the temp
    // directory cannot be entered, 3 the copy cannot be executed, 0 all is well.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) _exit(1);
    if (::access(fs::temp_directory_path().c_str(), X_OK) != 0) _exit(2);
    // access() judges by the real user, not the effective one; setuid called by root changes both.
    _exit(::access(copy.c_str(), X_OK) != 0 ? 3 : 0);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit status; -1 leads to the default case.
  const int verdict = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const std::string user = "user " + std::to_string(uid) + " (group " + std::to_string(gid) + ")";
  switch (verdict) {
    case 0:
      return copy;
    case 1:
      *whyNot = "cannot become " + user + ": this needs root";
      break;
    case 2:
      *whyNot = user + " cannot enter the temp directory " + fs::temp_directory_path().string();
      break;
    case 3:
      *whyNot = user + " cannot execute " + copy.string() + " (a mount without execution?)";
      break;
    default:
      *whyNot = "the check of what " + user + " can run failed";
  }
  return {};
}

RunResult RunPiped(const fs::path& dir, std::string_view input, const PipeOptions& options) {
  IgnoreSigpipeInHarness();
  RunResult result;
  const fs::path program = options.program.empty() ? ProgramPath() : options.program;
  // Asked before the fork, so a missing program is reported as such and not as a child that exits
  // with 127.
  if (!fs::is_regular_file(program)) {
    ADD_FAILURE() << "no program to test at " << program;
    return result;
  }
  // Close-on-exec leaves the program just the three copies that dup2 makes, as dup2 clears the
  // flag on them. Otherwise the program would itself hold the writing end of its input and would
  // not see that input end.
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  if (options.closedStdout) {
    ::close(out[0]);  // closed before the program can write anything
    out[0] = -1;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    ResetChildSignals();
    ::dup2(options.stdinFd >= 0 ? options.stdinFd : in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    // Runs once the streams are connected and the signals reset, so a signal that this function
    // sets to be ignored stays ignored in the program.
    if (options.inChild != nullptr) options.inChild();
    ExecProgram(program, dir, options.env, options.args);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The parent's copies of the child's ends are closed by now; while it held a writing end open,
  // reading the output would not reach end of file.
  int inFd = in[1];
  int outFd = out[0];
  int errFd = err[0];
  // With no descriptor blocking, the harness can serve all three in turn. If it waited in a write
  // while the program waited for its full output pipe to be read, both would stand still.
  SetNonBlocking(inFd);
  if (outFd >= 0) SetNonBlocking(outFd);
  SetNonBlocking(errFd);
  std::size_t written = 0;
  // With no input the pipe is closed at once, so a program reading from it meets end of file
  // straight away.
  if (input.empty()) {
    ::close(inFd);
    inFd = -1;
  }

  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options.timeoutMs);
  bool reaped = false;
  int status = 0;
  // Both ends are awaited, that of the streams and that of the process: output may still lie in
  // the pipes after the process has gone, and a process may close its streams and run on.
  while (outFd >= 0 || errFd >= 0 || !reaped) {
    if (!reaped && ::waitpid(pid, &status, WNOHANG) == pid) reaped = true;
    // SIGKILL cannot be caught or ignored, so the waitpid after it returns. The output written so
    // far is collected after the loop.
    if (MillisecondsLeft(deadline) == 0 && !reaped) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      reaped = true;
      result.timedOut = true;
      break;
    }
    // The poll waits 20 ms at most, so the end of the process and the deadline are noticed even
    // when no stream moves.
    pollfd fds[3];
    int count = 0;
    if (inFd >= 0) fds[count++] = {inFd, POLLOUT, 0};
    if (outFd >= 0) fds[count++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[count++] = {errFd, POLLIN, 0};
    if (count == 0) {
      // Every stream is closed: only the end of the process is awaited.
      ::usleep(2000);
      continue;
    }
    ::poll(fds, static_cast<nfds_t>(count), 20);
    if (inFd >= 0) {
      // Tried at each turn without a look at what poll found: a full pipe just gives EAGAIN. A
      // write may take part of the input, and written marks where the next one goes on.
      ssize_t put = ::write(inFd, input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
        ::close(inFd);  // all given, or the program has stopped reading
        inFd = -1;
      }
    }
    if (outFd >= 0 && !Drain(outFd, &result.out)) {
      ::close(outFd);
      outFd = -1;
    }
    if (errFd >= 0 && !Drain(errFd, &result.err)) {
      ::close(errFd);
      errFd = -1;
    }
    // A program that has ended but left its streams to a descendant is not
    // waited for beyond the deadline.
  }
  // The loop leaves descriptors open after a timeout. What the pipes still hold is taken first, so
  // the failure message shows how far the program came.
  if (inFd >= 0) ::close(inFd);
  if (outFd >= 0) {
    Drain(outFd, &result.out);
    ::close(outFd);
  }
  if (errFd >= 0) {
    Drain(errFd, &result.err);
    ::close(errFd);
  }
  // After a timeout the status would show the harness's own SIGKILL, so neither an exit status nor
  // a signal is set.
  if (!result.timedOut) {
    if (WIFEXITED(status)) {
      result.exited = true;
      result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      result.signal = WTERMSIG(status);
    }
  }
  return result;
}

std::string Describe(const RunResult& run) {
  std::ostringstream text;
  if (run.timedOut)
    text << "killed at the harness timeout (a hang)";
  else if (run.exited)
    text << "exit status " << run.exitCode;
  else
    text << "ended by signal " << run.signal << " (" << strsignal(run.signal) << ")";
  // The start of stderr and the end of stdout are shown. For 1000 bytes of stdout the tail starts
  // at 600; up to 400 bytes are shown whole.
  text << "; stderr: \"" << Escaped(run.err.substr(0, 2000)) << "\"; stdout tail: \""
       << Escaped(run.out.substr(run.out.size() > 400 ? run.out.size() - 400 : 0)) << "\"";
  return text.str();
}

::testing::AssertionResult ExitedWith(const RunResult& run, int status) {
  // RunPiped sets exitCode together with exited, so the number counts for nothing when a signal or
  // the timeout ended the run.
  if (run.exited && run.exitCode == status) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected exit status " << status << ", got: " << Describe(run);
}

// Pseudo-terminal --------------------------------------------------------------

void StartPty(PtySession* session, const fs::path& dir) {
  // Starts the built program even when CALBONE_E2E_PROGRAM names another one, unlike RunPiped.
  StartPtyCommand(session, dir, {BuiltProgramPath().string()});
}

void StartPtyCommand(PtySession* session, const fs::path& dir, const std::vector<std::string>& command,
                     const std::vector<std::string>& env) {
  IgnoreSigpipeInHarness();
  // Without a terminal nothing is started and session->before is not filled in.
  if (!pty::Open(session, 25, 80)) return;
  ::tcgetattr(session->slave, &session->before);
  // The mode was read before the child starts, while the program could not yet have changed it; a
  // test can hold the later mode against it with SameMode.
  pty::Spawn(session, [&] { ExecIn(dir, command, env); });
}

bool PtyRunning(PtySession* session) { return pty::Running(session); }

bool PtyWaitFor(PtySession* session, std::string_view text, int timeoutMs) {
  return pty::WaitFor(session, text, timeoutMs);
}

bool PtyWaitForRawMode(PtySession* session, int timeoutMs) { return pty::WaitForRaw(session, true, timeoutMs); }

void PtyPause(PtySession* session, int milliseconds) { pty::Pause(session, milliseconds); }

void PtySend(PtySession* session, std::string_view keys, int pauseMs) {
  // The pause is left out when the keys could not be sent.
  if (pty::Send(session, keys)) pty::Pause(session, pauseMs);
}

bool PtyFinish(PtySession* session, int timeoutMs) { return pty::Finish(session, timeoutMs); }

termios PtyMode(const PtySession& session) {
  // The mode is read from the session's slave side; if that fails, the result stays all zero.
  termios mode{};
  ::tcgetattr(session.slave, &mode);
  return mode;
}

::testing::AssertionResult SameMode(const termios& before, const termios& after) {
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  bool same = true;
  // Notes each flag word that differs in hexadecimal, then sets the stream back to decimal for the
  // control characters below.
  auto flags = [&](const char* name, tcflag_t a, tcflag_t b) {
    if (a != b) {
      same = false;
      failure << name << " " << std::hex << a << " -> " << b << std::dec << "; ";
    }
  };
  flags("c_iflag", before.c_iflag, after.c_iflag);
  flags("c_oflag", before.c_oflag, after.c_oflag);
  flags("c_cflag", before.c_cflag, after.c_cflag);
  flags("c_lflag", before.c_lflag, after.c_lflag);
  for (int i = 0; i < NCCS; ++i) {
    if (before.c_cc[i] != after.c_cc[i]) {
      same = false;
      // Control characters have a character type; without the casts they would be printed as raw
      // characters.
      failure << "c_cc[" << i << "] " << int(before.c_cc[i]) << " -> " << int(after.c_cc[i]) << "; ";
    }
  }
  if (same) return ::testing::AssertionSuccess();
  return failure << "(terminal mode changed by the run)";
}

bool PtyExitedWith(const PtySession& session, int status) { return pty::ExitedWith(session, status); }

bool PtyKilledBy(const PtySession& session, int signalNumber) { return pty::KilledBy(session, signalNumber); }

// The small terminal --------------------------------------------------------------

std::string RenderScreen(std::string_view bytes, std::vector<std::string>* unknown) {
  struct Cell {
    char ch;
    int colour;
  };
  // The screen has no fixed size: lines do not wrap and rows are added as line feeds reach them.
  // The rule to keep is that row is an index of screen; col may lie beyond the end of its line.
  std::vector<std::vector<Cell>> screen(1);
  std::size_t row = 0, col = 0;
  // 39 is the terminal code for the default foreground colour.
  int colour = 39;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1b) {
      if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
        // Collects the parameters up to the final byte, which lies from 0x40 to 0x7e: in
        // "\e[1;31m" they are "1;31" and the final byte is m.
        std::size_t j = i + 2;
        std::string params;
        while (j < bytes.size() && (bytes[j] < 0x40 || bytes[j] > 0x7e)) params += bytes[j++];
        // The output ends inside a sequence, so there is nothing left to draw.
        if (j >= bytes.size()) {
          unknown->push_back("unterminated CSI \"" + Escaped(bytes.substr(i)) + "\"");
          break;
        }
        char final = bytes[j];
        std::vector<int> numbers;
        bool plain = params.find_first_not_of("0123456789;") == std::string::npos;
        if (plain) {
          std::stringstream list(params);
          std::string item;
          while (std::getline(list, item, ';')) numbers.push_back(item.empty() ? 0 : std::stoi(item));
          // getline yields no item after a closing semicolon nor for an empty list, yet a missing
          // number means 0: "" becomes {0} and "31;" becomes {31, 0}.
          if (params.empty() || params.back() == ';') numbers.push_back(0);
        }
        std::string sequence = "\\e[" + params + final;
        // Parameters other than numbers make a sequence the screen does not know.
        const char command = plain ? final : '\0';
        if (command == 'm') {
          // The codes take effect one by one. In "\e[1;31m" the 1 is reported as unknown and the
          // 31 still sets the colour.
          for (int p : numbers) {
            if (p == 0 || p == 39)
              colour = 39;
            else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97))
              colour = p;
            else
              unknown->push_back(sequence);
          }
        } else if (command == 'K' && numbers.size() == 1 && numbers[0] == 0) {
          // Erases from the cursor to the end of the line by cutting the cells off, so no trailing
          // blanks remain. Other forms, such as "\e[2K", are reported as unknown.
          if (screen[row].size() > col) screen[row].resize(col);
        } else if (command == 'J' && numbers.size() == 1 && numbers[0] == 0) {
          if (screen[row].size() > col) screen[row].resize(col);
          // The rows below the cursor go as well; the cursor's own row stays, which keeps row
          // valid.
          screen.resize(row + 1);
        } else if (command == 'A') {
          // A missing or zero count means 1, and the cursor stops at the top: "\e[5A" from row 2
          // ends at row 0.
          std::size_t n = numbers.size() == 1 && numbers[0] > 0 ? static_cast<std::size_t>(numbers[0]) : 1;
          row = row >= n ? row - n : 0;
        } else if (command == 'G') {
          // The terminal counts columns from 1, the code from 0: "\e[5G" gives col 4.
          col = numbers.size() == 1 && numbers[0] > 0 ? static_cast<std::size_t>(numbers[0] - 1) : 0;
        } else if (command == 'D' || command == 'C') {
          std::size_t n = numbers.size() == 1 && numbers[0] > 0 ? static_cast<std::size_t>(numbers[0]) : 1;
          if (final == 'D')
            col = col >= n ? col - n : 0;
          else
            col += n;
        } else {
          unknown->push_back(sequence);
        }
        // Stands on the final byte; the loop's own step then moves past it.
        i = j;
      } else {
        // Just the ESC is skipped; the byte after it is handled as ordinary output.
        unknown->push_back("ESC not followed by [");
      }
    } else if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      // A line feed moves down and keeps the column, as on a raw terminal: "ab\ncd" shows cd under
      // the third column.
      ++row;
      if (screen.size() <= row) screen.resize(row + 1);
    } else if (c == '\b') {
      // Moves left without erasing; the character there stays until another is written over it.
      if (col > 0) --col;
    } else if (c == '\a') {
      // a bell changes nothing on screen
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      unknown->push_back(std::string("control byte ") + hex);
    } else {
      // Writing beyond the end fills the gap with blanks in the default colour. Each byte takes
      // one cell, so a character of several bytes takes several columns.
      std::vector<Cell>& line = screen[row];
      while (line.size() <= col) line.push_back({' ', 39});
      line[col] = {static_cast<char>(c), colour};
      ++col;
    }
  }
  std::string text;
  int shown = 39;
  for (const std::vector<Cell>& line : screen) {
    for (const Cell& cell : line) {
      // A colour is marked where a visible character differs from the last colour marked, across
      // line ends too: "\e[31mab\e[0m c" becomes "{31}ab {39}c". Blanks cause no mark, as their
      // foreground cannot be seen.
      if (cell.ch != ' ' && cell.colour != shown) {
        text += '{';
        text += std::to_string(cell.colour);
        text += '}';
        shown = cell.colour;
      }
      text += cell.ch;
    }
    // Empty rows get a line end too, so no output at all renders as a single "\n".
    text += '\n';
  }
  return text;
}

// Lists the codes in the order they were sent, including those that change nothing visible, which
// RenderScreen's text would not show.
std::vector<int> SgrCodes(std::string_view bytes) {
  std::vector<int> codes;
  static const std::regex sgr("\x1b\\[([0-9;]*)m");
  for (std::regex_iterator<std::string_view::const_iterator> it(bytes.begin(), bytes.end(), sgr), end; it != end;
       ++it) {
    std::string params = (*it)[1].str();
    std::stringstream list(params);
    std::string item;
    // "\e[m" is short for code 0, and getline finds no item in an empty text.
    if (params.empty()) codes.push_back(0);
    while (std::getline(list, item, ';')) codes.push_back(item.empty() ? 0 : std::stoi(item));
  }
  return codes;
}

}  // namespace e2e
