// The interrupt flag and the vector table, in pc/cpu.cpp beside delivery.
#pragma once

#include <cstdint>

namespace owls {

using InterruptHandler = void (*)();

// Returns whether interrupts were enabled before.
bool DisableInterrupts();
void RestoreInterrupts(bool was_enabled);
void EnableInterrupts();

InterruptHandler GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, InterruptHandler handler);

}  // namespace owls
