#pragma once

// The whole run, from the start of the process to its end; returns the exit
// status. Command-line arguments are ignored.
int RunProgram();
