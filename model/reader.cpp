#include "model/reader.h"

#include <cstdio>
#include <cstring>

#include "base/file_fault.h"
#include "base/shutdown.h"
#include "model/data_file.h"
#include "model/model.h"
#include "numbers/convert.h"
#include "numbers/convert_fast.h"
#include "numbers/plain_decimal.h"

namespace {

// ---------------------------------------------------------------------------
// The data source: a file read sequentially in large blocks, or bytes held in
// memory. `next` and `limit` bound the bytes at hand that are not yet read.

enum class Source { None, File, Memory };

constexpr std::size_t BlockSize = std::size_t{64} * 1024;
constexpr int EndOfFileCode = 26;
constexpr int LineFeed = 10;
constexpr int CarriageReturn = 13;
constexpr int NoByte = -1;  // the physical end of the data

Source source = Source::None;
bool physicalEnd = false;
unsigned char block[BlockSize];
const unsigned char* next = nullptr;
const unsigned char* limit = nullptr;

std::uint64_t lineNumber = 1;
bool lastConsumedWasCarriageReturn = false;
// Nothing has been read from the data yet (a byte order mark may stand here).
bool atStartOfData = false;

// The name given in error reports (a longer one is cut).
constexpr std::size_t MaxShownName = 255;
char sourceName[MaxShownName];
std::size_t sourceNameLength = 0;

// The token being converted.
char token[MaxTokenLength];
int tokenLength = 0;

// What the reading operations are reading, for the error report.
enum class Item { None, NodeCount, NodeNumber, X, Y, PX, PY, Hinge, Roller };
Item currentItem = Item::None;
int currentRecord = 0;

// The text snprintf wrote into a buffer of `size` bytes (cut when it did not fit).
std::string_view Written(const char* buffer, int length, std::size_t size) {
  const std::size_t used = length < 0 ? 0 : static_cast<std::size_t>(length);
  return std::string_view(buffer, used < size ? used : size - 1);
}

void BeginReading(Source kind, std::string_view name) {
  source = kind;
  physicalEnd = false;
  lineNumber = 1;
  lastConsumedWasCarriageReturn = false;
  atStartOfData = true;
  sourceNameLength = name.size() < MaxShownName ? name.size() : MaxShownName;
  std::memcpy(sourceName, name.data(), sourceNameLength);
  currentItem = Item::None;
  currentRecord = 0;
}

[[noreturn]] void ReadFault(unsigned long code) {
  char words[256];
  const char* reason = FileFaultReasonText({.code = code}, words, sizeof words);
  char detail[MaxShownName + 160];
  int length = std::snprintf(detail, sizeof detail, "file \"%.*s\", riga %llu: lettura non riuscita (%s)",
                             static_cast<int>(sourceNameLength), sourceName,
                             static_cast<unsigned long long>(lineNumber), reason);
  RunTimeFault(FaultReadError, Written(detail, length, sizeof detail));
}

// Brings the next block in; false at the end of the data.
bool Refill() {
  if (source == Source::None) RunTimeFault(FaultFileNotOpen, "nessun file dati aperto in lettura");
  if (source == Source::Memory || physicalEnd) return false;
  std::size_t count = 0;
  ServeSignals();  // a known point of the run: a long file does not keep an end waiting
  if (!PlatformReadDataFile(block, BlockSize, &count)) ReadFault(PlatformDataFileFailure());
  if (count == 0) {
    physicalEnd = true;
    return false;
  }
  next = block;
  limit = block + count;
  return true;
}

// A UTF-8 byte order mark, which some editors on Windows write at the very
// start of a text file, is no text of the file: dropped there, and only there,
// so that the title is counted from the first byte after it. A spreadsheet
// would show the three bytes in the title as strange letters.
void SkipByteOrderMark() {
  if (!atStartOfData) return;
  atStartOfData = false;
  constexpr unsigned char Mark[] = {0xEF, 0xBB, 0xBF};
  constexpr std::size_t MarkSize = sizeof Mark;
  if (source == Source::File) {
    // Nothing is at hand yet: read until the mark's length is, or the file ends.
    std::size_t have = 0;
    while (have < MarkSize && !physicalEnd) {
      std::size_t count = 0;
      if (!PlatformReadDataFile(block + have, BlockSize - have, &count)) ReadFault(PlatformDataFileFailure());
      if (count == 0) physicalEnd = true;
      have += count;
    }
    next = block;
    limit = block + have;
  }
  if (static_cast<std::size_t>(limit - next) >= MarkSize && std::memcmp(next, Mark, MarkSize) == 0) next += MarkSize;
}

// The next byte (0..255) without consuming it, or NoByte at the end.
inline int Peek() {
  if (next == limit && !Refill()) return NoByte;
  return *next;
}

// Consumes the byte that Peek returned, counting line ends (CR LF is one).
inline void Consume(int byte) {
  ++next;
  if (byte == CarriageReturn) {
    ++lineNumber;
    lastConsumedWasCarriageReturn = true;
  } else {
    if (byte == LineFeed && !lastConsumedWasCarriageReturn) ++lineNumber;
    lastConsumedWasCarriageReturn = false;
  }
}

inline bool IsSeparator(int byte) { return byte >= 0 && byte <= 32 && byte != EndOfFileCode; }

// Consumes separators; true when at least one was consumed.
bool SkipSeparators() {
  bool skipped = false;
  for (;;) {
    int byte = Peek();
    if (!IsSeparator(byte)) return skipped;
    Consume(byte);
    skipped = true;
  }
}

[[noreturn]] void InvalidToken(const char* what);

// Reads the characters above code 32 that follow, at most MaxTokenLength.
// Called in front of such a character. A longer run is an input error: cut,
// its pieces would be read as the numbers that follow. (The cursor is copied
// to locals: the stores into the token could otherwise alias it.)
void ReadToken() {
  int length = 0;
  for (;;) {
    const unsigned char* p = next;
    const unsigned char* const end = limit;
    while (p < end && (length < MaxTokenLength) && (*p > 32)) {
      token[length] = static_cast<char>(*p);
      ++length;
      ++p;
    }
    next = p;
    // Stop when the token is full or a separator, a code 26 stands next;
    // else the block is used up: go on in the next one, if any.
    if (length == MaxTokenLength || p < end || !Refill()) break;
  }
  tokenLength = length;
  lastConsumedWasCarriageReturn = false;
  static_assert(MaxTokenLength == 255, "the error text names the longest token");
  if (length == MaxTokenLength && Peek() > 32) InvalidToken("numero troppo lungo (oltre 255 caratteri)");
}

// The token that ReadToken would read, when it ends inside the bytes at hand
// (a separator or a code 26 follows it there) and is no longer than
// MaxTokenLength; else an empty view. Such a token can be converted where it
// stands, without the copy into the token buffer, which only an error report
// and the full conversion need. Called in front of a character above code 32.
inline std::string_view TokenAtHand() {
  const unsigned char* end = next;
  while ((end < limit) && (*end > 32)) ++end;
  const std::size_t length = static_cast<std::size_t>(end - next);
  if (end == limit || length > static_cast<std::size_t>(MaxTokenLength)) return {};
  return std::string_view(reinterpret_cast<const char*>(next), length);
}

// Consumes the token that TokenAtHand returned, as ReadToken would.
inline void SkipTokenAtHand(std::string_view atHand) {
  next += atHand.size();
  lastConsumedWasCarriageReturn = false;
}

// " (nodo 3, coordinata Y)" and the like: what was being read.
int DescribeItemText(char* text, std::size_t size) {
  switch (currentItem) {
    case Item::None:
      return 0;
    case Item::NodeCount:
      return std::snprintf(text, size, " (numero dei nodi)");
    case Item::NodeNumber:
      return std::snprintf(text, size, " (nodo %d, numero del nodo)", currentRecord);
    case Item::X:
      return std::snprintf(text, size, " (nodo %d, coordinata X)", currentRecord);
    case Item::Y:
      return std::snprintf(text, size, " (nodo %d, coordinata Y)", currentRecord);
    case Item::PX:
      return std::snprintf(text, size, " (nodo %d, carico PX)", currentRecord);
    case Item::PY:
      return std::snprintf(text, size, " (nodo %d, carico PY)", currentRecord);
    case Item::Hinge:
      return std::snprintf(text, size, " (nodo della cerniera)");
    case Item::Roller:
      return std::snprintf(text, size, " (nodo del carrello)");
  }
  return 0;
}

int DescribeItem(char* text, std::size_t size) {
  return static_cast<int>(Written(text, DescribeItemText(text, size), size).size());
}

constexpr int MaxShownToken = 40;

// The input error for the token just read: file, line, item and the token
// (cut to MaxShownToken bytes).
[[noreturn]] void InvalidToken(const char* what) {
  char item[64];
  int itemLength = DescribeItem(item, sizeof item);
  int shown = tokenLength < MaxShownToken ? tokenLength : MaxShownToken;
  char detail[MaxShownName + 256];
  int length =
      std::snprintf(detail, sizeof detail, "file \"%.*s\", riga %llu%.*s: %s \"%.*s%s\"",
                    static_cast<int>(sourceNameLength), sourceName, static_cast<unsigned long long>(lineNumber),
                    itemLength, item, what, shown, token, tokenLength > MaxShownToken ? "..." : "");
  RunTimeFault(FaultInvalidInput, Written(detail, length, sizeof detail));
}

// The input error of a Real read that finds no number at all.
[[noreturn]] void MissingReal(int byte) {
  char item[64];
  int itemLength = DescribeItem(item, sizeof item);
  char detail[MaxShownName + 256];
  int length =
      std::snprintf(detail, sizeof detail, "file \"%.*s\", riga %llu%.*s: manca un numero reale (%s)",
                    static_cast<int>(sourceNameLength), sourceName, static_cast<unsigned long long>(lineNumber),
                    itemLength, item, byte == NoByte ? "fine del file" : "carattere di fine file, codice 26");
  RunTimeFault(FaultInvalidInput, Written(detail, length, sizeof detail));
}
}  // namespace

// ---------------------------------------------------------------------------
// Opening and closing.

bool OpenInputDataFile(std::string_view name) {
  CloseInputDataFile();
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  if (!PlatformOpenDataFile(name)) return false;
  next = limit = block;
  BeginReading(Source::File, name);
  return true;
}

void OpenInputDataMemory(std::string_view bytes, std::string_view name) {
  CloseInputDataFile();
  next = reinterpret_cast<const unsigned char*>(bytes.data());
  limit = next + bytes.size();
  BeginReading(Source::Memory, name);
}

void CloseInputDataFile() {
  if (source == Source::File) PlatformCloseDataFile();
  source = Source::None;
  next = limit = nullptr;
}

std::uint64_t CurrentInputLine() { return lineNumber; }

// ---------------------------------------------------------------------------
// Reading primitives.

int ReadText(char* destination, int maxLength) {
  int length = 0;
  while (length < maxLength) {
    int byte = Peek();
    if (byte == NoByte || byte == LineFeed || byte == CarriageReturn || byte == EndOfFileCode) break;
    destination[length] = static_cast<char>(byte);
    ++length;
    Consume(byte);
  }
  return length;
}

void SkipRestOfLine() {
  for (;;) {
    int byte = Peek();
    if (byte == NoByte || byte == EndOfFileCode) return;
    Consume(byte);
    if (byte == LineFeed) return;
    if (byte == CarriageReturn) {
      if (Peek() == LineFeed) Consume(LineFeed);
      return;
    }
  }
}

std::int32_t ReadInteger() {
  SkipSeparators();
  int byte = Peek();
  if (byte == NoByte || byte == EndOfFileCode) return 0;
  std::int32_t value = 0;
  // A valid token that ends inside the bytes at hand is converted where it
  // stands (see TokenAtHand).
  const std::string_view atHand = TokenAtHand();
  if (!atHand.empty() && ConvertIntegerToken(atHand, &value)) {
    SkipTokenAtHand(atHand);
    return value;
  }
  ReadToken();
  if (!ConvertIntegerToken(std::string_view(token, static_cast<std::size_t>(tokenLength)), &value))
    InvalidToken("numero intero non valido");
  return value;
}

Real ReadReal() {
  const bool skipped = SkipSeparators();
  int byte = Peek();
  if (byte == NoByte && skipped) return 0.0L;
  if (byte == NoByte || byte == EndOfFileCode) MissingReal(byte);
  // The commonest case: a short plain decimal, converted where it stands (its
  // value a variable of its own, which stays in a register).
  if (static_cast<std::size_t>(limit - next) >= PlainDecimalMargin) {
    Real plain;
    const char* end = nullptr;
    if (ConvertPlainDecimalAt(reinterpret_cast<const char*>(next), &plain, &end)) {
      next = reinterpret_cast<const unsigned char*>(end);
      lastConsumedWasCarriageReturn = false;
      return plain;
    }
  }
  Real value = 0.0L;
  // The common case: a plain decimal number wholly at hand.
  const std::string_view atHand = TokenAtHand();
  if (!atHand.empty() && ConvertRealTokenFast(atHand, &value)) {
    SkipTokenAtHand(atHand);
    return value;
  }
  ReadToken();
  if (!ConvertRealToken(std::string_view(token, static_cast<std::size_t>(tokenLength)), &value))
    InvalidToken("numero reale non valido");
  return value;
}

// ---------------------------------------------------------------------------
// A node record where it stands.

namespace {

// A separator inside a line: a byte of code 32 or less but a line end and the
// end-of-file code.
inline bool IsBlank(unsigned char byte) {
  return byte <= 32 && byte != LineFeed && byte != CarriageReturn && byte != EndOfFileCode;
}

// Past the blanks after the token of `length` characters at p (its 16 bytes'
// classes `bytes`), to the next number; false when a line end or the
// end-of-file code stands among them.
[[gnu::always_inline]] inline bool PastTheBlanks(const char*& p, const char* end, const SixteenBytes& bytes,
                                                 int length) {
  const unsigned following = ~bytes.separators & (0xFFFFu << length) & 0xFFFFu;
  const int start = __builtin_ctz(following | 1u << 16);
  const unsigned gap = ((1u << start) - 1) & ~((1u << length) - 1);
  if ((bytes.lineEnds & gap) != 0) return false;
  p += start;
  if (start == 16) {  // the blanks run on beyond the 16 bytes
    while (p < end && IsBlank(static_cast<unsigned char>(*p))) ++p;
  }
  return true;
}

// The plain decimal at p into column, and p past it and the blanks after it
// (the last number of the record: past it alone).
[[gnu::always_inline]] inline bool PlainDecimalOfTheRecord(const char*& p, const char* end, Real& column, bool last) {
  if (static_cast<std::size_t>(end - p) < PlainDecimalMargin) return false;
  const SixteenBytes bytes = ClassifySixteenBytes(p);
  const int length = PlainDecimalAt(p, bytes, &column);
  if (length == 0) return false;
  if (last) {
    p += length;
    return true;
  }
  return PastTheBlanks(p, end, bytes, length);
}

// Node record i (its node number, X, Y, PX, PY and the rest of its line) read
// where it stands, when it lies whole in the bytes at hand, on one line, in
// the commonest form: blanks between its numbers, the node number a plain
// Integer and the four Reals plain decimals (plain_decimal.h), the line ended
// by a line feed, a carriage return or both, with no end-of-file code before
// it. That is what ReadNodeRecords' general reading makes of such a record,
// the same values and the same line count. Each number's 16 bytes give its
// token and the blanks after it at once. No wide read reaches past the bytes
// at hand: a number is read so only with PlainDecimalMargin of them left. False
// otherwise; then the only change is that some of record i's columns may hold
// their values already, and the general reading reads the record from its
// start.
bool ReadRecordAtHand(int i) {
  const char* p = reinterpret_cast<const char*>(next);
  const char* const end = reinterpret_cast<const char*>(limit);
  while (p < end && IsBlank(static_cast<unsigned char>(*p))) ++p;
  if (static_cast<std::size_t>(end - p) < PlainDecimalMargin) return false;
  const SixteenBytes bytes = ClassifySixteenBytes(p);
  const int length = PlainIntegerAt(p, bytes, &NodeTable.NodeNumber[i]);
  if (length == 0 || !PastTheBlanks(p, end, bytes, length) || !PlainDecimalOfTheRecord(p, end, NodeTable.X[i], false) ||
      !PlainDecimalOfTheRecord(p, end, NodeTable.Y[i], false) ||
      !PlainDecimalOfTheRecord(p, end, NodeTable.PX[i], false) ||
      !PlainDecimalOfTheRecord(p, end, NodeTable.PY[i], true))
    return false;
  // The rest of the line, up to and with its line end.
  while (p < end && *p != LineFeed && *p != CarriageReturn) {
    if (*p == EndOfFileCode) return false;
    ++p;
  }
  if (p == end || (*p == CarriageReturn && p + 1 == end)) return false;  // a line feed may follow in the next block
  bool carriageReturnLast = false;
  if (*p == LineFeed) {
    ++p;
  } else if (p[1] == LineFeed) {
    p += 2;
  } else {
    ++p;
    carriageReturnLast = true;
  }
  next = reinterpret_cast<const unsigned char*>(p);
  ++lineNumber;
  lastConsumedWasCarriageReturn = carriageReturnLast;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading operations.

bool ReadDataHeader() {
  SkipByteOrderMark();
  ProjectTitle.length = ReadText(ProjectTitle.chars, ProjectTitle.capacity);
  SkipRestOfLine();
  currentItem = Item::NodeCount;
  NodeCount = ReadInteger();
  currentItem = Item::None;
  SkipRestOfLine();
  return NodeCount <= MaxNodes;
}

// The columns' pages are brought in a stretch of records ahead (see
// PrepareNodeColumns): a data file that ends in an input error leaves at most
// one stretch prepared that the run did not fill.
constexpr int PreparedStretch = 4096;

void ReadNodeRecords() {
  for (int i = 1; i <= NodeCount; ++i) {
    if (i % PreparedStretch == 1)
      PrepareNodeColumns(i, i + PreparedStretch - 1 < NodeCount ? i + PreparedStretch - 1 : NodeCount);
    currentRecord = i;
    if (ReadRecordAtHand(i)) continue;
    currentItem = Item::NodeNumber;
    NodeTable.NodeNumber[i] = ReadInteger();
    currentItem = Item::X;
    NodeTable.X[i] = ReadReal();
    currentItem = Item::Y;
    NodeTable.Y[i] = ReadReal();
    currentItem = Item::PX;
    NodeTable.PX[i] = ReadReal();
    currentItem = Item::PY;
    NodeTable.PY[i] = ReadReal();
    SkipRestOfLine();
  }
  currentItem = Item::None;
}

void ReadSupportsAndOption() {
  currentItem = Item::Hinge;
  HingeNode = ReadInteger();
  currentItem = Item::Roller;
  RollerNode = ReadInteger();
  currentItem = Item::None;
  SkipRestOfLine();
  ReportOption.length = ReadText(ReportOption.chars, ReportOption.capacity);
  SkipRestOfLine();
}
