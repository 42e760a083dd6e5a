// The heap arena in conventional memory (pc/heap.cpp).
#pragma once

#include <cstdint>

namespace owls {

// A block of the given size, or nullptr when the arena cannot supply it.
void* GetMem(uint32_t size);
void FreeMem(void* block, uint32_t size);
// Total free bytes in the arena.
uint32_t MemAvail();

}  // namespace owls
