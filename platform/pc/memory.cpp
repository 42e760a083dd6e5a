#include "platform/pc/memory.h"

#include <sys/mman.h>

#include <new>

#include "platform/bios.h"
#include "platform/pc/machine.h"

namespace owls::pc {

// Pages of their own, straight from the host (an allocator may hand back a
// block it clears, and every page of it would be resident).
MemoryBlock::MemoryBlock() {
  void* p = mmap(nullptr, kMemorySize + kMemorySlack, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  bytes = static_cast<uint8_t*>(p);
}

MemoryBlock::~MemoryBlock() { munmap(bytes, kMemorySize + kMemorySlack); }

int64_t LinearOf(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  const uint8_t* memory = MemoryBytes();
  if (b < memory || b >= memory + kMemorySize) return -1;
  return b - memory;
}

}  // namespace owls::pc

namespace owls {

// Offsets wrap inside the segment, as the 8086 forms addresses.
uint8_t MemByte(uint16_t segment, uint16_t offset) { return *pc::MemoryAt(segment, offset); }

uint16_t MemWord(uint16_t segment, uint16_t offset) {
  return MemByte(segment, offset) | MemByte(segment, uint16_t(offset + 1)) << 8;
}

// Stores count as output: a program that writes is not idle.
void SetMemByte(uint16_t segment, uint16_t offset, uint8_t value) {
  *pc::MemoryAt(segment, offset) = value;
  pc::NoteActivity(pc::M());
}

void SetMemWord(uint16_t segment, uint16_t offset, uint16_t value) {
  uint8_t* const memory = pc::MemoryAt(0);  // once: a store may alias the pointer
  memory[pc::Linear(segment, offset)] = value & 0xFF;
  memory[pc::Linear(segment, uint16_t(offset + 1))] = value >> 8;
  pc::NoteActivity(pc::M());
}

void SetMemWords(uint16_t segment, uint16_t offset, const uint8_t* low, uint8_t high,
                 uint16_t count) {
  if (count == 0) return;
  const uint32_t at = pc::Linear(segment, offset);
  // In one stretch unless the offset or the 1 MiB wraps on the way.
  if (uint32_t{offset} + 2u * count <= 0x10000 && at + 2u * count <= pc::kMemorySize) {
    uint8_t* p = pc::MemoryAt(at);
    for (uint16_t i = 0; i < count; ++i, p += 2) {
      p[0] = low[i];
      p[1] = high;
    }
  } else {
    uint8_t* const memory = pc::MemoryAt(0);
    for (uint16_t i = 0; i < count; ++i) {
      const uint16_t o = uint16_t(offset + 2 * i);
      memory[pc::Linear(segment, o)] = low[i];
      memory[pc::Linear(segment, uint16_t(o + 1))] = high;
    }
  }
  pc::NoteActivity(pc::M());  // once: activity is only ever asked whether it moved
}

}  // namespace owls
