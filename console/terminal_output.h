#pragma once
// What the terminal files of both platforms decide about their output, apart
// from the system calls: where the cursor stands after the bytes written, the
// texts of a failed console write or read, and the colour sequences. Pure and
// async-signal-safe: the restore and the fault path use them too.

#include <csignal>
#include <cstddef>
#include <string_view>

// The column of the cursor, followed through the bytes written: CR and LF go
// to the start of the line, BS one back, escape sequences (ESC and one byte,
// or ESC [ up to a final byte) and UTF-8 continuation bytes take no column.
// Plain flags, so that a cleanup can read them in a signal handler.
struct OutputColumn {
  volatile std::sig_atomic_t column = 0;  // characters since the last line end
  volatile std::sig_atomic_t escape = 0;  // 0 text, 1 after ESC, 2 inside ESC [ ... final
};
void TrackOutputColumn(OutputColumn& state, const char* bytes, std::size_t count);

// Why a console write failed, as the platform tells it.
enum class ConsoleWriteFailure : unsigned char {
  OutputClosed,   // nobody reads the pipe any more
  TerminalGone,   // the terminal has hung up
  OutputNotOpen,  // standard output was closed at start, or opened for reading only
  NoSpace,        // the file on standard output filled its disk
  Other,
};
// The error report's detail for a failed console write.
std::string_view ConsoleWriteFaultDetail(ConsoleWriteFailure failure);
// The error report's detail for a failed console read.
inline constexpr std::string_view ConsoleReadFaultDetail = "lettura dalla console non riuscita";

// The ANSI SGR code of a palette colour's foreground (0-15; higher bits are
// ignored): 0-7 -> 30, 34, 32, 36, 31, 35, 33, 39 and 8-15 -> 90, 94, 92, 96,
// 91, 95, 93, 97. Light grey (7), the usual text colour, is the terminal's own
// default foreground (39), which reads on a light background too.
int SgrForegroundCode(int colour);
// ESC [ <code> m for an SGR code below 100, into out (room for
// SgrSequenceCapacity bytes); its length.
inline constexpr int SgrSequenceCapacity = 6;
int WriteSgrSequence(int code, char* out);

// The Win32 console attribute for a palette colour's foreground: the
// foreground bits (0-3) become the colour, the background (4-6) and the
// console's other bits above the colour byte stay as found, the
// bright-background bit (7) is cleared.
constexpr unsigned short ConsoleAttributeFor(unsigned short found, int colour) {
  return static_cast<unsigned short>((found & 0xFC70) | (colour & 0x0F));
}
