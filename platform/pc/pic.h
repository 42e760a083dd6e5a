// The 8259A pair: the master at 20h/21h (IRQ 0-7, vector base 08h) and the
// slave at A0h/A1h (IRQ 8-15, vector base 70h) cascaded on the master's IRQ 2,
// initialised as DOS leaves them. Edge-triggered: a request is latched on a
// rising edge of its line and withdrawn if the line falls before it is
// acknowledged; a line that stays high does not interrupt again.
#pragma once

#include <cstdint>

#include "platform/pc/bus.h"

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

// Master and slave, and what the pair requests of the CPU. Changed only
// through their ports and the functions below, which keep `request` up to
// date: whether the master holds an unmasked request. Whether one in service
// blocks it is settled when the CPU acknowledges (and gets -1), so that a
// line change costs no look at priorities.
struct PicPair {
  Pic8259 pic[2];
  bool request;
  uint8_t holders[16];  // how many devices hold each line high (a wired OR)
};

// Both controllers as DOS leaves them and their ports on the bus.
void InstallPics(PicPair& pics, Bus& bus);

// The level of an interrupt line at the controllers' inputs. On the AT bus
// IRQ 2 arrives at IRQ 9.
void SetIrqLine(PicPair& pics, int irq, bool level);
// The same for the input `bit` of controller `which` (0 master, 1 slave).
void SetControllerInput(PicPair& pics, int which, uint8_t bit, bool level);

// One device's output onto an interrupt line: the handle a device is given
// when it is wired. Devices on one line hold it high together.
struct IrqLine {
  IrqLine() = default;
  IrqLine(PicPair* pics, uint8_t irq);
  PicPair* pics = nullptr;
  uint8_t irq = 0;
  // The controller and input bit the line reaches, found when it is wired;
  // no bit for a line beyond IRQ 15.
  uint8_t controller = 0, bit = 0;
  // This device's output changed to `high`; the controllers see the line
  // only when the first device raises it or the last lets it fall.
  void Hold(bool high) const {
    uint8_t& holders = pics->holders[irq & 15];
    holders = static_cast<uint8_t>(high ? holders + 1 : holders - 1);
    if (holders == (high ? 1 : 0)) SetControllerInput(*pics, controller, bit, high);
  }
};

// The vector of the highest pending unmasked request not blocked by one in
// service, now held in service; -1 when there is none.
int AcknowledgeInterrupt(PicPair& pics);

}  // namespace owls::pc
