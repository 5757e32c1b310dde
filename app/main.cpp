/*
 * Hands the whole run to RunProgram and returns its exit status.
 */
#include "app/run.h"

int main() { return RunProgram(); }
