#pragma once
// The results branch of the run, from the reactions to the bar table: the one
// sequence of the computation stages, used by the run, the fuzz harness and
// the tests.

#include "base/real.h"

// Clears the arithmetic flags, then runs ComputeReactions, WriteReactionBlock,
// ApplyReactions, JointSweep, ComputeResidualSum, WriteBarTable and
// RoundToThousandth(ResidualSum), each followed by a CheckArithmeticFlags
// that names its stage (the names are written in results.cpp: "fase: calcolo
// delle reazioni vincolari", ...). Returns the rounded residual sum, the
// figure of the console's residual line.
// Requires an open report (CreateReport); the run has already written the
// header and, as the report option says, the input section. Meant for data
// that FindUnsolvableData passes, on which an overflow still ends the run as
// the arithmetic fault of its stage; on data it would refuse only the flag
// checks stand guard. Writes nothing to the console (a fault's text goes to
// standard error).
Real ComputeAndWriteResults();
