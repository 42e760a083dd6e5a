// The CPU's side of interrupts: the interrupt flag and the vector table
// (interrupts.h), and delivery of what the controllers hold pending.
#pragma once

namespace owls::pc {

// While interrupts are enabled and the controllers have a request, runs its
// handler with interrupts disabled; true when one ran.
bool DeliverInterrupts();

// Interrupts enabled, no controller, the vectors as the BIOS leaves them.
void ResetCpu();

}  // namespace owls::pc
