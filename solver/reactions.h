#pragma once
// Support reactions from the equilibrium of the whole truss.

#include "console/real.h"

extern Real RollerFy;
extern Real HingeFx;
extern Real HingeFy;

void ComputeReactions();
void ApplyReactions();
