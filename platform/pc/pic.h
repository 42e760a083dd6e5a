// The 8259A pair: the master at 20h/21h (IRQ 0-7, vector base 08h) and the
// slave at A0h/A1h (IRQ 8-15, vector base 70h), the slave's INT wired to the
// master's IR2, initialised as DOS leaves them. Edge-triggered: a request is
// latched on a rising edge of its line and withdrawn if the line falls before
// it is acknowledged; a line that stays high does not interrupt again.
// Priorities rotate, special mask mode and poll are as the data sheet has
// them; level-triggered inputs and special fully nested mode are not modelled.
#pragma once

#include <bit>
#include <cstdint>

#include "platform/pc/bus.h"
#include "platform/pc/cache_check.h"
#include "platform/pic_registers.h"

namespace owls::pc {

struct Pic8259 {
  uint8_t irr;          // requests latched and not yet acknowledged
  uint8_t isr;          // requests in service, until an end of interrupt
  uint8_t imr;          // masked inputs
  uint8_t lines;        // input levels, for the edge detection
  uint8_t vector_base;  // ICW2
  uint8_t cascade;      // ICW3: the master's slave inputs, or the slave's id
  uint8_t lowest;       // the level of lowest priority; the one after it is first
  uint8_t init_step;    // 0 ready, else the next initialisation word expected (2..4)
  bool needs_icw4;
  bool single;
  bool auto_eoi;            // ICW4 AEOI: an acknowledge leaves nothing in service
  bool rotate_on_auto_eoi;  // OCW2: the level an automatic EOI ends goes last
  bool read_isr;            // OCW3: the command port reads ISR instead of IRR
  bool special_mask;        // OCW3 SMM: a masked level in service holds back nothing
  bool poll;                // OCW3 P: the next command port read is the poll word
};

// The bit of highest priority among `levels` (0 for none) in the
// controller's rotation: the level after `lowest` first.
[[gnu::always_inline]] inline uint8_t HighestPriority(const Pic8259& pic, uint8_t levels) {
  if (pic.lowest == 7) return levels & -levels;  // IR0 first, as initialised
  const int first = pic.lowest + 1;
  const uint8_t rotated = std::rotr(levels, first);
  return std::rotl(static_cast<uint8_t>(rotated & -rotated), first);
}

// The input a controller's INT stands for, as its bit: its highest-priority
// unmasked request, if nothing in service (special mask mode aside) ranks
// above it or with it; 0 when INT is low. The one way the pair works out a
// request, after every change. Inline: every change of a line and every end
// of interrupt comes here.
[[gnu::always_inline]] inline uint8_t ControllerRequest(const Pic8259& pic) {
  const uint8_t requested = pic.irr & ~pic.imr;
  if (requested == 0) return 0;  // most changes leave nothing requested
  const uint8_t request = HighestPriority(pic, requested);
  const uint8_t serving = pic.special_mask ? pic.isr & ~pic.imr : pic.isr;
  if (serving == 0) return request;
  const bool first = HighestPriority(pic, request | serving) == request && !(serving & request);
  return first ? request : 0;
}

// Master and slave, and what the pair requests of the CPU: `request` is the
// master's ControllerRequest, its INT as the input it stands for, kept so
// that a service point costs one load and an acknowledge need not work it
// out again; checked at every use where caches are checked.
struct PicPair {
  Pic8259 pic[2];
  uint8_t request;
  uint8_t holders[16];  // per line, a bit for each device holding it high (a wired OR)
};

// The master's INT as the input it stands for, 0 while it is low: the CPU's
// look at the pair. Where caches are checked, so is the cascade's wire: the
// master's IR2 at the slave's INT.
inline uint8_t PairRequest(const PicPair& pics) {
  if constexpr (kCheckCaches) {
    CheckCache(pics.request == ControllerRequest(pics.pic[0]), "the pair's request");
    CheckCache(
        ((pics.pic[0].lines & kPicCascadeInput) != 0) == (ControllerRequest(pics.pic[1]) != 0),
        "the cascade's wire");
  }
  return pics.request;
}

// Both controllers as DOS leaves them and their ports on the bus.
void InstallPics(PicPair& pics, Bus& bus);

// The level of an interrupt line at the controllers' inputs. On the AT bus
// IRQ 2 arrives at IRQ 9.
void SetIrqLine(PicPair& pics, int irq, bool level);
// The same for the input `bit` of controller `which` (0 master, 1 slave).
void SetControllerInput(PicPair& pics, int which, uint8_t bit, bool level);

// One device's output onto an interrupt line: the handle a device is given
// when it is wired, with its own bit among the line's holders (0..7). The
// line is high while any holder holds it, and the controllers see it change
// only when the first holder raises it or the last lets it fall.
struct IrqLine {
  IrqLine() = default;
  IrqLine(PicPair* pics, uint8_t irq, uint8_t holder);
  PicPair* pics = nullptr;
  uint8_t irq = 0;
  uint8_t holder = 0;  // this device's bit in pics->holders[irq]
  // The controller and input bit the line reaches, found when it is wired;
  // a line beyond IRQ 15 has neither input bit nor holder bit, and so
  // changes nothing.
  uint8_t controller = 0, bit = 0;
  void Hold(bool high) const {
    uint8_t& held = pics->holders[irq & 15];
    const uint8_t others = held & ~holder;
    held = static_cast<uint8_t>(high ? others | holder : others);
    // Held by no other device, the line is at this output's level.
    if (others == 0) SetControllerInput(*pics, controller, bit, high);
  }
};

// The CPU's acknowledge while the master's INT stands: the vector of the
// request it stands for, now in service (or, as the part answers when no
// request is there to answer, the vector of IR7 of the master, or of the
// slave with the master's cascade input in service); -1 when INT is low and
// the CPU would not acknowledge.
int AcknowledgeInterrupt(PicPair& pics);

}  // namespace owls::pc
