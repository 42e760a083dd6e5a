// The 1 MiB of real-mode memory and the layout of the BIOS data area.
#pragma once

#include <cstdint>

namespace owls::pc {

constexpr uint32_t kMemorySize = 1u << 20;

// Segment:offset as a linear address, wrapping at 1 MiB as on the 8086.
constexpr uint32_t Linear(uint16_t segment, uint16_t offset) {
  return ((uint32_t(segment) << 4) + offset) & (kMemorySize - 1);
}
// The memory, and room past the last paragraph, so that a span started near
// F000:FFFF stays inside the block.
constexpr uint32_t kMemorySlack = 0x10000;

// A machine's memory, all zero when made: the host gives it as pages it
// makes resident only when written, so a machine pays for the memory the
// program uses, not for all of it.
struct MemoryBlock {
  MemoryBlock();
  ~MemoryBlock();
  MemoryBlock(const MemoryBlock&) = delete;
  MemoryBlock& operator=(const MemoryBlock&) = delete;
  uint8_t* bytes;  // kMemorySize + kMemorySlack of them
};

// The current machine's memory (machine.h).
uint8_t* MemoryBytes();

// A pointer into the memory; a span from it may run on past F000:FFFF into
// the slack, never beyond. Inline: every store to the screen comes here.
inline uint8_t* MemoryAt(uint32_t linear) { return MemoryBytes() + (linear & (kMemorySize - 1)); }
inline uint8_t* MemoryAt(uint16_t segment, uint16_t offset) {
  return MemoryAt(Linear(segment, offset));
}
// The same in a given machine's memory.
inline uint8_t* MemoryAt(const MemoryBlock& memory, uint16_t segment, uint16_t offset) {
  return memory.bytes + Linear(segment, offset);
}
// A little-endian word there, its offset wrapping inside the segment.
inline uint16_t MemoryWord(const MemoryBlock& memory, uint16_t segment, uint16_t offset) {
  return *MemoryAt(memory, segment, offset) | *MemoryAt(memory, segment, uint16_t(offset + 1)) << 8;
}
inline void SetMemoryWord(const MemoryBlock& memory, uint16_t segment, uint16_t offset,
                          uint16_t value) {
  *MemoryAt(memory, segment, offset) = value & 0xFF;
  *MemoryAt(memory, segment, uint16_t(offset + 1)) = value >> 8;
}
// The linear address of a pointer into the memory, or -1 for any other.
int64_t LinearOf(const void* p);

// The BIOS data area at 0040:0000.
constexpr uint16_t kBiosData = 0x0040;
constexpr uint16_t kBdaKeyboardHead = 0x1A;  // offsets into this segment
constexpr uint16_t kBdaKeyboardTail = 0x1C;
constexpr uint16_t kBdaKeyboardBuffer = 0x1E;  // 16 words
constexpr uint16_t kBdaKeyboardBufferEnd = 0x3E;
constexpr uint16_t kBdaVideoMode = 0x49;
constexpr uint16_t kBdaColumns = 0x4A;
constexpr uint16_t kBdaPageSize = 0x4C;
constexpr uint16_t kBdaCursorPos = 0x50;    // 8 pages; low byte column, high byte row
constexpr uint16_t kBdaCursorShape = 0x60;  // end line, then start line
constexpr uint16_t kBdaCrtcPort = 0x63;
constexpr uint16_t kBdaTicks = 0x6C;  // 32-bit
constexpr uint16_t kBdaMidnight = 0x70;
constexpr uint16_t kBdaKeyboardStart = 0x80;
constexpr uint16_t kBdaKeyboardEnd = 0x82;
constexpr uint16_t kBdaRowsMinus1 = 0x84;

}  // namespace owls::pc
