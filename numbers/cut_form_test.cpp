// The cut form against the reference at the edges of what it decides.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numbers/format.h"
#include "numbers/format_testing.h"

namespace {

// Up to 3 decimals, a value below 2^49 is rounded from its exact product by
// 10^d unless the fraction of that product lies near a half (from 0.4975 up
// to 0.5005): there the held digits decide. Around both ends of that band,
// and around the ends of the range the product covers, the text is the one
// built on the library's digits.
TEST(FormatFixedTest, TheCutFormAgreesAtTheEdgesOfWhatItDecides) {
  std::vector<Real> values;
  auto around = [&values](Real centre) {
    Real x = centre;
    for (int step = 0; step < 4; ++step) x = std::nextafter(x, -HUGE_VALL);
    for (int step = 0; step < 9; ++step, x = std::nextafter(x, HUGE_VALL)) {
      values.push_back(x);
      values.push_back(-x);
    }
  };
  for (const Real whole : {0.0L, 1.0L, 7.0L, 999.0L, 123456.0L, 0x1p40L, 0x1p48L, 0x1p52L, 1e16L, 1e17L}) {
    for (int d = 0; d <= 3; ++d) {
      const Real scale = std::pow(10.0L, static_cast<Real>(d));
      for (const Real fraction :
           {0.0L, 0.4974L, 0.4975L, 0.4976L, 0.498L, 0.4999L, 0.5L, 0.5004L, 0.5005L, 0.5006L, 0.9995L, 0.9999L}) {
        around((whole + fraction) / scale);
      }
    }
  }
  // 2^49 (the first magnitude left to the other paths), and the magnitudes
  // where the product's fraction starts and stops being computed.
  for (const Real edge : {0x1p49L, 0x1p-12L, 0x1p-13L, 0x1p-14L, 0.0005L, 0.005L, 0.05L, 0.5L}) around(edge);
  for (const Real x : values) {
    for (int d = 0; d <= 4; ++d) {
      ASSERT_EQ(FormatFixed(x, 9, d).View(), FormatFixedReference(x, 9, d).View())
          << static_cast<double>(x) << " d=" << d;
    }
  }
}

}  // namespace
