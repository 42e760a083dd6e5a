// BIOS services (pc/bios.cpp) and real-mode memory (pc/memory.cpp) of the
// emulated PC.
#pragma once

#include <cstdint>

namespace owls {

struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, es = 0, flags = 0;

  uint8_t al() const { return ax & 0xFF; }
  uint8_t ah() const { return ax >> 8; }
  uint8_t bl() const { return bx & 0xFF; }
  uint8_t bh() const { return bx >> 8; }
  uint8_t cl() const { return cx & 0xFF; }
  uint8_t ch() const { return cx >> 8; }
  uint8_t dl() const { return dx & 0xFF; }
  uint8_t dh() const { return dx >> 8; }
  void set_al(uint8_t v) { ax = (ax & 0xFF00) | v; }
  void set_ah(uint8_t v) { ax = (ax & 0x00FF) | (v << 8); }
  void set_bl(uint8_t v) { bx = (bx & 0xFF00) | v; }
  void set_bh(uint8_t v) { bx = (bx & 0x00FF) | (v << 8); }
};

constexpr uint16_t kCarryFlag = 0x0001;

// Software interrupt into the BIOS: 10h video, 15h system, 16h keyboard.
void Intr(uint8_t number, Registers& regs);

uint8_t MemByte(uint16_t segment, uint16_t offset);
uint16_t MemWord(uint16_t segment, uint16_t offset);
void SetMemByte(uint16_t segment, uint16_t offset, uint8_t value);
void SetMemWord(uint16_t segment, uint16_t offset, uint16_t value);
// count words from segment:offset on, the i-th low[i] | high << 8, stored as
// that many SetMemWord calls would store them.
void SetMemWords(uint16_t segment, uint16_t offset, const uint8_t* low, uint8_t high,
                 uint16_t count);

// The tick count at 0040:006C, read as one consistent 32-bit value.
uint32_t BiosTickCount();
// The program has nothing of its own to do before the tick count reaches
// count: until then, or until something happens (a key, the caller's bytes,
// a write), a wait that sleeps need not wake.
void WakeAtTick(uint32_t count);
// The program took work just now (a key from a port's buffer) and looks for
// more at once: a wait must not sleep before that look.
void StayAwake();

}  // namespace owls
