/*
 * Collects console output in one string shared by all captures, so two must not overlap:
 * constructing the second clears the first's record, and destroying either one unsets the
 * recorder.
 */
#include "testsupport/console_capture.h"

#include <string_view>

#include "console/console.h"
#include "console/console_testing.h"

namespace {

std::string transcript;

void RecordColour(int colour) {
  transcript += '[';
  transcript += std::to_string(colour);
  transcript += ']';
}
void RecordText(std::string_view text) { transcript += text; }
void RecordKey() { transcript += "<key>"; }

constexpr ConsoleRecorder Recorder{RecordColour, RecordText, RecordKey};

}  // namespace

ConsoleCapture::ConsoleCapture() {
  // Cleared before recording starts, so an earlier test's text cannot lead the transcript.
  transcript.clear();
  SetConsoleRecorderForTest(&Recorder);
}

ConsoleCapture::~ConsoleCapture() { SetConsoleRecorderForTest(nullptr); }

const std::string& ConsoleCapture::Transcript() const { return transcript; }

void ConsoleCapture::Clear() { transcript.clear(); }
