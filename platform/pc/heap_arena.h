// The heap arena behind GetMem/FreeMem: conventional memory above what DOS
// and the program itself would occupy, first fit, 8-byte granules.
#pragma once

#include <cstdint>

namespace owls::pc {

constexpr uint16_t kHeapStartSegment = 0x1800;
constexpr uint16_t kHeapEndSegment = 0xA000;

// After n more allocations succeed, every further one fails; -1: never.
void FailAllocationsAfter(int n);

// The whole arena free again, no failure armed.
void ResetHeap();

}  // namespace owls::pc
