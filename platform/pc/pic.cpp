#include "platform/pc/pic.h"

#include <bit>

#include "platform/pc/bus.h"

namespace owls::pc {

namespace {

constexpr int kMaster = 0, kSlave = 1;
constexpr int kCascadeIrq = 2;
constexpr int kNone = 8;
constexpr uint8_t kIcw1 = 0x10;  // a command word with this bit starts initialisation

int LowestBit(uint8_t bits) { return bits == 0 ? kNone : std::countr_zero(bits); }

// The input the controller would interrupt with: unmasked, requested, and
// of higher priority (lower number) than anything in service.
int PendingInput(const Pic8259& pic) {
  int request = LowestBit(pic.irr & ~pic.imr);
  return request < LowestBit(pic.isr) ? request : kNone;
}

void SetInput(PicPair& pics, int which, uint8_t bit, bool level);

// The slave's INT output is the master's IRQ 2 input.
void UpdateCascade(PicPair& pics) {
  SetInput(pics, kMaster, 1 << kCascadeIrq, PendingInput(pics.pic[kSlave]) != kNone);
}

void SetInput(PicPair& pics, int which, uint8_t bit, bool level) {
  Pic8259& pic = pics.pic[which];
  if (level) {
    if (!(pic.lines & bit)) pic.irr |= bit;  // rising edge
    pic.lines |= bit;
  } else {
    // The request must still stand when acknowledged.
    pic.lines &= ~bit;
    pic.irr &= ~bit;
  }
  if (which == kSlave) UpdateCascade(pics);
}

void ResetPic(Pic8259& pic, uint8_t vector_base, uint8_t cascade, uint8_t imr) {
  pic = Pic8259{};
  pic.vector_base = vector_base;
  pic.cascade = cascade;
  pic.imr = imr;
  pic.needs_icw4 = true;
}

void WriteCommand(PicPair& pics, int which, uint8_t value) {
  Pic8259& pic = pics.pic[which];
  if (value & kIcw1) {  // start of initialisation; lines high now need a new edge
    pic.irr = 0;
    pic.isr = 0;
    pic.imr = 0;
    pic.read_isr = false;
    pic.needs_icw4 = (value & 0x01) != 0;
    pic.single = (value & 0x02) != 0;
    pic.init_step = 2;
  } else if (value & 0x08) {  // OCW3
    if (value & 0x02) pic.read_isr = (value & 0x01) != 0;
  } else if ((value & 0xE0) == 0x20) {  // OCW2, non-specific end of interrupt
    pic.isr &= pic.isr - 1;             // its lowest bit, the highest priority in service
  } else if ((value & 0xE0) == 0x60) {  // OCW2, specific end of interrupt
    pic.isr &= ~(1 << (value & 0x07));
  }
  // Rotation, special mask and poll are not modelled.
  if (which == kSlave) UpdateCascade(pics);
}

void WriteData(PicPair& pics, int which, uint8_t value) {
  Pic8259& pic = pics.pic[which];
  switch (pic.init_step) {
    case 2:
      pic.vector_base = value & 0xF8;
      pic.init_step = pic.single ? (pic.needs_icw4 ? 4 : 0) : 3;
      return;
    case 3:
      pic.cascade = value;
      pic.init_step = pic.needs_icw4 ? 4 : 0;
      return;
    case 4:  // 8086 mode, normal end of interrupt: nothing else is modelled
      pic.init_step = 0;
      return;
    default:
      pic.imr = value;
      if (which == kSlave) UpdateCascade(pics);
  }
}

void UpdateRequest(PicPair& pics) {
  const Pic8259& master = pics.pic[kMaster];
  pics.request = (master.irr & ~master.imr) != 0;
}

// The bus's context for a controller: the pair and which of the two.
PicPair& PairOf(void* context, uint16_t port, int& which) {
  which = (port & 0x80) ? kSlave : kMaster;  // 20h/21h or A0h/A1h
  return *static_cast<PicPair*>(context);
}

uint8_t Read(void* context, uint16_t port) {
  int which;
  const Pic8259& pic = PairOf(context, port, which).pic[which];
  if (port & 1) return pic.imr;
  return pic.read_isr ? pic.isr : pic.irr;
}

void Write(void* context, uint16_t port, uint8_t value) {
  int which;
  PicPair& pics = PairOf(context, port, which);
  if (port & 1) {
    WriteData(pics, which, value);
  } else {
    WriteCommand(pics, which, value);
  }
  UpdateRequest(pics);
}

// The master's command port on its own, since every handler ends there: an
// end of interrupt or OCW3 changes neither the requests nor the mask, so
// only an initialisation needs the request looked at again.
void WriteMasterCommand(void* context, uint16_t, uint8_t value) {
  PicPair& pics = *static_cast<PicPair*>(context);
  WriteCommand(pics, kMaster, value);
  if (value & kIcw1) UpdateRequest(pics);
}

}  // namespace

void InstallPics(PicPair& pics, Bus& bus) {
  // As DOS leaves them: timer, keyboard, cascade and floppy unmasked on the
  // master; only the clock, mouse, coprocessor and disk on the slave.
  pics = PicPair{};
  ResetPic(pics.pic[kMaster], 0x08, 1 << kCascadeIrq, 0xB8);
  ResetPic(pics.pic[kSlave], 0x70, kCascadeIrq, 0x8E);
  MapIo(bus, 0x20, 1, IoDevice{&pics, Read, WriteMasterCommand});
  MapIo(bus, 0x21, 1, IoDevice{&pics, Read, Write});
  MapIo(bus, 0xA0, 2, IoDevice{&pics, Read, Write});
  UpdateRequest(pics);
}

IrqLine::IrqLine(PicPair* pics, uint8_t irq) : pics(pics), irq(irq) {
  const int input = irq == kCascadeIrq ? 9 : irq;
  if (input < 16) {
    controller = input < 8 ? kMaster : kSlave;
    bit = static_cast<uint8_t>(1 << (input & 7));
  }
}

void SetControllerInput(PicPair& pics, int which, uint8_t bit, bool level) {
  SetInput(pics, which, bit, level);
  UpdateRequest(pics);
}

void SetIrqLine(PicPair& pics, int irq, bool level) {
  if (irq < 0 || irq > 15) return;  // no such line
  const IrqLine line(&pics, static_cast<uint8_t>(irq));
  SetControllerInput(pics, line.controller, line.bit, level);
}

int AcknowledgeInterrupt(PicPair& pics) {
  Pic8259& master = pics.pic[kMaster];
  int n = PendingInput(master);
  if (n == kNone) return -1;
  if (!(master.cascade & (1 << n))) {
    master.irr &= ~(1 << n);
    master.isr |= 1 << n;
    UpdateRequest(pics);
    return master.vector_base + n;
  }
  Pic8259& slave = pics.pic[kSlave];
  int s = PendingInput(slave);  // the cascade line stands only while s does
  master.irr &= ~(1 << n);
  master.isr |= 1 << n;
  slave.irr &= ~(1 << s);
  slave.isr |= 1 << s;
  UpdateCascade(pics);
  UpdateRequest(pics);
  return slave.vector_base + s;
}

}  // namespace owls::pc
