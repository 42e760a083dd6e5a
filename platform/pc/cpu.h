// The CPU's side of interrupts: the interrupt flag and the vector table
// (interrupts.h), and delivery of what the controllers hold pending.
#pragma once

#include <array>
#include <cstdint>

#include "platform/interrupts.h"

namespace owls::pc {

// The interrupt flag, whether the controllers may have a request (their
// output, nonzero while it stands, or always nonzero for a controller that
// keeps none), how they are asked for a vector, and the vectors. A plain
// record so that the look every service point takes is inline.
struct CpuInterrupts {
  CpuInterrupts();
  bool enabled = true;
  const uint8_t* request;
  int (*acknowledge)(void* context) = nullptr;
  void* context = nullptr;
  std::array<InterruptHandler, 256> vectors;
};

// The controllers the CPU asks: the vector of the highest pending request
// (which the controller then holds in service), or -1. Controllers that keep
// their output to the CPU in `request` are asked only while it is nonzero, so
// that a point with nothing requested costs one load; without it they are
// asked at every point.
void SetInterruptAcknowledge(CpuInterrupts& cpu, int (*acknowledge)(void* context), void* context,
                             const uint8_t* request = nullptr);

// While interrupts are enabled and the controllers have a request, runs its
// handler with interrupts disabled; true when one ran.
bool DeliverInterrupts(CpuInterrupts& cpu);

}  // namespace owls::pc
