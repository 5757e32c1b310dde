// Accuracy of the printed results against the exact solution of the same
// decimal data, computed here with exact rational arithmetic.

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/trusses.h"
#include "testsupport/exact.h"

namespace e2e {
namespace {

using exact::Rational;

Rational R(std::int64_t numerator, std::int64_t denominator = 1) { return exact::MakeRational(numerator, denominator); }

struct Deviation {
  long double largest = 0;
  std::size_t where = 0;  // 1-based position among the compared values
};

// Every printed value lies within a thousandth of its exact one.
void CompareWithin(const std::vector<std::string>& printed, const std::vector<Rational>& exactValues, const char* what,
                   Deviation* deviation) {
  ASSERT_EQ(printed.size(), exactValues.size()) << what;
  const Rational tolerance = R(1, 1000);
  int reported = 0;
  for (std::size_t k = 0; k < printed.size(); ++k) {
    Rational shown;
    ASSERT_TRUE(exact::ParseDecimal(printed[k], &shown)) << what << " " << (k + 1) << ": \"" << printed[k] << "\"";
    Rational off = exact::Abs(shown - exactValues[k]);
    if (exact::Compare(off, tolerance) > 0 && reported++ < 10)
      ADD_FAILURE() << what << " " << (k + 1) << ": printed " << printed[k] << ", exact "
                    << static_cast<double>(exact::Approximate(exactValues[k])) << " (" << exact::Text(exactValues[k])
                    << ")";
    long double size = exact::Approximate(off);
    if (size > deviation->largest) *deviation = {size, k + 1};
  }
}

// The value fields of the report: the three reactions and the bar forces.
void ReportValues(const std::string& report, std::vector<std::string>* reactions, std::vector<std::string>* forces) {
  bool inBars = false;
  std::size_t start = 0;
  while (start < report.size()) {
    std::size_t end = report.find("\r\n", start);
    if (end == std::string::npos) end = report.size();
    std::string line = report.substr(start, end - start);
    start = end + 2;
    auto field = [](const std::string& text) {
      std::string value = text.substr(text.rfind(';') + 1);
      return value.substr(value.find_first_not_of(' '));
    };
    if (line.rfind("Appoggio;Fy =;", 0) == 0 || line.rfind("Cerniera;Fx =;", 0) == 0 || line.rfind(";Fy =;", 0) == 0)
      reactions->push_back(field(line));
    if (line == "ASTA Nodo-Nodo;SFORZO NELL'ASTA") {
      inBars = true;
    } else if (inBars && line.empty()) {
      inBars = false;
    } else if (inBars) {
      forces->push_back(field(line));
    }
  }
}

std::string ShownResidual(const std::string& out) {
  const std::string label = " Somma forze nei nodi = ";
  std::size_t at = out.find(label);
  if (at == std::string::npos) return "(none)";
  return out.substr(at + label.size(), out.find("\r\n", at) - at - label.size());
}

// Runs the data, solves the same decimal data exactly and compares every
// printed reaction and bar force.
void CheckAgainstExact(const std::string& name, const std::string& data, const std::vector<exact::ExactNode>& nodes,
                       int hinge, int roller) {
  TempDir dir;
  WriteFile(dir / name, data);
  RunResult run = RunPiped(dir.path, name + "\n", {.timeoutMs = 240000});
  ASSERT_TRUE(ExitedWith(run, 0));
  EXPECT_NE(run.out.find(" >>> OK - VERIFICATO L'EQUILIBRIO NODALE."), std::string::npos);

  exact::ExactSolution s = exact::SolveExactly(nodes, hinge, roller);
  ASSERT_FALSE(s.inexact) << "a bar length of the test data is not rational";
  ASSERT_TRUE(s.allResidualsZero);

  std::vector<std::string> reactions, forces;
  ReportValues(ReadFile(dir / "Relazione.csv"), &reactions, &forces);
  Deviation reactionDeviation, forceDeviation;
  CompareWithin(reactions, {s.rollerFy, s.hingeFx, s.hingeFy}, "reaction", &reactionDeviation);
  CompareWithin(forces, s.barForces, "bar", &forceDeviation);

  char summary[256];
  std::snprintf(summary, sizeof summary,
                "%s: %zu bars, largest deviation %.6Lf (bar %zu), reactions %.6Lf, residual shown %s", name.c_str(),
                forces.size(), forceDeviation.largest, forceDeviation.where, reactionDeviation.largest,
                ShownResidual(run.out).c_str());
  std::cout << "[ accuracy ] " << summary << std::endl;
  ::testing::Test::RecordProperty("accuracy", summary);
}

// A regular strip at the capacity, 3-4-5 panels (every cosine and sine is 0.6,
// 0.8, 1 or 0) and loads in thousandths: every printed force is within a
// thousandth of the exact force of the same decimal data.
TEST(Accuracy, EveryForceOfACapacityStripIsWithinAThousandthOfTheExactOne) {
  constexpr int n = 9999;
  std::vector<exact::ExactNode> nodes;
  for (int i = 1; i <= n; ++i) {
    auto [px, py] = CapacityLoad(i, n);
    nodes.push_back({R(std::int64_t{3} * (i - 1)), R(i % 2 == 0 ? 4 : 0), R(px, 1000), R(py, 1000)});
  }
  CheckAgainstExact("striscia.dat", StripData(n, "RES", [](int i) { return CapacityLoad(i, n); }), nodes, 1, n);
}

// The footbridge example, checked the same way.
TEST(Accuracy, TheFootbridgeExampleIsWithinAThousandthOfTheExactSolution) {
  const std::string data = ReadFile(ExamplesDir() / "passerella_31_nodi.dat");
  std::vector<exact::ExactNode> nodes;
  std::size_t start = data.find("\r\n", data.find("\r\n") + 2) + 2;  // after the title and count lines
  for (int i = 1; i <= 31; ++i) {
    std::size_t end = data.find("\r\n", start);
    char number[8], x[32], y[32], px[32], py[32];
    ASSERT_EQ(std::sscanf(data.substr(start, end - start).c_str(), "%7s %31s %31s %31s %31s", number, x, y, px, py), 5);
    exact::ExactNode node;
    ASSERT_TRUE(exact::ParseDecimal(x, &node.x) && exact::ParseDecimal(y, &node.y) &&
                exact::ParseDecimal(px, &node.px) && exact::ParseDecimal(py, &node.py));
    nodes.push_back(node);
    start = end + 2;
  }
  CheckAgainstExact("passerella_31_nodi.dat", data, nodes, 1, 31);
}

}  // namespace
}  // namespace e2e
