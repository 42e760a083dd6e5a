#include "platform/pc/cpu.h"

#include <array>

#include "platform/interrupts.h"
#include "platform/io.h"
#include "platform/pc/machine.h"

namespace owls::pc {
namespace {

// The BIOS's handlers for hardware interrupts nobody claimed: end the
// interrupt at the controllers, so that one stray request does not block
// every lower one for good.
void UnclaimedMasterIrq() { outp(0x20, 0x20); }
void UnclaimedSlaveIrq() {
  outp(0xA0, 0x20);
  outp(0x20, 0x20);
}

std::array<InterruptHandler, 256> PowerOnVectors() {
  std::array<InterruptHandler, 256> v{};
  for (int i = 0; i < 8; ++i) {
    v[0x08 + i] = UnclaimedMasterIrq;
    v[0x70 + i] = UnclaimedSlaveIrq;
  }
  return v;
}

constexpr bool kNoRequest = false, kAskAlways = true;
std::array<InterruptHandler, 256> vectors = PowerOnVectors();

}  // namespace

CpuInterrupts Cpu{true, &kNoRequest, nullptr};

void SetInterruptAcknowledge(int (*ack)(), const bool* request) {
  Cpu.acknowledge = ack;
  Cpu.request = ack == nullptr ? &kNoRequest : request == nullptr ? &kAskAlways : request;
}

bool DeliverInterrupts() {
  bool delivered = false;
  while (InterruptDue()) {
    int vector = Cpu.acknowledge();
    if (vector < 0) break;
    delivered = true;
    Cpu.enabled = false;
    if (InterruptHandler handler = vectors[vector & 0xFF]) handler();
    Cpu.enabled = true;
  }
  return delivered;
}

void ResetCpu() {
  Cpu.enabled = true;
  SetInterruptAcknowledge(nullptr);
  vectors = PowerOnVectors();
}

}  // namespace owls::pc

namespace owls {

bool DisableInterrupts() {
  bool was = pc::Cpu.enabled;
  pc::Cpu.enabled = false;
  return was;
}

void RestoreInterrupts(bool was_enabled) {
  pc::Cpu.enabled = was_enabled;
  pc::ServicePoint();
}

void EnableInterrupts() {
  pc::Cpu.enabled = true;
  pc::ServicePoint();
}

InterruptHandler GetIntVec(uint8_t vector) { return pc::vectors[vector]; }
void SetIntVec(uint8_t vector, InterruptHandler handler) { pc::vectors[vector] = handler; }

}  // namespace owls
