#include "platform/pc/pic.h"

#include <bit>

#include "platform/pc/bus.h"
#include "platform/pic_registers.h"

namespace owls::pc {

namespace {

constexpr int kMaster = 0, kSlave = 1;

// An input's level after a change: a rising edge latches a request, a fall
// withdraws one not yet acknowledged.
[[gnu::always_inline]] inline void SetInput(Pic8259& pic, uint8_t bit, bool level) {
  if (level) {
    if (!(pic.lines & bit)) pic.irr |= bit;
    pic.lines |= bit;
  } else {
    pic.lines &= ~bit;
    pic.irr &= ~bit;
  }
}

// After every change, told which controller changed (the slave's change
// reaches the master): the slave's INT is the master's IR2, and the master's
// INT goes to the CPU. Inline: a line's change and an end of interrupt
// come here every few bytes of the caller's.
[[gnu::always_inline]] inline void Update(PicPair& pics, int changed) {
  if (changed == kSlave) {
    SetInput(pics.pic[kMaster], kPicCascadeInput, ControllerRequest(pics.pic[kSlave]) != 0);
  }
  pics.request = ControllerRequest(pics.pic[kMaster]);
}

// The end of interrupt for an input in service, and the rotation it may
// bring; none in service, nothing.
void EndOfInterrupt(Pic8259& pic, uint8_t input, bool rotate) {
  pic.isr &= ~input;
  if (rotate && input != 0) pic.lowest = static_cast<uint8_t>(std::countr_zero(input));
}

// A controller's own part of an acknowledge: the request taken, and in
// service until its end of interrupt unless that comes at once.
void Take(Pic8259& pic, uint8_t input) {
  pic.irr &= ~input;
  if (!pic.auto_eoi) {
    pic.isr |= input;
  } else if (pic.rotate_on_auto_eoi) {
    pic.lowest = static_cast<uint8_t>(std::countr_zero(input));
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

// Every command but the non-specific end of interrupt.
[[gnu::noinline]] void WriteOtherCommand(Pic8259& pic, uint8_t value) {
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
    case kOcw2RotateOnNonSpecificEoi:
      EndOfInterrupt(pic, HighestPriority(pic, pic.isr), true);
      return;
    case kOcw2SpecificEoi:
    case kOcw2RotateOnSpecificEoi:
      EndOfInterrupt(pic, static_cast<uint8_t>(1 << level), command == kOcw2RotateOnSpecificEoi);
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

// Every handler's end in line, tested first: an OCW2 (D4 = D3 = 0) with R,
// SL, EOI = 001.
[[gnu::always_inline]] inline void WriteCommand(Pic8259& pic, uint8_t value) {
  if ((value & (kIcw1 | kOcw3 | kOcw2Command)) == kOcw2NonSpecificEoi) {
    pic.isr &= ~HighestPriority(pic, pic.isr);
  } else {
    WriteOtherCommand(pic, value);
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
  const uint8_t input = ControllerRequest(pic);
  if (input == 0) return 0;
  Take(pic, input);
  return static_cast<uint8_t>(kPollInterrupt | std::countr_zero(input));
}

// A controller's ports on the bus, the pair as their context: `which` is
// the controller the address decodes to, A0 the register.
template <int which>
uint8_t Read(void* context, uint16_t port) {
  PicPair& pics = *static_cast<PicPair*>(context);
  Pic8259& pic = pics.pic[which];
  if (port & 1) return pic.imr;
  if (!pic.poll) return pic.read_isr ? pic.isr : pic.irr;
  const uint8_t word = ReadPoll(pic);
  Update(pics, which);
  return word;
}

template <int which>
void WriteCommandPort(void* context, uint16_t, uint8_t value) {
  PicPair& pics = *static_cast<PicPair*>(context);
  WriteCommand(pics.pic[which], value);
  Update(pics, which);
}

template <int which>
void WriteDataPort(void* context, uint16_t, uint8_t value) {
  PicPair& pics = *static_cast<PicPair*>(context);
  WriteData(pics.pic[which], value);
  Update(pics, which);
}

template <int which>
void MapController(PicPair& pics, Bus& bus, uint16_t command) {
  MapIo(bus, command, 1, IoDevice{&pics, Read<which>, WriteCommandPort<which>});
  MapIo(bus, command + 1, 1, IoDevice{&pics, Read<which>, WriteDataPort<which>});
}

// The slave a master's cascade input reaches: the one whose id is that input.
bool SlaveAnswers(const PicPair& pics, int input) {
  const Pic8259& slave = pics.pic[kSlave];
  return !slave.single && (slave.cascade & kIcw3SlaveId) == input;
}

}  // namespace

void InstallPics(PicPair& pics, Bus& bus) {
  // As DOS leaves them: timer, keyboard, cascade and floppy unmasked on the
  // master; only the clock, mouse, coprocessor and disk on the slave.
  pics = PicPair{};
  ResetPic(pics.pic[kMaster], kPicMasterVectorBase, kPicCascadeInput, 0xB8);
  ResetPic(pics.pic[kSlave], kPicSlaveVectorBase, kPicCascadeIrq, 0x8E);
  MapController<kMaster>(pics, bus, kPicMasterCommand);
  MapController<kSlave>(pics, bus, kPicSlaveCommand);
  Update(pics, kSlave);
}

IrqLine::IrqLine(PicPair* pics, uint8_t irq, uint8_t holder) : pics(pics), irq(irq) {
  const int input = irq == kPicCascadeIrq ? 9 : irq;
  if (input < 16) {
    this->holder = static_cast<uint8_t>(1 << (holder & 7));
    controller = input < 8 ? kMaster : kSlave;
    bit = static_cast<uint8_t>(1 << (input & 7));
  }
}

void SetControllerInput(PicPair& pics, int which, uint8_t bit, bool level) {
  // Each controller on its own path, so that the request is worked out from
  // the registers just changed, not loaded again from where they were stored.
  if (which == kMaster) {
    SetInput(pics.pic[kMaster], bit, level);
    Update(pics, kMaster);
  } else {
    SetInput(pics.pic[kSlave], bit, level);
    Update(pics, kSlave);
  }
}

void SetIrqLine(PicPair& pics, int irq, bool level) {
  if (irq < 0 || irq > 15) return;  // no such line
  const IrqLine line(&pics, static_cast<uint8_t>(irq), 0);
  SetControllerInput(pics, line.controller, line.bit, level);
}

namespace {

// An acknowledge of a master input with a slave on it: the master names the
// slave on the cascade lines; with none there to give a vector, the master
// answers IR7 itself and keeps nothing in service. Apart, so that the common
// acknowledge of a master input saves no registers.
[[gnu::noinline]] int AcknowledgeCascade(PicPair& pics, uint8_t input) {
  Pic8259& master = pics.pic[kMaster];
  if (!SlaveAnswers(pics, std::countr_zero(input))) {
    master.irr &= ~input;
    Update(pics, kMaster);
    return master.vector_base + kPicSpuriousLevel;
  }
  Take(master, input);
  Pic8259& slave = pics.pic[kSlave];
  const uint8_t slave_input = ControllerRequest(slave);
  if (slave_input != 0) Take(slave, slave_input);
  Update(pics, kSlave);
  return slave.vector_base + (slave_input != 0 ? std::countr_zero(slave_input) : kPicSpuriousLevel);
}

}  // namespace

int AcknowledgeInterrupt(PicPair& pics) {
  const uint8_t input = PairRequest(pics);  // the master's request, kept by Update
  if (input == 0) return -1;
  Pic8259& master = pics.pic[kMaster];
  if (!master.single && (master.cascade & input)) return AcknowledgeCascade(pics, input);
  Take(master, input);
  Update(pics, kMaster);
  return master.vector_base + std::countr_zero(input);
}

}  // namespace owls::pc
