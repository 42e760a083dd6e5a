/*
 * Hands out blocks of emulated memory from a list of free spans and takes them back. GetMem cuts
 * from the first span large enough; FreeMem puts the bytes back and merges neighbours, which keeps
 * the list sorted and its spans apart. No size is stored with a block, so the caller must free it
 * with a size that rounds to the same granules.
 */
#include "platform/heap.h"

#include <vector>

#include "platform/pc/heap_arena.h"
#include "platform/pc/machine.h"
#include "platform/pc/memory.h"
#include "platform/program.h"

namespace owls::pc {
namespace {

constexpr int kInvalidPointer = 204;

// Rounds up to a multiple of 8: 13 becomes 16, and 0 still takes 8, so that every block has an
// address of its own.
uint32_t Granules(uint32_t size) { return size == 0 ? 8 : (size + 7) & ~7u; }

}  // namespace

}  // namespace owls::pc

namespace owls {

void* GetMem(uint32_t size) {
  pc::Machine& m = pc::M();
  pc::HeapArena& heap = m.heap;
  std::vector<pc::HeapSpan>& free_spans = heap.free_spans;
  // The size is tested before it is rounded, so that adding 7 cannot wrap.
  if (heap.allocations_left == 0 || size > pc::kArenaEnd - pc::kArenaStart) return nullptr;
  uint32_t n = pc::Granules(size);
  for (auto it = free_spans.begin(); it != free_spans.end(); ++it) {
    if (it->size < n) continue;
    uint32_t start = it->start;
    it->start += n;
    it->size -= n;
    if (it->size == 0) free_spans.erase(it);
    if (heap.allocations_left > 0) --heap.allocations_left;
    return m.memory.bytes + start;
  }
  return nullptr;
}

// A block that is not one GetMem gave out (outside the arena, or overlapping
// free memory) is the run-time error of an invalid pointer operation.
void FreeMem(void* block, uint32_t size) {
  if (block == nullptr) return;
  std::vector<pc::HeapSpan>& free_spans = pc::M().heap.free_spans;
  int64_t at = pc::LinearOf(block);
  uint32_t n = pc::Granules(size);
  if (at < pc::kArenaStart || at % 8 != 0 || at + n > pc::kArenaEnd) RunError(pc::kInvalidPointer);
  uint32_t start = uint32_t(at);
  auto next = free_spans.begin();
  while (next != free_spans.end() && next->start < start) ++next;
  bool joins_previous = false;
  if (next != free_spans.begin()) {
    const pc::HeapSpan& previous = *(next - 1);
    // A block freed twice is caught by these overlap tests, as its bytes already lie in a free
    // span.
    if (previous.start + previous.size > start) RunError(pc::kInvalidPointer);
    joins_previous = previous.start + previous.size == start;
  }
  if (next != free_spans.end() && start + n > next->start) RunError(pc::kInvalidPointer);
  bool joins_next = next != free_spans.end() && start + n == next->start;
  // Touching spans must become one, because GetMem looks for room within a single span.
  if (joins_previous && joins_next) {
    (next - 1)->size += n + next->size;
    free_spans.erase(next);
  } else if (joins_previous) {
    (next - 1)->size += n;
  } else if (joins_next) {
    next->start = start;
    next->size += n;
  } else {
    free_spans.insert(next, pc::HeapSpan{start, n});
  }
}

uint32_t MemAvail() {
  uint32_t total = 0;
  // The sum of all spans, so one request of this size can still fail when the free memory is
  // split.
  for (const pc::HeapSpan& s : pc::M().heap.free_spans) total += s.size;
  return total;
}

}  // namespace owls
