/*
 * Runs the solver stages and report writers in a fixed order, checking the flags after each, so
 * that a fault carries the name of its stage.
 */
#include "app/results.h"

#include "report/report.h"
#include "solver/arithmetic_flags.h"
#include "solver/reactions.h"
#include "solver/sweep.h"

Real ComputeAndWriteResults() {
  ClearArithmeticFlags();
  ComputeReactions();
  // Floating-point flags are sticky: checked any later, an overflow here would be blamed on the
  // next stage.
  CheckArithmeticFlags("calcolo delle reazioni vincolari");
  WriteReactionBlock();
  CheckArithmeticFlags("arrotondamento delle reazioni vincolari");
  ApplyReactions();
  CheckArithmeticFlags("applicazione delle reazioni vincolari");
  JointSweep();
  CheckArithmeticFlags("calcolo degli sforzi nelle aste");
  ComputeResidualSum();
  CheckArithmeticFlags("somma delle forze residue nei nodi");
  WriteBarTable();
  CheckArithmeticFlags("arrotondamento degli sforzi nelle aste");
  const Real roundedResidual = RoundToThousandth(ResidualSum);
  CheckArithmeticFlags("arrotondamento della somma delle forze residue");
  return roundedResidual;
}
