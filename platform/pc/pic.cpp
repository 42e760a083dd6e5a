#include "platform/pc/pic.h"

#include <bit>

#include "platform/pc/bus.h"
#include "platform/pic_registers.h"

namespace owls::pc {

namespace {

constexpr int kMaster = 0, kSlave = 1;

// A level's place in the rotating priority: 0 for the first, 7 for `lowest`.
int Rank(const Pic8259& pic, int level) { return (level - pic.lowest - 1) & 7; }

// The level of highest priority among `levels`, or kNoLevel.
int Highest(const Pic8259& pic, uint8_t levels) {
  if (levels == 0) return kNoLevel;
  const int first = (pic.lowest + 1) & 7;
  return (std::countr_zero(std::rotr(levels, first)) + first) & 7;
}

// An input's level after a change: a rising edge latches a request, a fall
// withdraws one not yet acknowledged.
void SetInput(Pic8259& pic, uint8_t bit, bool level) {
  if (level) {
    if (!(pic.lines & bit)) pic.irr |= bit;
    pic.lines |= bit;
  } else {
    pic.lines &= ~bit;
    pic.irr &= ~bit;
  }
}

// After every change: the slave's INT is the master's IR2, and the
// master's INT goes to the CPU.
void Update(PicPair& pics) {
  SetInput(pics.pic[kMaster], kPicCascadeInput, ControllerRequest(pics.pic[kSlave]) != kNoLevel);
  pics.request = ControllerRequest(pics.pic[kMaster]) != kNoLevel;
}

// The end of interrupt for `level`, and the rotation it may bring.
void EndOfInterrupt(Pic8259& pic, int level, bool rotate) {
  if (level == kNoLevel) return;
  pic.isr &= ~(1 << level);
  if (rotate) pic.lowest = static_cast<uint8_t>(level);
}

// A controller's own part of an acknowledge: the request taken, and in
// service until its end of interrupt unless that comes at once.
void Take(Pic8259& pic, int level) {
  pic.irr &= ~(1 << level);
  if (!pic.auto_eoi) {
    pic.isr |= 1 << level;
  } else if (pic.rotate_on_auto_eoi) {
    pic.lowest = static_cast<uint8_t>(level);
  }
}

void ResetPic(Pic8259& pic, uint8_t vector_base, uint8_t cascade, uint8_t imr) {
  pic = Pic8259{};
  pic.vector_base = vector_base;
  pic.cascade = cascade;
  pic.imr = imr;
  pic.lowest = 7;
  pic.needs_icw4 = true;
}

void WriteCommand(Pic8259& pic, uint8_t value) {
  if (value & kIcw1) {  // the edge sense reset: lines high now need a new edge
    pic.irr = 0;
    pic.isr = 0;
    pic.imr = 0;
    pic.lowest = 7;
    pic.auto_eoi = false;
    pic.rotate_on_auto_eoi = false;
    pic.read_isr = false;
    pic.special_mask = false;
    pic.poll = false;
    pic.needs_icw4 = (value & kIcw1Ic4) != 0;
    pic.single = (value & kIcw1Sngl) != 0;
    pic.init_step = 2;
    return;
  }
  if (value & kOcw3) {
    if (value & kOcw3Rr) pic.read_isr = (value & kOcw3Ris) != 0;
    if (value & kOcw3Esmm) pic.special_mask = (value & kOcw3Smm) != 0;
    pic.poll = (value & kOcw3P) != 0;
    return;
  }
  const int level = value & kOcw2Level, command = value & kOcw2Command;
  switch (command) {
    case kOcw2NonSpecificEoi:
    case kOcw2RotateOnNonSpecificEoi:
      EndOfInterrupt(pic, Highest(pic, pic.isr), command == kOcw2RotateOnNonSpecificEoi);
      return;
    case kOcw2SpecificEoi:
    case kOcw2RotateOnSpecificEoi:
      EndOfInterrupt(pic, level, command == kOcw2RotateOnSpecificEoi);
      return;
    case kOcw2SetPriority:
      pic.lowest = static_cast<uint8_t>(level);
      return;
    case kOcw2RotateInAeoiSet:
    case kOcw2RotateInAeoiClear:
      pic.rotate_on_auto_eoi = command == kOcw2RotateInAeoiSet;
      return;
    default:  // no operation
      return;
  }
}

void WriteData(Pic8259& pic, uint8_t value) {
  switch (pic.init_step) {
    case 2:
      pic.vector_base = value & kIcw2VectorBase;
      pic.init_step = pic.single ? (pic.needs_icw4 ? 4 : 0) : 3;
      return;
    case 3:
      pic.cascade = value;
      pic.init_step = pic.needs_icw4 ? 4 : 0;
      return;
    case 4:  // 8086 mode assumed; buffering and special fully nested mode change nothing here
      pic.auto_eoi = (value & kIcw4Aeoi) != 0;
      pic.init_step = 0;
      return;
    default:
      pic.imr = value;
  }
}

// After a poll the command port reads the poll word, and the read is the
// acknowledge of that controller.
uint8_t ReadPoll(Pic8259& pic) {
  pic.poll = false;
  const int level = ControllerRequest(pic);
  if (level == kNoLevel) return 0;
  Take(pic, level);
  return static_cast<uint8_t>(kPollInterrupt | level);
}

// The bus's context for a controller: the pair and which of the two.
PicPair& PairOf(void* context, uint16_t port, int& which) {
  which = (port & 0x80) ? kSlave : kMaster;  // 20h/21h or A0h/A1h
  return *static_cast<PicPair*>(context);
}

uint8_t Read(void* context, uint16_t port) {
  int which;
  PicPair& pics = PairOf(context, port, which);
  Pic8259& pic = pics.pic[which];
  if (port & 1) return pic.imr;
  if (!pic.poll) return pic.read_isr ? pic.isr : pic.irr;
  const uint8_t word = ReadPoll(pic);
  Update(pics);
  return word;
}

void Write(void* context, uint16_t port, uint8_t value) {
  int which;
  PicPair& pics = PairOf(context, port, which);
  if (port & 1) {
    WriteData(pics.pic[which], value);
  } else {
    WriteCommand(pics.pic[which], value);
  }
  Update(pics);
}

// The slave a master's cascade input reaches: the one whose id is that input.
bool SlaveAnswers(const PicPair& pics, int input) {
  const Pic8259& slave = pics.pic[kSlave];
  return !slave.single && (slave.cascade & kIcw3SlaveId) == input;
}

}  // namespace

int ControllerRequest(const Pic8259& pic) {
  const int request = Highest(pic, pic.irr & ~pic.imr);
  if (request == kNoLevel) return kNoLevel;
  const int serving = Highest(pic, pic.special_mask ? pic.isr & ~pic.imr : pic.isr);
  return serving == kNoLevel || Rank(pic, request) < Rank(pic, serving) ? request : kNoLevel;
}

void InstallPics(PicPair& pics, Bus& bus) {
  // As DOS leaves them: timer, keyboard, cascade and floppy unmasked on the
  // master; only the clock, mouse, coprocessor and disk on the slave.
  pics = PicPair{};
  ResetPic(pics.pic[kMaster], kPicMasterVectorBase, kPicCascadeInput, 0xB8);
  ResetPic(pics.pic[kSlave], kPicSlaveVectorBase, kPicCascadeIrq, 0x8E);
  MapIo(bus, kPicMasterCommand, 2, IoDevice{&pics, Read, Write});
  MapIo(bus, kPicSlaveCommand, 2, IoDevice{&pics, Read, Write});
  Update(pics);
}

IrqLine::IrqLine(PicPair* pics, uint8_t irq, uint8_t holder)
    : pics(pics), irq(irq), holder(static_cast<uint8_t>(1 << (holder & 7))) {
  const int input = irq == kPicCascadeIrq ? 9 : irq;
  if (input < 16) {
    controller = input < 8 ? kMaster : kSlave;
    bit = static_cast<uint8_t>(1 << (input & 7));
  }
}

void SetControllerInput(PicPair& pics, int which, uint8_t bit, bool level) {
  SetInput(pics.pic[which], bit, level);
  Update(pics);
}

void SetIrqLine(PicPair& pics, int irq, bool level) {
  if (irq < 0 || irq > 15) return;  // no such line
  const IrqLine line(&pics, static_cast<uint8_t>(irq), 0);
  SetControllerInput(pics, line.controller, line.bit, level);
}

int AcknowledgeInterrupt(PicPair& pics) {
  if (!PairRequests(pics)) return -1;
  Pic8259& master = pics.pic[kMaster];
  const int input = ControllerRequest(master);
  const bool cascade = !master.single && (master.cascade & (1 << input));
  if (!cascade) {
    Take(master, input);
    Update(pics);
    return master.vector_base + input;
  }
  // The master names a slave on the cascade lines; with none there to give
  // a vector, the master answers IR7 itself and keeps nothing in service.
  if (!SlaveAnswers(pics, input)) {
    master.irr &= ~(1 << input);
    Update(pics);
    return master.vector_base + kPicSpuriousLevel;
  }
  Take(master, input);
  Pic8259& slave = pics.pic[kSlave];
  const int level = ControllerRequest(slave);
  if (level != kNoLevel) Take(slave, level);
  Update(pics);
  return slave.vector_base + (level == kNoLevel ? kPicSpuriousLevel : level);
}

}  // namespace owls::pc
