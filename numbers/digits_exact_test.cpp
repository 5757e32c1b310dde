// Hard cases of the exact digit strings that random values practically never
// reach: the add-back step of the multi-word long division, and the rounding
// carry through 21 nines to 10^21 (the string "1" with E one higher).
//
// Every expected digit string and every encoding here comes from exact integer
// arithmetic in tools/exact_digits.py, which prints these rows:
//   python3 tools/exact_digits.py addback   the add-back table
//   python3 tools/exact_digits.py powers    the powers of ten, and the Reals just
//                                           below the powers of the short paths
// (the script says how each case was found). The texts follow from the digit
// strings by the fixed form's rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "numbers/digits.h"
#include "numbers/digits_short.h"
#include "numbers/digits_testing.h"
#include "numbers/format.h"

namespace {

std::string Text(const FormattedText& t) { return std::string(t.View()); }

struct HeldCase {
  int biasedExponent;
  std::uint64_t significand;
  const char* digits;
  int exponent;
};

// m x 2^q above 10^77, so that |x| / 10^k is a long division by 5^k of three
// limbs or more (with two the corrected trial digit is always right), whose
// last quotient digit is estimated one too large: the divisor is added back.
// Most of them also subtract a limb equal to the partial remainder's with a
// borrow coming in. One value of k = 126 lies a decade above its estimate: the
// 22 digits of its quotient are folded into the rounding. (After an add-back
// at the last digit the remainder lies just below the divisor, so it compares
// above half whether it is restored or not: the digit taken one lower is what
// these rows catch.) No value adds it back at the upper quotient digit:
// `python3 tools/exact_digits.py addbackupper` shows that none can.
TEST(ExactDigitsHardCases, LongDivisionAddsTheDivisorBack) {
  const HeldCase cases[] = {
      {0x410B, 0x93257C3855D2B115u, "545228549476181549403", 81},    // k = 60, 3 limbs, equal-limb borrow
      {0x416F, 0x9C346AE3914807FDu, "733707042175493756241", 111},   // k = 90, 4 limbs
      {0x41B6, 0xB21D476481AB20F6u, "197540926996289068006", 133},   // k = 112, 5 limbs, equal-limb borrow
      {0x41E5, 0xB6346AEE2263888Eu, "28439871742824889275", 147},    // k = 126, 5 limbs, equal-limb borrow
      {0x41E6, 0xB6346AEE2263888Eu, "5687974348564977855", 147},     // k = 126, 5 limbs, equal-limb borrow
      {0x41E7, 0xB6346AEE2263888Eu, "1137594869712995571", 148},     // k = 126, 5 limbs, equal-limb borrow
      {0x421B, 0xA9B10E13A840FE7Cu, "477142484210275887547", 163},   // k = 142, 6 limbs, equal-limb borrow
      {0x421C, 0xA9B10E13A840FE7Cu, "954284968420551775094", 163},   // k = 142, 6 limbs
      {0x4D5A, 0xEF7F8C4ED12ED8D5u, "311635928807358175697", 1030},  // k = 1009, 37 limbs, equal-limb borrow
      {0x4D5B, 0xEF7F8C4ED12ED8D5u, "623271857614716351394", 1030},  // k = 1009, 37 limbs, equal-limb borrow
      {0x60B8, 0xDF2756AE4452B8DEu, "932540568675691189525", 2522},  // k = 2501, 91 limbs, equal-limb borrow
      {0x7F9A, 0xFE891D16073DA9E4u, "933163964514467214871", 4902},  // k = 4881, 178 limbs
  };
  for (const HeldCase& c : cases) {
    for (const bool negative : {false, true}) {
      const DigitString s = ExactDigits(EncodeReal(RealBits{negative, c.biasedExponent, c.significand}));
      EXPECT_EQ(s.negative, negative);
      EXPECT_EQ(HeldText(s), c.digits) << std::hex << c.significand;
      EXPECT_EQ(s.exponent, c.exponent) << std::hex << c.significand;
    }
  }
}

struct PowerCase {
  int p;
  int biasedExponent;
  std::uint64_t significand;
};

// Every power of ten 10^p whose nearest Real lies below it so closely that its
// 21 digits are all 9 and the rest rounds them up: the string is "1" and
// E = p + 1. These are all such powers of the whole range of Real (the data
// file can hold any of them, "1e123" for one); none lies among the subnormals.
// The negative ones go through the multi-word product, the positive ones
// (all above 10^27) through the long division.
TEST(ExactDigitsHardCases, PowersOfTenJustBelowRoundUpThroughTwentyOneNines) {
  const PowerCase cases[] = {
      {-4861, 0x00EB, 0x89E7ACCF8CD9CF61u}, {-4609, 0x0430, 0x967A6B2986E0A3B5u}, {-4451, 0x063D, 0x89006D5DD01F3906u},
      {-4431, 0x067F, 0xB9AC0091AF31561Du}, {-4426, 0x0690, 0x8DA80A2F25F95403u}, {-4011, 0x0BF2, 0xD6BC14148A47BF4Cu},
      {-3641, 0x10BF, 0xE84B3310B355EAD6u}, {-3629, 0x10E7, 0xD3451A5468F7549Au}, {-3538, 0x1216, 0x81A49A662E724445u},
      {-3446, 0x1347, 0xC6E25C6065D7A9C4u}, {-3445, 0x134A, 0xF89AF3787F4D9435u}, {-3428, 0x1383, 0xAC812B239838AD10u},
      {-3427, 0x1386, 0xD7A175EC7E46D854u}, {-3386, 0x140E, 0xF7882B48EA05B5D2u}, {-3361, 0x1461, 0xFFF126B186895037u},
      {-3204, 0x166B, 0xBA6A90C23D0B4460u}, {-3203, 0x166E, 0xE90534F2CC4E1578u}, {-3202, 0x1672, 0x91A34117BFB0CD6Bu},
      {-3153, 0x1714, 0xF91F982C21FE39C7u}, {-3134, 0x1754, 0x870CD1AAD1218E2Cu}, {-3133, 0x1757, 0xA8D006158569F1B7u},
      {-2773, 0x1C03, 0x9CDDCEAC25D20BBDu}, {-2600, 0x1E41, 0xFDB202C3E987D216u}, {-2492, 0x1FA8, 0xD80B804B89F068DEu},
      {-2468, 0x1FF8, 0xB2B54AED38AA97B5u}, {-2294, 0x223A, 0xB4A3183C6A6DFD75u}, {-2119, 0x247F, 0xE43BC88228A803A1u},
      {-1858, 0x27E2, 0xE7F04E1C1D47D6F2u}, {-1824, 0x2853, 0xDF594D503ADDF379u}, {-1493, 0x2C9F, 0xA46ECC4025B68860u},
      {-1492, 0x2CA2, 0xCD8A7F502F242A78u}, {-1491, 0x2CA6, 0x80768F921D769A8Bu}, {-1332, 0x2EB6, 0x9232A1D0F96D0602u},
      {-1224, 0x301C, 0xF9007045A7117362u}, {-986, 0x3333, 0xBF31D56C6310AD18u},  {-985, 0x3336, 0xEEFE4AC77BD4D85Eu},
      {-828, 0x3540, 0xAE125787F823C6D1u},  {-463, 0x39FC, 0xF6D0E4E2B510F4B8u},  {-462, 0x3A00, 0x9A428F0DB12A98F3u},
      {-454, 0x3A1A, 0xE5DD84AB12DADDE4u},  {-406, 0x3ABA, 0x9D47BCCABD7E403Cu},  {-405, 0x3ABD, 0xC499ABFD6CDDD04Bu},
      {-352, 0x3B6D, 0xCD42A11346F34F7Du},  {-205, 0x3D56, 0x806BD9714632DFF6u},  {123, 0x4197, 0xC1A12D2FC3978937u},
      {542, 0x4707, 0xB326806804114241u},   {590, 0x47A6, 0xF528CB42D3CB4C91u},   {893, 0x4B95, 0xB2BFA923BA330E3Fu},
      {944, 0x4C3E, 0xEEE06733CE7A53E5u},   {1908, 0x58C1, 0x970ABA36E06D651Bu},  {1930, 0x590A, 0x9FEBFD7663835B5Cu},
      {1931, 0x590D, 0xC7E6FCD3FC643233u},  {1955, 0x595D, 0xA55AF5252A3B478Bu},  {1976, 0x59A3, 0x8C0FB73D016B8A09u},
      {2733, 0x6375, 0xE376560F3005FE0Du},  {2890, 0x657F, 0xA5AC463378EC1360u},  {2891, 0x6582, 0xCF1757C057271838u},
      {2892, 0x6586, 0x816E96D836786F23u},  {3322, 0x6B1A, 0xAE439929C1D08318u},  {3323, 0x6B1D, 0xD9D47F743244A3DEu},
      {3512, 0x6D91, 0xC38F6BA78DC9E09Cu},  {3513, 0x6D94, 0xF4734691713C58C3u},  {3538, 0x6DE7, 0xFCC17457BA4B4DF3u},
      {3837, 0x71C9, 0x96F7D67A5BEDE2BEu},  {4431, 0x797E, 0xB07BBE39C914237Fu},  {4675, 0x7CA9, 0x813BF197794BFD59u},
  };
  for (const PowerCase& c : cases) {
    const Real x = EncodeReal(RealBits{false, c.biasedExponent, c.significand});
    const DigitString s = ExactDigits(x);
    EXPECT_EQ(HeldText(s), "1") << c.p;
    EXPECT_EQ(s.exponent, c.p + 1) << c.p;
    if (c.p > 0) {
      // "1", p zeros and 3 decimals: fixed up to 255 characters, so up to
      // 10^250 (10^249 with a sign); beyond that the scientific form.
      const std::string exponent = "E+" + std::to_string(c.p);
      const std::string zeros(static_cast<std::size_t>(c.p), '0');
      EXPECT_EQ(Text(FormatFixed(x, 0, 3)), c.p <= 250 ? "1" + zeros + ".000" : "1.0" + exponent) << c.p;
      EXPECT_EQ(Text(FormatFixed(-x, 0, 3)), c.p <= 249 ? "-1" + zeros + ".000" : "-1.0" + exponent) << c.p;
    } else {
      // With -p decimals the last one is the 1: "0." and -p digits fit up to
      // p = -253. With 3 decimals nothing is left.
      const int d = -c.p;
      const std::string fixed = "0." + std::string(static_cast<std::size_t>(d - 1), '0') + "1";
      EXPECT_EQ(Text(FormatFixed(x, 0, d)), d <= 253 ? fixed : "1.0E" + std::to_string(c.p)) << c.p;
      EXPECT_EQ(Text(FormatFixed(-x, 9, 3)), "   -0.000") << c.p;
    }
  }
}

// The Real just below each power of ten 10^E of the short paths' range (E from
// -6 to 21). A carry to 10^21 there would need a Real within 5 x 10^(E-22)
// below 10^E; the closest comes to 51 such units (below 10^-5), so on these
// paths the carry never happens and the 21 digits stay. Checked on both digit
// paths and on the held integer of the fixed form's short path.
TEST(ExactDigitsHardCases, NoRealOfTheShortPathsRoundsUpToAPowerOfTen) {
  const HeldCase cases[] = {
      {0x3FEB, 0x8637BD05AF6C69B5u, "999999999999999999933", -6},  // 671.5 x 10^(E-22) below 10^-6
      {0x3FEE, 0xA7C5AC471B478423u, "999999999999999999995", -5},  // 51.1 x 10^(E-22) below 10^-5
      {0x3FF1, 0xD1B71758E219652Bu, "999999999999999999945", -4},  // 547.4 x 10^(E-22) below 10^-4
      {0x3FF5, 0x83126E978D4FDF3Bu, "999999999999999999958", -3},  // 415.0 x 10^(E-22) below 10^-3
      {0x3FF8, 0xA3D70A3D70A3D70Au, "99999999999999999998", -2},   // 203.3 x 10^(E-22) below 10^-2
      {0x3FFB, 0xCCCCCCCCCCCCCCCCu, "999999999999999999946", -1},  // 542.1 x 10^(E-22) below 10^-1
      {0x3FFE, 0xFFFFFFFFFFFFFFFFu, "999999999999999999946", 0},   // 542.1 x 10^(E-22) below 10^0
      {0x4002, 0x9FFFFFFFFFFFFFFFu, "999999999999999999913", 1},   // 867.4 x 10^(E-22) below 10^1
      {0x4005, 0xC7FFFFFFFFFFFFFFu, "999999999999999999931", 2},   // 693.9 x 10^(E-22) below 10^2
      {0x4008, 0xF9FFFFFFFFFFFFFFu, "999999999999999999944", 3},   // 555.1 x 10^(E-22) below 10^3
      {0x400C, 0x9C3FFFFFFFFFFFFFu, "999999999999999999911", 4},   // 888.2 x 10^(E-22) below 10^4
      {0x400F, 0xC34FFFFFFFFFFFFFu, "999999999999999999929", 5},   // 710.5 x 10^(E-22) below 10^5
      {0x4012, 0xF423FFFFFFFFFFFFu, "999999999999999999943", 6},   // 568.4 x 10^(E-22) below 10^6
      {0x4016, 0x98967FFFFFFFFFFFu, "999999999999999999909", 7},   // 909.5 x 10^(E-22) below 10^7
      {0x4019, 0xBEBC1FFFFFFFFFFFu, "999999999999999999927", 8},   // 727.6 x 10^(E-22) below 10^8
      {0x401C, 0xEE6B27FFFFFFFFFFu, "999999999999999999942", 9},   // 582.1 x 10^(E-22) below 10^9
      {0x4020, 0x9502F8FFFFFFFFFFu, "999999999999999999907", 10},  // 931.3 x 10^(E-22) below 10^10
      {0x4023, 0xBA43B73FFFFFFFFFu, "999999999999999999925", 11},  // 745.1 x 10^(E-22) below 10^11
      {0x4026, 0xE8D4A50FFFFFFFFFu, "99999999999999999994", 12},   // 596.0 x 10^(E-22) below 10^12
      {0x402A, 0x9184E729FFFFFFFFu, "999999999999999999905", 13},  // 953.7 x 10^(E-22) below 10^13
      {0x402D, 0xB5E620F47FFFFFFFu, "999999999999999999924", 14},  // 762.9 x 10^(E-22) below 10^14
      {0x4030, 0xE35FA9319FFFFFFFu, "999999999999999999939", 15},  // 610.4 x 10^(E-22) below 10^15
      {0x4034, 0x8E1BC9BF03FFFFFFu, "999999999999999999902", 16},  // 976.6 x 10^(E-22) below 10^16
      {0x4037, 0xB1A2BC2EC4FFFFFFu, "999999999999999999922", 17},  // 781.2 x 10^(E-22) below 10^17
      {0x403A, 0xDE0B6B3A763FFFFFu, "999999999999999999938", 18},  // 625.0 x 10^(E-22) below 10^18
      {0x403E, 0x8AC7230489E7FFFFu, "9999999999999999999", 19},    // 1000.0 x 10^(E-22) below 10^19
      {0x4041, 0xAD78EBC5AC61FFFFu, "99999999999999999992", 20},   // 800.0 x 10^(E-22) below 10^20
      {0x4044, 0xD8D726B7177A7FFFu, "999999999999999999936", 21},  // 640.0 x 10^(E-22) below 10^21
  };
  for (const HeldCase& c : cases) {
    const RealBits bits{false, c.biasedExponent, c.significand};
    const Real x = EncodeReal(bits);
    for (const DigitString& s : {ExactDigits(x), ExactDigitsMultiWord(x)}) {
      EXPECT_EQ(HeldText(s), c.digits) << c.exponent;
      EXPECT_EQ(s.exponent, c.exponent) << c.exponent;
    }
    // The fixed form's short path takes the values below 2^63 (above, its
    // product has no bits left for a remainder and it declines).
    HeldInteger held;
    if (!ShortHeldInteger(bits, held)) {
      EXPECT_GE(c.exponent, 19);
      continue;
    }
    std::string all = c.digits;
    all.resize(MaxHeldDigits, '0');
    unsigned __int128 n = 0;
    for (const char digit : all) n = n * 10 + static_cast<unsigned>(digit - '0');
    EXPECT_TRUE(held.n == n) << c.exponent;
    EXPECT_EQ(held.exponent, c.exponent);
  }
  // Below 10^-5: "999999999999999999995", E = -5. Held to 14 decimals the
  // dropped 9 carries through the nine kept 9s (the fixed form's short path); to
  // 25 the dropped 5 carries through twenty; with 26 every held digit shows.
  const Real x = EncodeReal(RealBits{false, 0x3FEE, 0xA7C5AC471B478423u});
  EXPECT_EQ(Text(FormatFixed(x, 0, 14)), "0.00001000000000");
  EXPECT_EQ(Text(FormatFixed(x, 0, 25)), "0.0000100000000000000000000");
  EXPECT_EQ(Text(FormatFixed(x, 0, 26)), "0.00000999999999999999999995");
  EXPECT_EQ(Text(FormatFixed(-x, 0, 5)), "-0.00001");
}

}  // namespace
