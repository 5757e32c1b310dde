// Windows brings a page of the program's zeroed data in at its first write;
// there is no call to bring a range in at once, so nothing is done.

#include "model/memory.h"

void PlatformPrepareForWriting(void*, std::size_t) {}
