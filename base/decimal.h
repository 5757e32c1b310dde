#pragma once
// The decimal tools every number writer of the program shares: the table of
// digit pairs, the powers of ten and of five that fit a 64-bit word, the digit
// counter and the decimal writer. Pure, without allocation, locale or system
// call: safe on the fault path and inside a signal handler.

#include <cstdint>

// "00" to "99": DigitPairs.pair[v] holds the two digits of v < 100.
struct DigitPairTable {
  char pair[100][2];
};
constexpr DigitPairTable BuildDigitPairTable() {
  DigitPairTable t{};
  for (int i = 0; i < 100; ++i) {
    t.pair[i][0] = static_cast<char>('0' + i / 10);
    t.pair[i][1] = static_cast<char>('0' + i % 10);
  }
  return t;
}
inline constexpr DigitPairTable DigitPairs = BuildDigitPairTable();

// 10^0 to 10^19 and 5^0 to 5^27, the largest of each below 2^64.
struct PowerTable64 {
  std::uint64_t value[28];
  constexpr std::uint64_t operator[](int i) const { return value[i]; }
};
constexpr PowerTable64 BuildPowerTable64(std::uint64_t base, int count) {
  PowerTable64 t{};
  t.value[0] = 1;
  for (int i = 1; i < count; ++i) t.value[i] = t.value[i - 1] * base;
  return t;
}
inline constexpr int IntegerPowersOfTenCount = 20;
inline constexpr int IntegerPowersOfFiveCount = 28;
inline constexpr PowerTable64 IntegerPowersOfTen = BuildPowerTable64(10, IntegerPowersOfTenCount);
inline constexpr PowerTable64 IntegerPowersOfFive = BuildPowerTable64(5, IntegerPowersOfFiveCount);

// The number of decimal digits of v (1 for 0): from the bit length, an
// estimate t of log10 (bits * 1233 / 4096) that is the count or one below it.
// (v | 1 counts as v against the even powers from 10 up, and makes 0 count as
// one digit.)
constexpr int DecimalDigitCount(std::uint64_t v) {
  const std::uint64_t odd = v | 1;
  const int bits = 64 - __builtin_clzll(odd);
  const int t = (bits * 1233) >> 12;
  return t + (odd >= IntegerPowersOfTen[t] ? 1 : 0);
}

// The 8 digits of v < 10^8 (leading ones 0) as values 0 to 9 in the bytes of
// one word, the first digit in the lowest byte: the two halves of 4 digits,
// then their pairs, then single digits are split in the lanes of the word at
// once (x * 5243 >> 19 is x / 100 for x < 10^4, x * 103 >> 10 is x / 10 for
// x < 100). Adding 0x30 to every byte makes them characters.
[[gnu::always_inline]] constexpr std::uint64_t EightDigitValues(std::uint64_t v) {
  std::uint64_t x = (v / 10000) | ((v % 10000) << 32);
  const std::uint64_t hundreds = ((x * 5243) >> 19) & 0x0000007F0000007Fu;
  x = hundreds | ((x - hundreds * 100) << 16);
  const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Fu;
  return tens | ((x - tens * 10) << 8);
}

// A word of digit characters, the first in the lowest byte, with its first n
// places (n from 0 to 7), leading zeros, made spaces ('0' ^ ' ' is 0x10).
[[gnu::always_inline]] constexpr std::uint64_t BlankLeadingZeros(std::uint64_t word, int n) {
  return word ^ (((static_cast<std::uint64_t>(1) << (8 * n)) - 1) & 0x1010101010101010u);
}

// The longest text WriteDecimal writes: "-" and the 19 digits of 2^63.
inline constexpr int MaxDecimalLength = 20;

// Writes the digits of v so that they end just before end; returns the place
// of the first (DecimalDigitCount(v) places before end).
inline char* WriteDecimalBefore(std::uint64_t v, char* end) {
  while (v >= 100) {
    end -= 2;
    const char* two = DigitPairs.pair[v % 100];
    end[0] = two[0];
    end[1] = two[1];
    v /= 100;
  }
  if (v >= 10) {
    end -= 2;
    end[0] = DigitPairs.pair[v][0];
    end[1] = DigitPairs.pair[v][1];
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

// Writes v in decimal at out, "-" first when it is negative, with no leading
// zeros ("0" for 0); returns the length (at most MaxDecimalLength).
inline int WriteDecimal(std::int64_t v, char* out) {
  const bool negative = v < 0;
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  const int sign = negative ? 1 : 0;
  const int count = DecimalDigitCount(magnitude);
  out[0] = '-';
  WriteDecimalBefore(magnitude, out + sign + count);
  return sign + count;
}
