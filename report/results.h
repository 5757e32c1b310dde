#pragma once
// The results branch of the run, from the reactions to the bar table: the one
// sequence of the computation stages, used by the run, the fuzz harness and
// the tests.

#include "base/real.h"

// Clears the arithmetic flags, then runs ComputeReactions, WriteReactionBlock,
// ApplyReactions, JointSweep, ComputeResidualSum, WriteBarTable and the
// rounding of ResidualSum, each followed by the flag check that names it in a
// fault (the stage names are those of results.cpp). Returns
// RoundToThousandth(ResidualSum), the figure of the console's residual line.
// Requires an open report and data that CheckSolvableData lets pass; writes
// nothing to the console.
Real ComputeAndWriteResults();
