#include "platform/pc/memory.h"

#include <cstring>

#include "platform/bios.h"
#include "platform/pc/machine.h"

namespace owls::pc {
namespace {

constexpr size_t kHostPage = 4096;

}  // namespace

alignas(kHostPage) uint8_t Memory[kMemorySize + kMemorySlack];

int64_t LinearOf(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  if (b < Memory || b >= Memory + kMemorySize) return -1;
  return b - Memory;
}

// Only the pages that hold something are cleared: a page never written is
// never made resident, so the host pays for the memory the program uses,
// not for all of it. Static storage starts zeroed, so the first power-on
// does not even look.
void ResetMemory() {
  static bool powered_on = false;
  if (!powered_on) {
    powered_on = true;
    return;
  }
  static const uint8_t zero[kHostPage] = {};
  for (size_t at = 0; at < sizeof Memory; at += kHostPage) {
    if (std::memcmp(Memory + at, zero, kHostPage) != 0) std::memset(Memory + at, 0, kHostPage);
  }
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
  pc::NoteActivity();
}

void SetMemWord(uint16_t segment, uint16_t offset, uint16_t value) {
  *pc::MemoryAt(segment, offset) = value & 0xFF;
  *pc::MemoryAt(segment, uint16_t(offset + 1)) = value >> 8;
  pc::NoteActivity();
}

}  // namespace owls
