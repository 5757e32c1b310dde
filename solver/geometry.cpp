/*
 * Answers None for every model; the other three functions do nothing.
 */
#include "solver/geometry.h"
// Stub: to be written.
GeometryVerdict FindUnsolvableData() { return {GeometryFault::None, 0, 0, 0}; }
void CheckSolvableData() {}
void ClearArithmeticFlags() {}
void CheckArithmeticFlags(std::string_view) {}
