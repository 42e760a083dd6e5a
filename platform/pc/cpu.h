// The CPU's side of interrupts: the interrupt flag and the vector table
// (interrupts.h), and delivery of what the controllers hold pending.
#pragma once

namespace owls::pc {

// The interrupt flag and what the controllers request (their INT output, or
// always true for a controller that keeps none). A plain record so that the
// look every service point takes is inline.
struct CpuInterrupts {
  bool enabled;
  const bool* request;
  int (*acknowledge)();
};
extern CpuInterrupts Cpu;

// Whether a point would run a handler now.
inline bool InterruptDue() { return Cpu.enabled && *Cpu.request; }

// While interrupts are enabled and the controllers have a request, runs its
// handler with interrupts disabled; true when one ran.
bool DeliverInterrupts();

// Interrupts enabled, no controller, the vectors as the BIOS leaves them.
void ResetCpu();

}  // namespace owls::pc
