#include "solver/reactions.h"
// Stub: to be written.
Real RollerFy;
Real HingeFx;
Real HingeFy;
void ComputeReactions() {}
void ApplyReactions() {}
