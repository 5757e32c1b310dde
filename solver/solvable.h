#pragma once
// Data that cannot be solved are refused before anything is divided by zero.
//
// The refusal is tested with the very operations the solver uses, in the
// order the solver would meet the fault, and names nodes by their position
// (the running index of the report's node table). The refusal's two lines,
// in light magenta, are written by DescribeFault in solvable.cpp; the request
// to correct the file that follows is AskToCorrectTheData's (model/check.h),
// and the run sequence then shows the closing prompt and waits for a key.
//
// A bar whose length overflows is not refused here: the node's determinant
// is then meaningless, and the overflow itself ends the run as an arithmetic
// fault of the solver stage (solver/arithmetic_flags.h).

#include <string_view>

enum class UnsolvableFault {
  None,
  NotFinite,      // the value `column` of `node` is Inf or NaN
  SupportsSameX,  // hinge `node` and roller `other` stand at the same X
  ZeroLengthBar,  // the bar from `node` to `other` has zero length: the two nodes coincide
  TooShortBar,    // the nodes `node` and `other` differ, but the bar's squared length underflows to zero
  AlignedBars,    // the two bars leaving `node` (to `other` and `third`) give Det = 0
};

struct UnsolvableVerdict {
  UnsolvableFault fault;
  int node;
  int other;
  int third;
  std::string_view column;  // NotFinite: "X", "Y", "PX" or "PY"
};

// Tests the model with the same operations the solver uses; no output.
UnsolvableVerdict FindUnsolvableData();

// Whether the data can be solved. On unsolvable data writes the refusal and
// the request to correct the file; writes nothing on solvable data.
bool CheckSolvableData();
