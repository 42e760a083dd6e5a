#include "platform/bios.h"

#include "platform/pc/idle.h"
#include "platform/pc/machine.h"
#include "platform/pc/memory.h"
#include "platform/pc/system_config.h"
#include "platform/pc/video_bios.h"

namespace owls {

void Intr(uint8_t number, Registers& regs) {
  switch (number) {
    case 0x10:
      pc::VideoInterrupt(pc::M(), regs);
      break;
    case 0x15:
      pc::SystemInterrupt(pc::M(), regs);
      break;
  }
}

// Memory changes only at service points, so one read of the four bytes is
// consistent.
uint32_t BiosTickCount() {
  pc::WaitingPoint();
  pc::IdlePoint(pc::M());
  return MemWord(pc::kBiosData, pc::kBdaTicks) | uint32_t(MemWord(pc::kBiosData, pc::kBdaTicks + 2))
                                                     << 16;
}

void WakeAtTick(uint32_t count) { pc::WakeAtTickCount(pc::M().idle, count); }

void StayAwake() { pc::NoteActivity(pc::M()); }

}  // namespace owls
