#pragma once
// Floating-point exception flags: an arithmetic fault that still happens in
// the solver (or in the rounding of its results) ends the run before a result
// with Inf or NaN in it can be shown or written.

#include <string_view>

// Cleared before the first solver stage and tested after each stage; an
// overflow, a division by zero or an invalid operation is a run-time fault
// whose detail is "fase: " and the stage's name (FaultFloatOverflow,
// FaultDivisionByZero, FaultInvalidFloat, tested in that order). Underflow
// and inexact results are not faults.
void ClearArithmeticFlags();
void CheckArithmeticFlags(std::string_view stage);
