#pragma once

#include <cstdint>

// Live and peak bytes of everything allocated through operator new in a
// benchmark program that links HeapAccounting.cpp, by the allocator's own
// block sizes, so a block is counted the same going out as coming in. Under
// the address sanitizer its own allocation functions stay (it pairs every
// block with how it was made) and the figures read 0.
namespace Halvenmark::Bench {

int64_t LiveHeapBytes();
int64_t PeakHeapBytes();
// Blocks allocated through operator new since the program started.
int64_t HeapAllocationCount();
// Starts a new peak from the bytes live now.
void ResetPeakHeapBytes();

} // namespace Halvenmark::Bench
