#pragma once
// The truss model: module-level tables and scalars, zeroed at start, fixed
// capacity. A node is identified by its position, 1 to NodeCount.

#include <cstdint>

#include "base/bounded_text.h"
#include "base/real.h"

inline constexpr int MaxNodes = 9999;
inline constexpr int MaxBars = 2 * MaxNodes - 3;

// Report a table index outside its bounds as a run-time fault.
[[noreturn]] void TableIndexFault(int position, int last);

// A table indexed from 1 to Last, every index checked.
template <typename T, int Last>
struct Table {
  T items[Last];
  T& operator[](int position) {
    if (position < 1 || position > Last) TableIndexFault(position, Last);
    return items[position - 1];
  }
  const T& operator[](int position) const {
    if (position < 1 || position > Last) TableIndexFault(position, Last);
    return items[position - 1];
  }
};

struct NodeColumns {
  Table<std::int32_t, MaxNodes> NodeNumber;
  Table<Real, MaxNodes> X;
  Table<Real, MaxNodes> Y;
  Table<Real, MaxNodes> PX;
  Table<Real, MaxNodes> PY;
};

extern NodeColumns NodeTable;
extern std::int32_t NodeCount;
extern std::int32_t HingeNode;
extern std::int32_t RollerNode;
extern BoundedText<34> ProjectTitle;
extern BoundedText<3> ReportOption;
extern BoundedText<50> InputFileName;
extern Table<Real, MaxBars> BarForceTable;
extern std::int32_t BarCount;

// Positions of every column of NodeTable (first to last), and of
// BarForceTable (1 to count), about to be filled: their pages are brought in
// at once (see memory.h), before the reader and the sweep write them one by
// one. Only those positions' pages, clamped to the table (an empty range
// prepares nothing); the values stay as they are.
void PrepareNodeColumns(int first, int last);
void PrepareBarForces(int count);

// Back to the zeroed start state (for tests, fuzzing and benchmarks; a run
// never needs it).
void ResetModel();
