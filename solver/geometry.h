#pragma once
// Data that cannot be solved are refused before anything is divided by zero,
// and an arithmetic fault that still happens ends the run before a result
// with Inf or NaN in it can be shown or written.
//
// The refusal is tested with the very operations the solver uses, in the
// order the solver would meet the fault, and names nodes by their position
// (the running index of the report's node table). Texts, in light magenta,
// with <i>, <j>, ... the node positions:
//
//  NotFinite (the first of X, Y, PX, PY, node by node, that is Inf or NaN):
//   " ERRORE - Il valore di <col> del nodo <i> non e' un numero finito (Inf o NaN):"
//   " il calcolo della struttura non si puo' eseguire."
//  SupportsSameX (X[roller] - X[hinge] == 0; also both supports on one node):
//   " ERRORE - Cerniera (nodo <h>) e appoggio (nodo <r>) hanno la stessa coordinata X:"
//   " le reazioni vincolari non si possono calcolare."
//  ZeroLengthBar (the bar's length, as the sweep forms it, is zero):
//   " ERRORE - L'asta <j> - <m> ha lunghezza nulla (i nodi <j> e <m> coincidono):"
//   " gli sforzi nelle aste non si possono calcolare."
//  AlignedBars (the determinant of node j's equations is exactly zero):
//   " ERRORE - Le aste <j> - <j+1> e <j> - <j+2> hanno la stessa direzione"
//   " (nodi <j>, <j+1> e <j+2> allineati): gli sforzi nelle aste non si possono calcolare."
//
// each followed by " Correggere il file dei dati di input e riavviare il
// programma.", a blank line and, in light green, " Premi INVIO per chiudere il
// programma." without a line end; a key press ends the run with status 0.
//
// A bar whose length overflows is not refused here: the node's determinant
// is then meaningless, and the overflow itself ends the run as an arithmetic
// fault of the solver stage.

#include <string_view>

enum class GeometryFault {
  None,
  NotFinite,      // the value `column` of `node` is Inf or NaN
  SupportsSameX,  // hinge `node` and roller `other` stand at the same X
  ZeroLengthBar,  // the bar from `node` to `other` has zero length
  AlignedBars,    // the two bars leaving `node` (to `other` and `third`) give Det = 0
};

struct GeometryVerdict {
  GeometryFault fault;
  int node;
  int other;
  int third;
  std::string_view column;  // NotFinite: "X", "Y", "PX" or "PY"
};

// Tests the model with the same operations the solver uses; no output.
GeometryVerdict FindUnsolvableData();

// On unsolvable data writes the refusal, waits for a key and ends the run
// with exit status 0; otherwise returns. Writes nothing on solvable data.
void CheckSolvableData();

// Floating-point exception flags: cleared before a solver stage and tested
// after it; an overflow, a division by zero or an invalid operation is a
// run-time fault naming the stage (FaultFloatOverflow, FaultDivisionByZero,
// FaultInvalidFloat, tested in that order).
void ClearArithmeticFlags();
void CheckArithmeticFlags(std::string_view stage);
