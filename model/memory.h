#pragma once
// The pages of the model's tables that a run fills, brought in at once before
// the first write (model.h, PrepareNodeColumns and PrepareBarForces): the
// same pages the writes would bring in one fault at a time, no other.

#include <cstddef>

// The pages that hold [address, address + bytes) made present and writable in
// one call where the system offers one, their content unchanged. Where it
// offers none, or refuses, nothing changes: the first write to each page
// brings it in, as always. No failure of its own.
void PlatformPrepareForWriting(void* address, std::size_t bytes);
