#include "model/model.h"

#include <cstdio>
#include <cstring>

#include "base/shutdown.h"
#include "model/memory.h"

NodeColumns NodeTable;
std::int32_t NodeCount;
std::int32_t HingeNode;
std::int32_t RollerNode;
BoundedText<34> ProjectTitle;
BoundedText<3> ReportOption;
BoundedText<50> InputFileName;
Table<Real, MaxBars> BarForceTable;
std::int32_t BarCount;

void TableIndexFault(int position, int last) {
  char detail[96];
  int length = std::snprintf(detail, sizeof detail, "indice %d fuori dai limiti della tabella (1..%d)", position, last);
  RunTimeFault(FaultRangeCheck, std::string_view(detail, static_cast<std::size_t>(length)));
}

namespace {

// Positions first to last of a table (clamped to it), about to be filled.
template <typename T, int Last>
void PrepareTable(Table<T, Last>& table, int first, int last) {
  if (first < 1) first = 1;
  if (last > Last) last = Last;
  if (first > last) return;
  PlatformPrepareForWriting(table.items + (first - 1), static_cast<std::size_t>(last - first + 1) * sizeof(T));
}

}  // namespace

void PrepareNodeColumns(int first, int last) {
  PrepareTable(NodeTable.NodeNumber, first, last);
  PrepareTable(NodeTable.X, first, last);
  PrepareTable(NodeTable.Y, first, last);
  PrepareTable(NodeTable.PX, first, last);
  PrepareTable(NodeTable.PY, first, last);
}

void PrepareBarForces(int count) { PrepareTable(BarForceTable, 1, count); }

void ResetModel() {
  // The tables are plain arrays of integers and reals, for which all-zero bytes
  // are 0 and 0.0; clearing them in place keeps a large temporary off the stack.
  std::memset(static_cast<void*>(&NodeTable), 0, sizeof NodeTable);
  std::memset(static_cast<void*>(&BarForceTable), 0, sizeof BarForceTable);
  NodeCount = 0;
  HingeNode = 0;
  RollerNode = 0;
  ProjectTitle.Clear();
  ReportOption.Clear();
  InputFileName.Clear();
  BarCount = 0;
}
