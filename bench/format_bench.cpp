// The fixed-point form against the C library's 21-digit conversion, on values
// like those the report writes: coordinates, loads and forces rounded to
// thousandths, |x| from 1e-3 to 1e7.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "model/model.h"
#include "numbers/digits.h"
#include "numbers/digits_testing.h"
#include "numbers/format.h"
#include "numbers/format_testing.h"
#include "solver/reactions.h"
#include "solver/sweep.h"
#include "testsupport/truss_fixture.h"

namespace {

// Nearest Reals to decimals with 3 decimals, log-uniform in magnitude, mixed signs.
std::vector<Real> RealisticValues() {
  std::mt19937_64 random(20240601);
  std::uniform_real_distribution<double> magnitude(-3.0, 7.0);
  std::vector<Real> values;
  for (int i = 0; i < 4096; ++i) {
    const long long thousandths = std::llround(std::pow(10.0, magnitude(random)) * 1000.0);
    const Real x = static_cast<Real>(thousandths) / 1000;
    values.push_back((random() & 1) != 0 ? -x : x);
  }
  values[0] = -13.75L;
  values[1] = 1234.567L;
  return values;
}

const std::vector<Real>& Values() {
  static const std::vector<Real> values = RealisticValues();
  return values;
}

template <typename Body>
void Loop(benchmark::State& state, Body body) {
  const std::vector<Real>& values = Values();
  std::size_t i = 0;
  for (auto _ : state) {
    body(values[i]);
    i = (i + 1) & (values.size() - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FormatFixed_w9(benchmark::State& state) {
  Loop(state, [](Real x) { benchmark::DoNotOptimize(FormatFixed(x, 9, 3)); });
}
BENCHMARK(BM_FormatFixed_w9);

void BM_FormatFixed_w18(benchmark::State& state) {
  Loop(state, [](Real x) { benchmark::DoNotOptimize(FormatFixed(x, 18, 3)); });
}
BENCHMARK(BM_FormatFixed_w18);

void BM_FormatFixedReference_w9(benchmark::State& state) {
  Loop(state, [](Real x) { benchmark::DoNotOptimize(FormatFixedReference(x, 9, 3)); });
}
BENCHMARK(BM_FormatFixedReference_w9);

void BM_Snprintf20Le(benchmark::State& state) {
  Loop(state, [](Real x) {
    char text[64];
    benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%.20Le", x));
    benchmark::DoNotOptimize(text);
  });
}
BENCHMARK(BM_Snprintf20Le);

void BM_ReferenceDigits(benchmark::State& state) {
  Loop(state, [](Real x) { benchmark::DoNotOptimize(ReferenceDigits(x)); });
}
BENCHMARK(BM_ReferenceDigits);

}  // namespace

namespace {

void BM_ExactDigits(benchmark::State& state) {
  Loop(state, [](Real x) { benchmark::DoNotOptimize(ExactDigits(x)); });
}
BENCHMARK(BM_ExactDigits);

void BM_FormatDigitString_w9(benchmark::State& state) {
  std::vector<DigitString> strings;
  for (Real x : Values()) strings.push_back(ExactDigits(x));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatDigitString(strings[i], 9, 3));
    i = (i + 1) & (strings.size() - 1);
  }
}
BENCHMARK(BM_FormatDigitString_w9);

}  // namespace

namespace {

// One value over and over: the branches are all predicted.
void BM_FormatFixed_w9_OneValue(benchmark::State& state) {
  Real x = 1234.567L;
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(FormatFixed(x, 9, 3));
  }
}
BENCHMARK(BM_FormatFixed_w9_OneValue);

}  // namespace

namespace {

// Values outside the short path: huge, tiny, and 3 decimals of values above
// 1e11 (the multi-word digit string and the digit-string layout).
void BM_FormatFixed_OutsideShortPath(benchmark::State& state) {
  const Real values[4] = {1.2345e300L, -6.75e-300L, 123456789012345.678L, 4.9e-4000L};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatFixed(values[i], 18, 3));
    i = (i + 1) & 3;
  }
}
BENCHMARK(BM_FormatFixed_OutsideShortPath);

}  // namespace

namespace {

// The report's way of writing numbers: one after another into a buffer, each
// straight at the end of the one before.
template <typename Write>
void WriteInTurn(benchmark::State& state, Write write) {
  static char buffer[64 * 1024];
  char* p = buffer;
  std::size_t i = 0;
  for (auto _ : state) {
    p += write(i, p);
    if (p > buffer + sizeof buffer - 1024) p = buffer;
    i = i + 1;
  }
  benchmark::DoNotOptimize(buffer);
  state.SetItemsProcessed(state.iterations());
}

void BM_WriteFixedText_w9(benchmark::State& state) {
  const std::vector<Real>& values = Values();
  WriteInTurn(state, [&values](std::size_t i, char* p) { return WriteFixedText(values[i & 4095], 9, 3, p); });
}
BENCHMARK(BM_WriteFixedText_w9);

void BM_WriteFixedText_w18(benchmark::State& state) {
  const std::vector<Real>& values = Values();
  WriteInTurn(state, [&values](std::size_t i, char* p) { return WriteFixedText(values[i & 4095], 18, 3, p); });
}
BENCHMARK(BM_WriteFixedText_w18);

// Node numbers 1 to 9999 in the node table's width.
void BM_WriteIntegerText_w4(benchmark::State& state) {
  WriteInTurn(state, [](std::size_t i, char* p) { return WriteIntegerText(static_cast<int>(i % 9999) + 1, 4, p); });
}
BENCHMARK(BM_WriteIntegerText_w4);

}  // namespace

namespace {

// The report's own values in the report's order: the node table of the
// strip of bench/make_strip.sh (coordinates and loads as read), and the bar
// forces of a solved full-capacity strip rounded to thousandths.
std::vector<Real> StripNodeValues() {
  std::vector<Real> values;
  for (int i = 1; i <= 9999; ++i) {
    values.push_back(static_cast<Real>(3 * (i - 1)) / 2);
    values.push_back(i % 2 == 0 ? 2 : 0);
    values.push_back(static_cast<Real>((i * 37) % 11 - 5) / 8);
    values.push_back(-static_cast<Real>((i * 7919) % 9000 + 1000) / 1000);
  }
  return values;
}

std::vector<Real> RoundedBarForces() {
  SetExtendedPrecision();
  LoadStrip(MaxNodes);
  ComputeReactions();
  ApplyReactions();
  JointSweep();
  std::vector<Real> values;
  for (int b = 1; b <= BarCount; ++b) values.push_back(RoundToThousandth(BarForceTable[b]));
  return values;
}

template <typename Write>
void WriteEach(benchmark::State& state, const std::vector<Real>& values, Write write) {
  static char buffer[64 * 1024];
  char* p = buffer;
  std::size_t i = 0;
  for (auto _ : state) {
    p += write(values[i], p);
    if (p > buffer + sizeof buffer - 1024) p = buffer;
    i = i + 1 == values.size() ? 0 : i + 1;
  }
  benchmark::DoNotOptimize(buffer);
  state.SetItemsProcessed(state.iterations());
}

void BM_WriteFixedText_NodeTable_w9(benchmark::State& state) {
  static const std::vector<Real> values = StripNodeValues();
  WriteEach(state, values, [](const Real& x, char* p) { return WriteFixedText(x, 9, 3, p); });
}
BENCHMARK(BM_WriteFixedText_NodeTable_w9);

void BM_WriteFixedText_BarForces_w18(benchmark::State& state) {
  static const std::vector<Real> values = RoundedBarForces();
  WriteEach(state, values, [](const Real& x, char* p) { return WriteFixedText(x, 18, 3, p); });
}
BENCHMARK(BM_WriteFixedText_BarForces_w18);

}  // namespace
