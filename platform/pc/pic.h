// The 8259A pair: the master at 20h/21h (IRQ 0-7, vector base 08h) and the
// slave at A0h/A1h (IRQ 8-15, vector base 70h) cascaded on the master's IRQ 2,
// initialised as DOS leaves them. Edge-triggered: a request is latched on a
// rising edge of its line and withdrawn if the line falls before it is
// acknowledged; a line that stays high does not interrupt again.
#pragma once

#include <cstdint>

namespace owls::pc {

struct Pic8259 {
  uint8_t irr;          // requests latched and not yet acknowledged
  uint8_t isr;          // requests in service, until an end of interrupt
  uint8_t imr;          // masked inputs
  uint8_t lines;        // input levels, for the edge detection
  uint8_t vector_base;  // ICW2
  uint8_t cascade;      // ICW3: the master's slave inputs, or the slave's id
  uint8_t init_step;    // 0 ready, else the next initialisation word expected (2..4)
  bool needs_icw4;
  bool single;
  bool read_isr;  // OCW3: the command port reads ISR instead of IRR
};

// Master, slave. Changed only through their ports and the functions below,
// which keep the request to the CPU (SetInterruptAcknowledge) up to date.
extern Pic8259 Pics[2];

// Both controllers as DOS leaves them, their ports on the bus and the
// acknowledge registered with the machine. Also the reset for tests.
void InstallPics();

// A device's interrupt output. On the AT bus IRQ 2 arrives at IRQ 9.
void SetIrqLine(int irq, bool level);

// The vector of the highest pending unmasked request not blocked by one in
// service, now held in service; -1 when there is none.
int AcknowledgeInterrupt();

}  // namespace owls::pc
