#pragma once
// Data files used by several end-to-end tests.

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace e2e {

// Three nodes, hinge at 1, roller at 3, a vertical load of -10 at the top
// node; the report of the option ALL is the reference report.
inline std::string CapriataData(std::string_view option) {
  std::string data =
      "Capriata di prova\r\n"
      "3\r\n"
      "1   0.0   0.0   0.0    0.0\r\n"
      "2   2.0   2.0   0.0  -10.0\r\n"
      "3   4.0   0.0   0.0    0.0\r\n"
      "1   3\r\n";
  data += option;
  data += "\r\n";
  return data;
}

// Five nodes in 3-4-5 panels, hinge at 1, roller at 5; node 2 carries (3, -12)
// and node 4 (0, -12). Bar forces -13.75, 11.25, -1.25, -10.5, 1.25, 9.75, -16.25.
inline std::string Truss5Data(std::string_view option) {
  std::string data =
      "Travatura a cinque nodi\n"
      "5\n"
      "1  0.0  0.0  0.0    0.0\n"
      "2  1.5  2.0  3.0  -12.0\n"
      "3  3.0  0.0  0.0    0.0\n"
      "4  4.5  2.0  0.0  -12.0\n"
      "5  6.0  0.0  0.0    0.0\n"
      "1 5\n";
  data += option;
  data += "\n";
  return data;
}

// A regular strip of n nodes in 3-4-5 panels: odd nodes on the bottom chord
// (y = 0), even nodes on the top chord (y = 4), 3 apart along X, so every bar
// has the cosine and sine 0.6, 0.8 or 1, 0. Hinge at node 1, roller at node n.
// The loads are thousandths given by load(i) as (numerator of PX, of PY).
template <typename Load>
std::string StripData(int n, std::string_view option, Load load) {
  std::string data = "Striscia regolare\r\n" + std::to_string(n) + "\r\n";
  char line[160];
  for (int i = 1; i <= n; ++i) {
    auto [px, py] = load(i);
    // X = 3 (i - 1), Y = 4 for even nodes, loads in thousandths.
    auto thousandths = [](long long v, char* out, std::size_t size) {
      std::snprintf(out, size, "%s%lld.%03lld", v < 0 ? "-" : "", (v < 0 ? -v : v) / 1000, (v < 0 ? -v : v) % 1000);
    };
    char sx[32], sy[32];
    thousandths(px, sx, sizeof sx);
    thousandths(py, sy, sizeof sy);
    std::snprintf(line, sizeof line, "%d %d.000 %s %s %s\r\n", i, 3 * (i - 1), i % 2 == 0 ? "4.000" : "0.000", sx, sy);
    data += line;
  }
  data += "1 " + std::to_string(n) + "\r\n" + std::string(option) + "\r\n";
  return data;
}

// The load pattern of the capacity runs, in thousandths: top-chord nodes carry
// a varying downward load and a small horizontal one, bottom-chord nodes a
// smaller downward load, the roller node none.
inline std::pair<long long, long long> CapacityLoad(int i, int n) {
  if (i % 2 == 0) return {(i * 104729LL) % 2001 - 1000, -(2000 + (i * 7919LL) % 10000)};
  if (i == 1) return {0, -1500};
  if (i == n) return {0, 0};
  return {0, -((i * 31LL) % 3000)};
}

}  // namespace e2e
