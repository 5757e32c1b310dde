#include "model/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "base/shutdown.h"
#include "model/model.h"
#include "model/powers_of_five.h"

namespace {

// ---------------------------------------------------------------------------
// The data source: a file read sequentially in large blocks, or bytes held in
// memory. `next` and `limit` bound the bytes at hand that are not yet read.

enum class Source { None, File, Memory };

constexpr std::size_t BlockSize = 64 * 1024;
constexpr int EndOfFileCode = 26;
constexpr int LineFeed = 10;
constexpr int CarriageReturn = 13;
constexpr int NoByte = -1;  // the physical end of the data

Source source = Source::None;
int fileDescriptor = -1;
bool physicalEnd = false;
unsigned char block[BlockSize];
const unsigned char* next = nullptr;
const unsigned char* limit = nullptr;

std::uint64_t lineNumber = 1;
bool lastConsumedWasCarriageReturn = false;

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
  sourceNameLength = name.size() < MaxShownName ? name.size() : MaxShownName;
  std::memcpy(sourceName, name.data(), sourceNameLength);
  currentItem = Item::None;
  currentRecord = 0;
}

[[noreturn]] void ReadFault(int errorNumber) {
  char detail[MaxShownName + 160];
  int length = std::snprintf(detail, sizeof detail, "file \"%.*s\", riga %llu: lettura non riuscita (%s)",
                             static_cast<int>(sourceNameLength), sourceName,
                             static_cast<unsigned long long>(lineNumber), std::strerror(errorNumber));
  RunTimeFault(FaultReadError, Written(detail, length, sizeof detail));
}

// Brings the next block in; false at the end of the data.
bool Refill() {
  if (source == Source::None) RunTimeFault(FaultFileNotOpen, "nessun file dati aperto in lettura");
  if (source == Source::Memory || physicalEnd) return false;
  for (;;) {
    ssize_t count = ::read(fileDescriptor, block, BlockSize);
    if (count > 0) {
      next = block;
      limit = block + count;
      return true;
    }
    if (count == 0) {
      physicalEnd = true;
      return false;
    }
    if (errno != EINTR) ReadFault(errno);
  }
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

// Reads the characters above code 32 that follow, at most MaxTokenLength.
// Called in front of such a character. (The cursor is copied to locals: the
// stores into the token could otherwise alias it.)
void ReadToken() {
  int length = 0;
  for (;;) {
    const unsigned char* p = next;
    const unsigned char* const end = limit;
    while (p < end && length<MaxTokenLength&& * p> 32) {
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
}

// The token that ReadToken would read, when it ends inside the bytes at hand
// (a separator or a code 26 follows it there) and is no longer than
// MaxTokenLength; else an empty view. Such a token can be converted where it
// stands, without the copy into the token buffer, which only an error report
// and the full conversion need. Called in front of a character above code 32.
inline std::string_view TokenAtHand() {
  const unsigned char* end = next;
  while (end<limit&& * end> 32) ++end;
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

// ---------------------------------------------------------------------------
// Real tokens.

// A Real token taken apart: value = (sign) digits * 10^exponent.
struct DecimalToken {
  enum Kind { Number, Infinity, NotANumber } kind;
  bool negative;
  int digitCount;  // significant digits, without leading or trailing zeros; 0 for zero
  std::int32_t exponent;
  char digits[MaxTokenLength];
};

// Beyond this an exponent only decides between infinity and zero: a token
// holds at most MaxTokenLength digits, and Real spans about 10^-4951 to 10^4932.
constexpr std::int32_t ExponentBound = 20000;

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsWord(std::string_view text, std::string_view lowerWord) {
  if (text.size() != lowerWord.size()) return false;
  for (std::size_t k = 0; k < text.size(); ++k)
    if (Lower(text[k]) != lowerWord[k]) return false;
  return true;
}

// The Real token grammar; false on anything it does not allow.
bool ParseRealToken(std::string_view text, DecimalToken* parsed) {
  const std::size_t n = text.size();
  if (n == 0 || n > static_cast<std::size_t>(MaxTokenLength)) return false;
  std::size_t i = 0;
  parsed->negative = false;
  parsed->kind = DecimalToken::Number;
  parsed->digitCount = 0;
  parsed->exponent = 0;
  if (text[0] == '+' || text[0] == '-') {
    parsed->negative = text[0] == '-';
    i = 1;
  }
  if (i == n) return false;  // a sign alone is no number
  const std::string_view rest = text.substr(i);
  if (IsWord(rest, "inf")) {
    parsed->kind = DecimalToken::Infinity;
    return true;
  }
  if (IsWord(rest, "nan")) {
    parsed->kind = DecimalToken::NotANumber;
    return true;
  }

  int count = 0;
  std::int32_t fractionDigits = 0;
  while (i < n && IsDigit(text[i])) {
    if (count > 0 || text[i] != '0') parsed->digits[count++] = text[i];
    ++i;
  }
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && IsDigit(text[i])) {
      if (count > 0 || text[i] != '0') parsed->digits[count++] = text[i];
      ++fractionDigits;
      ++i;
    }
  }
  std::int32_t written = 0;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i == n) return false;  // the exponent letter needs something after it
    bool exponentNegative = false;
    if (text[i] == '+' || text[i] == '-') {
      exponentNegative = text[i] == '-';
      ++i;
    }
    while (i < n && IsDigit(text[i])) {
      if (written < ExponentBound) written = written * 10 + (text[i] - '0');
      ++i;
    }
    if (written > ExponentBound) written = ExponentBound;
    if (exponentNegative) written = -written;
  }
  if (i != n) return false;

  std::int32_t exponent = written - fractionDigits;
  while (count > 0 && parsed->digits[count - 1] == '0') {
    --count;
    ++exponent;
  }
  parsed->digitCount = count;
  parsed->exponent = exponent;
  return true;
}

Real SignedZero(bool negative) { return negative ? -0.0L : 0.0L; }

// The value of a parsed token by strtold on "<digits>e<exponent>"; false only
// if strtold did not take the whole normalised form, which it always does.
bool ReferenceValue(const DecimalToken& parsed, Real* value) {
  switch (parsed.kind) {
    case DecimalToken::Infinity: {
      const Real infinity = std::numeric_limits<Real>::infinity();
      *value = parsed.negative ? -infinity : infinity;
      return true;
    }
    case DecimalToken::NotANumber:
      *value = std::numeric_limits<Real>::quiet_NaN();
      return true;
    case DecimalToken::Number:
      break;
  }
  if (parsed.digitCount == 0) {
    *value = SignedZero(parsed.negative);
    return true;
  }
  std::int32_t exponent = parsed.exponent;
  if (exponent > ExponentBound) exponent = ExponentBound;
  if (exponent < -ExponentBound) exponent = -ExponentBound;
  char text[MaxTokenLength + 16];
  std::memcpy(text, parsed.digits, static_cast<std::size_t>(parsed.digitCount));
  int length = parsed.digitCount;
  text[length++] = 'e';
  if (exponent < 0) {
    text[length++] = '-';
    exponent = -exponent;
  }
  char reversed[8];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + exponent % 10);
    exponent /= 10;
  } while (exponent != 0);
  while (count > 0) text[length++] = reversed[--count];
  text[length] = '\0';
  const int savedErrno = errno;
  char* end = nullptr;
  const Real magnitude = std::strtold(text, &end);
  errno = savedErrno;
  if (end != text + length) return false;
  *value = parsed.negative ? -magnitude : magnitude;
  return true;
}

// ---------------------------------------------------------------------------
// The fast conversion of the common tokens: up to 19 significant digits, so
// that the digits form an exact 64-bit integer W, and a decimal exponent E
// for which 10^|E| is exact in Real (E within 27: 10^27 = 5^27 * 2^27 and
// 5^27 < 2^64). Then W * 10^E, or W / 10^-E, is one correctly rounded
// operation on two exact operands, which is the nearest Real (ties to even,
// the unit's rounding). For larger E, W * 10^(E-27) may still be an exact
// 64-bit integer, and the same holds for it times 10^27. Other exponents
// within the table of powers of five take the 128-bit path below. Every other
// token goes to the reference conversion.

constexpr int ExactPowers = 28;  // 10^0 .. 10^27 are exact in Real

constexpr Real ExactPowerOfTen(int k) {
  Real power = 1.0L;
  for (int i = 0; i < k; ++i) power = power * 10.0L;
  return power;
}

template <int... K>
constexpr auto PowerTable(std::integer_sequence<int, K...>) {
  return std::array<Real, sizeof...(K)>{ExactPowerOfTen(K)...};
}
constexpr std::array<Real, ExactPowers> PowersOfTen = PowerTable(std::make_integer_sequence<int, ExactPowers>{});
static_assert(PowersOfTen[27] == 1e27L, "10^27 must be exact in Real");

constexpr std::uint64_t IntegerPowersOfTen[20] = {1ull,
                                                  10ull,
                                                  100ull,
                                                  1000ull,
                                                  10000ull,
                                                  100000ull,
                                                  1000000ull,
                                                  10000000ull,
                                                  100000000ull,
                                                  1000000000ull,
                                                  10000000000ull,
                                                  100000000000ull,
                                                  1000000000000ull,
                                                  10000000000000ull,
                                                  100000000000000ull,
                                                  1000000000000000ull,
                                                  10000000000000000ull,
                                                  100000000000000000ull,
                                                  1000000000000000000ull,
                                                  10000000000000000000ull};

constexpr int MaxExactDigits = 19;  // 10^19 - 1 < 2^64

// W * 10^Q for W of up to 19 digits (not 0) and Q within the table of powers
// of five, rounded to the nearest Real; false when the rounding cannot be
// told for sure from 128 bits of 5^Q (then the reference decides).
//
// 10^Q = 5^Q * 2^Q and 5^Q = (T + d) * 2^F with the 128-bit T of the table
// and 0 <= d < 1. With W shifted left until its top bit is set (Wn = W * 2^s),
// W * 10^Q = (P + e) * 2^(F + Q - s) where P = Wn * T is an exact 192-bit
// product and 0 <= e = Wn * d < 2^64: the error touches only the low 64 bits
// of P and at most carries 1 into bit 64. The 64 bits of the result and its
// rounding bit are therefore those of P unless the 63 bits of P below the
// rounding bit (bits 126..64 when P has 192 significant bits) are all ones,
// when a carry could run up into them. When d = 0 (5^Q exact, Q from 0 to 55)
// P is the exact value and decides every case, exact ties included. When
// d > 0 the value lies strictly above P: there is no exact tie (for Q < 0 the
// value is no dyadic fraction of 65 bits, as W < 5^28; for Q > 55 the odd
// part of W * 5^Q has more than 65 bits), so a rounding bit of 1 rounds up.
// When P has 191 significant bits it is shifted left once, doubling e to
// below 2^65, which carries at most 2 into bit 64: the test keeps room for it.
// The results lie between 10^-370 and 10^370, far inside the normal range of
// Real, so the significand and exponent are stored as they are.
__attribute__((noinline)) bool ScaledByPowerOfTen(std::uint64_t w, int q, Real* result) {
  if (q < PowerOfFiveMin || q > PowerOfFiveMax) return false;
  const PowerOfFive& power = PowersOfFive[q - PowerOfFiveMin];
  const int shift = __builtin_clzll(w);
  const std::uint64_t wn = w << shift;
  using U128 = unsigned __int128;
  const U128 upper = static_cast<U128>(wn) * power.high;
  const U128 lower = static_cast<U128>(wn) * power.low;
  // P = high:middle:low, 192 bits.
  std::uint64_t low = static_cast<std::uint64_t>(lower);
  const U128 middleSum = static_cast<U128>(static_cast<std::uint64_t>(upper)) + static_cast<std::uint64_t>(lower >> 64);
  std::uint64_t middle = static_cast<std::uint64_t>(middleSum);
  std::uint64_t high = static_cast<std::uint64_t>(upper >> 64) + static_cast<std::uint64_t>(middleSum >> 64);
  int binaryExponent = power.exponent + q - shift + 128;  // value = high:middle:low * 2^(binaryExponent - 128)
  if ((high >> 63) == 0) {
    high = (high << 1) | (middle >> 63);
    middle = (middle << 1) | (low >> 63);
    low = low << 1;
    binaryExponent -= 1;
  }
  constexpr std::uint64_t Below = 0x7FFFFFFFFFFFFFFFull;  // the 63 bits under the rounding bit
  const bool exact = q >= 0 && q <= LastExactPowerOfFive;
  if (!exact && (middle & Below) >= Below - 1) return false;
  std::uint64_t significand = high;
  const bool roundingBit = (middle >> 63) != 0;
  const bool restNonZero = !exact || (middle & Below) != 0 || low != 0;
  if (roundingBit && (restNonZero || (significand & 1) != 0)) {
    significand += 1;
    if (significand == 0) {  // carried out of 64 bits: 2^64
      significand = 0x8000000000000000ull;
      binaryExponent += 1;
    }
  }
  // value = significand * 2^binaryExponent, significand in [2^63, 2^64): the
  // stored exponent field is binaryExponent + 63 + 16383.
  const int field = binaryExponent + 63 + 16383;
  if (field < 1 || field > 32766) return false;
  unsigned char bytes[sizeof(Real)] = {};
  std::memcpy(bytes, &significand, 8);
  bytes[8] = static_cast<unsigned char>(field & 0xFF);
  bytes[9] = static_cast<unsigned char>(field >> 8);
  std::memcpy(result, bytes, sizeof(Real));
  return true;
}

// True when the token is a plain decimal number that the fast conversion
// covers (its value is then stored); false leaves the token, valid or not, to
// the full grammar and the reference conversion. Inlined into its callers:
// the value then stays in a register instead of a round trip through memory
// (an 80-bit store that the following load has to wait for).
[[gnu::always_inline]] inline bool FastDecimalValue(std::string_view text, Real* value) {
  const char* p = text.data();
  const char* const end = p + text.size();
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  std::uint64_t digits = 0;
  int significant = 0;
  int exponent = 0;
  const char* const mantissa = p;
  for (; p < end && IsDigit(*p); ++p) {
    const unsigned digit = static_cast<unsigned>(*p - '0');
    if (significant > 0 || digit != 0) {
      if (significant == MaxExactDigits) return false;
      digits = digits * 10 + digit;
      ++significant;
    }
  }
  bool anyDigit = p != mantissa;
  if (p < end && *p == '.') {
    ++p;
    const char* const fraction = p;
    for (; p < end && IsDigit(*p); ++p) {
      const unsigned digit = static_cast<unsigned>(*p - '0');
      if (significant > 0 || digit != 0) {
        if (significant == MaxExactDigits) return false;
        digits = digits * 10 + digit;
        ++significant;
      }
      --exponent;
    }
    anyDigit = anyDigit || p != fraction;
  }
  if (!anyDigit) return false;
  if (p < end && (*p == 'E' || *p == 'e')) {
    ++p;
    bool exponentNegative = false;
    if (p < end && (*p == '+' || *p == '-')) {
      exponentNegative = *p == '-';
      ++p;
    }
    const char* const exponentDigits = p;
    int written = 0;
    for (; p < end && IsDigit(*p); ++p) {
      if (p - exponentDigits == 4) return false;
      written = written * 10 + (*p - '0');
    }
    if (p == exponentDigits) return false;
    exponent += exponentNegative ? -written : written;
  }
  if (p != end) return false;

  Real magnitude;
  if (digits == 0) {
    magnitude = 0.0L;
  } else if (exponent >= 0 && exponent < ExactPowers) {
    magnitude = static_cast<Real>(digits) * PowersOfTen[exponent];
  } else if (exponent < 0 && -exponent < ExactPowers) {
    magnitude = static_cast<Real>(digits) / PowersOfTen[-exponent];
  } else if (exponent >= ExactPowers && exponent - (ExactPowers - 1) <= MaxExactDigits) {
    const std::uint64_t factor = IntegerPowersOfTen[exponent - (ExactPowers - 1)];
    if (digits > std::numeric_limits<std::uint64_t>::max() / factor) return false;
    magnitude = static_cast<Real>(digits * factor) * PowersOfTen[ExactPowers - 1];
  } else if (!ScaledByPowerOfTen(digits, exponent, &magnitude)) {
    return false;
  }
  *value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Opening and closing.

bool OpenInputDataFile(std::string_view name) {
  CloseInputDataFile();
  char path[PATH_MAX];
  if (name.empty() || name.size() >= sizeof path || name.find('\0') != std::string_view::npos) return false;
  std::memcpy(path, name.data(), name.size());
  path[name.size()] = '\0';

  int descriptor;
  do {
    descriptor = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return false;
  struct stat status {};
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
      ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(descriptor);
    return false;
  }
  OpenInputDataDescriptor(descriptor, name);
  return true;
}

void OpenInputDataDescriptor(int descriptor, std::string_view name) {
  CloseInputDataFile();
  fileDescriptor = descriptor;
  next = limit = block;
  BeginReading(Source::File, name);
}

void OpenInputDataMemory(std::string_view bytes, std::string_view name) {
  CloseInputDataFile();
  next = reinterpret_cast<const unsigned char*>(bytes.data());
  limit = next + bytes.size();
  BeginReading(Source::Memory, name);
}

void CloseInputDataFile() {
  if (source == Source::File) ::close(fileDescriptor);
  fileDescriptor = -1;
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
  Real value = 0.0L;
  // The common case: a plain decimal number wholly at hand.
  const std::string_view atHand = TokenAtHand();
  if (!atHand.empty() && FastDecimalValue(atHand, &value)) {
    SkipTokenAtHand(atHand);
    return value;
  }
  ReadToken();
  if (!ConvertRealToken(std::string_view(token, static_cast<std::size_t>(tokenLength)), &value))
    InvalidToken("numero reale non valido");
  return value;
}

// ---------------------------------------------------------------------------
// Reading operations.

bool ReadDataHeader() {
  ProjectTitle.length = ReadText(ProjectTitle.chars, ProjectTitle.capacity);
  SkipRestOfLine();
  currentItem = Item::NodeCount;
  NodeCount = ReadInteger();
  currentItem = Item::None;
  SkipRestOfLine();
  return NodeCount <= MaxNodes;
}

void ReadNodeRecords() {
  for (int i = 1; i <= NodeCount; ++i) {
    currentRecord = i;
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

// ---------------------------------------------------------------------------
// Token conversions.

bool ConvertIntegerToken(std::string_view text, std::int32_t* value) {
  const std::size_t n = text.size();
  if (n == 0 || n > static_cast<std::size_t>(MaxTokenLength)) return false;
  std::size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  unsigned base = 10;
  if (i < n) {
    const char c = text[i];
    if (c == '$' || c == 'x' || c == 'X') {
      base = 16;
      ++i;
    } else if (c == '%') {
      base = 2;
      ++i;
    } else if (c == '&') {
      base = 8;
      ++i;
    } else if (c == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      base = 16;
      i += 2;
    }
  }
  if (i == n) return false;  // no digits
  // Base 10 reaches 2^31 (for the "-" sign); the other bases 32 bits.
  const std::uint64_t largest = base == 10 ? 2147483648ull : 0xFFFFFFFFull;
  std::uint64_t magnitude = 0;
  for (; i < n; ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else
      return false;
    if (digit >= base) return false;
    magnitude = magnitude * base + digit;
    if (magnitude > largest) return false;
  }
  if (base == 10) {
    if (!negative && magnitude > 2147483647ull) return false;
    *value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                      : static_cast<std::int32_t>(magnitude);
    return true;
  }
  // A 32-bit two's-complement pattern, negated in 32 bits by the sign.
  std::uint32_t pattern = static_cast<std::uint32_t>(magnitude);
  if (negative) pattern = 0u - pattern;
  *value = static_cast<std::int32_t>(pattern);
  return true;
}

bool ConvertRealTokenReference(std::string_view text, Real* value) {
  DecimalToken parsed;
  if (!ParseRealToken(text, &parsed)) return false;
  return ReferenceValue(parsed, value);
}

bool ConvertRealToken(std::string_view text, Real* value) {
  if (FastDecimalValue(text, value)) return true;
  return ConvertRealTokenReference(text, value);
}
