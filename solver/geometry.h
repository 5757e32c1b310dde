#pragma once
// Data that cannot be solved are refused before anything is divided by zero.

#include <string_view>

enum class GeometryFault {
  None,
  NotFinite,        // a coordinate or load of `node` is Inf or NaN
  SupportsSameX,    // hinge `node` and roller `other` stand at the same X
  ZeroLengthBar,    // the bar from `node` to `other` has zero length
  AlignedBars,      // the two bars leaving `node` (to `other` and `third`) give Det = 0
};

struct GeometryVerdict {
  GeometryFault fault;
  int node;
  int other;
  int third;
};

// Tests the model with the same operations the solver uses; no output.
GeometryVerdict FindUnsolvableData();

// On unsolvable data writes the refusal in light magenta, waits for a key and
// ends the run with exit status 0; otherwise returns.
void CheckSolvableData();

// Floating-point exception flags: cleared before a solver stage and tested
// after it; an overflow, a division by zero or an invalid operation is a
// run-time fault naming the stage.
void ClearArithmeticFlags();
void CheckArithmeticFlags(std::string_view stage);
