// The Integer token grammar: signs, base marks and digits of every base, the
// 32-bit range of each.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "numbers/convert.h"

namespace {

struct IntegerCase {
  const char* token;
  bool valid;
  std::int32_t value;
};

TEST(ConvertIntegerToken, TokenTable) {
  const IntegerCase cases[] = {
      {"4", true, 4},
      {"4;", false, 0},
      {"1,5", false, 0},
      {"1.5", false, 0},
      {"2.0.1", false, 0},
      {"1e3", false, 0},
      {"-.5", false, 0},
      {"+2.", false, 0},
      {".", false, 0},
      {"1E+", false, 0},
      {"1E", false, 0},
      {"E5", false, 0},
      {"inf", false, 0},
      {"$1A", true, 26},
      {"-0x10", true, -16},
      {"$FFFFFFFF", true, -1},
      {"2147483648", false, 0},
      {"-2147483648", true, INT32_MIN},
      // Signs, prefixes and digits of every base.
      {"+7", true, 7},
      {"-0", true, 0},
      {"007", true, 7},
      {"2147483647", true, INT32_MAX},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"x1f", true, 31},
      {"X1F", true, 31},
      {"0X10", true, 16},
      {"0x", false, 0},
      {"0", true, 0},
      {"$", false, 0},
      {"$-1", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"--1", false, 0},
      {"+-1", false, 0},
      {"$7FFFFFFF", true, INT32_MAX},
      {"$80000000", true, INT32_MIN},
      {"$0FFFFFFFF", true, -1},
      {"$100000000", false, 0},
      {"-$FFFFFFFF", true, 1},
      {"-$80000000", true, INT32_MIN},
      {"$1g", false, 0},
      // Every hexadecimal digit in both cases, and the bytes just beside the letters.
      {"$abcdef", true, 0xABCDEF},
      {"$ABCDEF", true, 0xABCDEF},
      {"0xaF", true, 175},
      {"$`", false, 0},
      {"$@", false, 0},
      {"$G", false, 0},
      {"%101", true, 5},
      {"%2", false, 0},
      {"%11111111111111111111111111111111", true, -1},
      {"%111111111111111111111111111111111", false, 0},
      {"&17", true, 15},
      {"&8", false, 0},
      {"&37777777777", true, -1},
      {"&40000000000", false, 0},
      {"12a", false, 0},
      {"ab", false, 0},
      {" 1", false, 0},
      {"", false, 0},
  };
  for (const IntegerCase& c : cases) {
    std::int32_t value = 12345;
    EXPECT_EQ(ConvertIntegerToken(c.token, &value), c.valid) << c.token;
    if (c.valid) {
      EXPECT_EQ(value, c.value) << c.token;
    }
  }
  // Leading zeros do not count against the range.
  std::int32_t value = 0;
  EXPECT_TRUE(ConvertIntegerToken(std::string(250, '0') + "12", &value));
  EXPECT_EQ(value, 12);
}

}  // namespace
