#include "console/terminal.h"
// Stub: to be written.
bool PlatformStdinIsTerminal() { return false; }
bool PlatformStdoutIsTerminal() { return false; }
void PlatformWrite(const char*, std::size_t) {}
void PlatformEnterRawMode() {}
void PlatformLeaveRawMode() {}
int PlatformReadByte() { return -1; }
bool PlatformByteWithin(int) { return false; }
void PlatformRestoreTerminal() {}
PlatformTime PlatformLocalTime() { return {}; }
