// The heap arena behind GetMem/FreeMem: conventional memory above what DOS
// and the program itself would occupy, first fit, 8-byte granules.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pc/memory.h"

namespace owls::pc {

constexpr uint16_t kHeapStartSegment = 0x1800;
constexpr uint16_t kHeapEndSegment = 0xA000;
constexpr uint32_t kArenaStart = Linear(kHeapStartSegment, 0);
constexpr uint32_t kArenaEnd = uint32_t(kHeapEndSegment) << 4;

struct HeapSpan {
  uint32_t start, size;  // linear address and bytes, multiples of 8
};

struct HeapArena {
  // Free spans in address order, never touching one another.
  std::vector<HeapSpan> free_spans{HeapSpan{kArenaStart, kArenaEnd - kArenaStart}};
  int allocations_left = -1;  // after this many more succeed, every one fails; -1: never
};

}  // namespace owls::pc
