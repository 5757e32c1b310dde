// The data file reader: Real token conversion against the C library's
// strtold, and a whole 9999-node data file read from memory.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "model/model.h"
#include "model/reader.h"
#include "numbers/convert.h"
#include "numbers/convert_fast.h"
#include "numbers/convert_testing.h"
#include "numbers/plain_decimal.h"
#include "testsupport/strip_file.h"

namespace {

// Tokens as they stand in real data files: coordinates and loads.
constexpr std::string_view RealisticTokens[] = {"-13.750", "1234.567", "0.0015", "2", "1E1"};
constexpr std::string_view RealisticTexts[] = {"-13.750\0", "1234.567\0", "0.0015\0", "2\0", "1E1\0"};

void BM_ConvertRealToken(benchmark::State& state) {
  Real value = 0;
  for (auto _ : state) {
    for (std::string_view token : RealisticTokens) {
      ConvertRealToken(token, &value);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_ConvertRealToken);

// The same tokens as the reader meets them in a data file (a separator after
// each, room for the 8-byte loads), converted where they stand; the token
// "1E1" is not a plain decimal and is left out.
void BM_ConvertPlainDecimalAt(benchmark::State& state) {
  const std::string text = "-13.750 1234.567 0.0015 2 " + std::string(PlainDecimalMargin, ' ');
  Real value = 0;
  for (auto _ : state) {
    const char* p = text.data();
    for (int i = 0; i < 4; ++i) {
      const char* end = nullptr;
      ConvertPlainDecimalAt(p, &value, &end);
      benchmark::DoNotOptimize(value);
      p = end + 1;
    }
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_ConvertPlainDecimalAt);

void BM_Strtold(benchmark::State& state) {
  Real value = 0;
  for (auto _ : state) {
    for (std::string_view text : RealisticTexts) {
      value = std::strtold(text.data(), nullptr);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_Strtold);

void BM_ConvertRealTokenReference(benchmark::State& state) {
  Real value = 0;
  for (auto _ : state) {
    for (std::string_view token : RealisticTokens) {
      ConvertRealTokenReference(token, &value);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_ConvertRealTokenReference);

// Tokens beyond the exact powers of ten (the 128-bit path), and the same
// through strtold.
constexpr std::string_view WideTokens[] = {"6.02214076e23", "1.602176634e-19", "1e-30", "3.4028235e38",
                                           "2.2250738585072014e-308"};
constexpr std::string_view WideTexts[] = {"6.02214076e23\0", "1.602176634e-19\0", "1e-30\0", "3.4028235e38\0",
                                          "2.2250738585072014e-308\0"};

void BM_ConvertRealTokenWide(benchmark::State& state) {
  Real value = 0;
  for (auto _ : state) {
    for (std::string_view token : WideTokens) {
      ConvertRealToken(token, &value);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_ConvertRealTokenWide);

void BM_StrtoldWide(benchmark::State& state) {
  Real value = 0;
  for (auto _ : state) {
    for (std::string_view text : WideTexts) {
      value = std::strtold(text.data(), nullptr);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_StrtoldWide);

std::string NineThousandNodeFile() {
  std::string text = "Capriata di prova con 9999 nodi\r\n9999\r\n";
  for (int i = 1; i <= 9999; ++i) {
    const int bay = (i - 1) / 2;
    text += std::to_string(i) + "   " + std::to_string(bay * 2) + (i % 2 == 0 ? ".000" : ".500") + "   " +
            (i % 2 == 0 ? "0.000" : "1.500") + "   0.000   " + (i % 3 == 0 ? "-13.750" : "-10.000") + "\r\n";
  }
  text += "1   9999\r\nALL\r\n";
  return text;
}

// The whole data file `text` read from memory, over and over.
void ReadWholeFile(benchmark::State& state, const std::string& text, const char* name) {
  for (auto _ : state) {
    OpenInputDataMemory(text, name);
    ReadDataHeader();
    ReadNodeRecords();
    ReadSupportsAndOption();
    CloseInputDataFile();
    benchmark::DoNotOptimize(NodeTable.PY[9999]);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_ReadNineThousandNodes(benchmark::State& state) { ReadWholeFile(state, NineThousandNodeFile(), "grande.txt"); }
BENCHMARK(BM_ReadNineThousandNodes)->Unit(benchmark::kMillisecond);

void BM_ReadStrip(benchmark::State& state) { ReadWholeFile(state, StripDataFile(9999), "strip.dat"); }
BENCHMARK(BM_ReadStrip)->Unit(benchmark::kMicrosecond);

}  // namespace
