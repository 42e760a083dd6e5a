#include "platform/pc/cpu.h"

#include "platform/interrupts.h"
#include "platform/io.h"
#include "platform/pc/machine.h"
#include "platform/pic_registers.h"

namespace owls::pc {
namespace {

// The BIOS's handlers for hardware interrupts nobody claimed: end the
// interrupt at the controllers, so that one stray request does not block
// every lower one for good.
void UnclaimedMasterIrq() { outp(kPicMasterCommand, kOcw2NonSpecificEoi); }
void UnclaimedSlaveIrq() {
  outp(kPicSlaveCommand, kOcw2NonSpecificEoi);
  outp(kPicMasterCommand, kOcw2NonSpecificEoi);
}

constexpr uint8_t kNoRequest = 0, kAskAlways = 1;

}  // namespace

// The vectors as the BIOS leaves them; no controller.
CpuInterrupts::CpuInterrupts() : request(&kNoRequest), vectors{} {
  for (int i = 0; i < 8; ++i) {
    vectors[kPicMasterVectorBase + i] = UnclaimedMasterIrq;
    vectors[kPicSlaveVectorBase + i] = UnclaimedSlaveIrq;
  }
}

void SetInterruptAcknowledge(CpuInterrupts& cpu, int (*acknowledge)(void*), void* context,
                             const uint8_t* request) {
  cpu.acknowledge = acknowledge;
  cpu.context = context;
  cpu.request = acknowledge == nullptr ? &kNoRequest : request == nullptr ? &kAskAlways : request;
}

bool DeliverInterrupts(CpuInterrupts& cpu) {
  bool delivered = false;
  while (cpu.enabled && *cpu.request) {
    int vector = cpu.acknowledge(cpu.context);
    if (vector < 0) break;
    delivered = true;
    cpu.enabled = false;
    if (InterruptHandler handler = cpu.vectors[vector & 0xFF]) handler();
    cpu.enabled = true;
  }
  return delivered;
}

}  // namespace owls::pc

namespace owls {

bool DisableInterrupts() {
  bool was = pc::M().cpu.enabled;
  pc::M().cpu.enabled = false;
  return was;
}

void RestoreInterrupts(bool was_enabled) {
  pc::M().cpu.enabled = was_enabled;
  pc::ServicePoint();
}

void EnableInterrupts() {
  pc::M().cpu.enabled = true;
  pc::ServicePoint();
}

InterruptHandler GetIntVec(uint8_t vector) { return pc::M().cpu.vectors[vector]; }
void SetIntVec(uint8_t vector, InterruptHandler handler) { pc::M().cpu.vectors[vector] = handler; }

}  // namespace owls
