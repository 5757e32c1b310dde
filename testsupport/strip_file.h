#pragma once
// The data file of bench/make_strip.sh, for the benchmarks that read it from
// memory and the tests that run it: a regular strip of n nodes in panels of
// 1.5 x 2 (every bar a side of a 3-4-5 triangle), single blanks, 3 decimals,
// loads of either sign in no order a branch could learn, hinge at node 1,
// roller at node n, option ALL, CR LF line ends.

#include <cstdio>
#include <string>

inline std::string StripDataFile(int n) {
  std::string text = "Striscia regolare di " + std::to_string(n) + " nodi\r\n" + std::to_string(n) + "\r\n";
  char line[128];
  for (int i = 1; i <= n; ++i) {
    const double x = (i - 1) * 1.5;
    const double y = i % 2 == 0 ? 2 : 0;
    const double px = ((i * 37) % 11 - 5) * 0.125;
    const double py = -(((i * 7919) % 9000) + 1000) / 1000.0;
    std::snprintf(line, sizeof line, "%d %.3f %.3f %.3f %.3f\r\n", i, x, y, px, py);
    text += line;
  }
  return text + "1 " + std::to_string(n) + "\r\nALL\r\n";
}
