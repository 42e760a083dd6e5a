#include "platform/pc/uart.h"

#include <array>

#include "platform/pc/bus.h"
#include "platform/pc/machine.h"

namespace owls::pc {

namespace {

// Register offsets from the base; the first three mean two registers each.
constexpr uint8_t kRegData = 0, kRegIer = 1, kRegIir = 2, kRegLcr = 3, kRegMcr = 4;
constexpr uint8_t kRegLsr = 5, kRegMsr = 6, kRegScratch = 7, kRegMask = 7;

constexpr uint8_t kIerRx = 0x01, kIerTx = 0x02, kIerLine = 0x04, kIerModem = 0x08;
constexpr uint8_t kIerBits = 0x0F;
// IIR: the pending source, and the FIFO bits (10 on a 16550, 11 on a 16550A).
constexpr uint8_t kIirModemStatus = 0x00, kIirNone = 0x01, kIirThre = 0x02;
constexpr uint8_t kIirReceivedData = 0x04, kIirLineStatus = 0x06, kIirTimeout = 0x0C;
constexpr uint8_t kIirSourceBits = 0x0F, kIirFifo16550 = 0x80, kIirFifo16550A = 0xC0;
constexpr uint8_t kLcrFormat = 0x3F, kLcr8N1 = 0x03, kLcrBreak = 0x40, kLcrDlab = 0x80;
constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut1 = 0x04, kMcrOut2 = 0x08;
constexpr uint8_t kMcrLoop = 0x10, kMcrBits = 0x1F;
constexpr uint8_t kLsrDr = 0x01, kLsrOe = 0x02, kLsrPe = 0x04, kLsrFe = 0x08, kLsrBi = 0x10;
constexpr uint8_t kLsrThre = 0x20, kLsrTemt = 0x40;
// What raises a line-status interrupt and a read of LSR clears: the errors and break.
constexpr uint8_t kLsrLineStatus = kLsrOe | kLsrPe | kLsrFe | kLsrBi;
// MSR: the change bits (RI's on its trailing edge) below the lines' levels.
constexpr uint8_t kMsrDcts = 0x01, kMsrDdsr = 0x02, kMsrTeri = 0x04, kMsrDdcd = 0x08;
constexpr uint8_t kMsrDeltas = 0x0F, kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRi = 0x40;
constexpr uint8_t kMsrDcd = 0x80, kMsrLines = 0xF0;
constexpr uint8_t kFcrEnable = 0x01, kFcrRxReset = 0x02, kFcrTxReset = 0x04;
constexpr uint8_t kFcrKept = 0xC9;     // enable, DMA mode and the trigger level
constexpr uint8_t kBreakOut = 0x80;    // in ControlOut, beside DTR and RTS
constexpr uint8_t kNoRegister = 0xFF;  // what an 8250B's missing scratch reads
static_assert(kLineCts == kMsrCts && kLineDsr == kMsrDsr && kLineRi == kMsrRi &&
              kLineDcd == kMsrDcd && kLineDtr == kMcrDtr && kLineRts == kMcrRts);

bool FifoMode(const Uart& u) { return u.fifo; }
int Capacity(const Uart& u) { return FifoMode(u) ? kUartFifoSize : 1; }
int TriggerLevel(uint8_t fcr) {
  static constexpr int kLevels[4] = {1, 4, 8, 14};
  return kLevels[fcr >> 6];
}
bool Loopback(const Uart& u) { return (u.mcr & kMcrLoop) != 0; }

uint8_t PopFifo(uint8_t* fifo, uint8_t& head, uint8_t& count) {
  uint8_t b = fifo[head];
  head = (head + 1) % kUartFifoSize;
  --count;
  return b;
}
void PushFifo(uint8_t* fifo, uint8_t head, uint8_t& count, uint8_t b) {
  fifo[(head + count) % kUartFifoSize] = b;
  ++count;
}

// The receiver's shift register hands over a byte.
void ReceiveByte(Uart& u, uint8_t b) {
  if (u.rx_count == Capacity(u)) {
    u.lsr |= kLsrOe;  // the holding register is overwritten; a full FIFO loses the new byte
    if (!FifoMode(u)) u.rx[u.rx_head] = b;
    return;
  }
  PushFifo(u.rx, u.rx_head, u.rx_count, b);
  u.lsr |= kLsrDr;
}

// A time-out stands only in FIFO mode.
bool ReceivePending(const Uart& u) { return u.rx_count >= u.rx_trigger || u.timeout_pending; }

// The sources other than the transmitter that stand, as their IER bits.
uint8_t ReceiveSideSources(const Uart& u) {
  return ((u.lsr & kLsrLineStatus) ? kIerLine : 0) | (ReceivePending(u) ? kIerRx : 0) |
         ((u.msr & kMsrDeltas) ? kIerModem : 0);
}

// The enabled sources that stand, from the receive side's as last kept.
[[gnu::always_inline]] inline uint8_t PendingSources(const Uart& u) {
  return (u.receive_sources | (u.thr_pending ? kIerTx : 0)) & u.ier;
}

// The chip's output onto its interrupt line, which another may still hold:
// UARTs may share a line, and a chip with OUT2 off leaves it alone.
void DriveIrqLine(Uart& u, bool out) {
  u.irq_out = out;
  u.irq.Hold(out);
}

// The interrupt output for the sources pending now.
[[gnu::always_inline]] inline void SetIrqOutput(Uart& u, uint8_t pending) {
  bool out = (u.mcr & (kMcrOut2 | kMcrLoop)) == kMcrOut2 && pending != 0;
  if (out != u.irq_out) DriveIrqLine(u, out);  // the line changes only with this output
}

// Recomputes the interrupt output after a change.
[[gnu::always_inline]] inline void UpdateIrq(Uart& u) {
  u.receive_sources = ReceiveSideSources(u);
  SetIrqOutput(u, PendingSources(u));
}

// The same after a change of the transmitter's or IER's alone: what the
// receive side holds was kept by the last UpdateIrq, which every other
// change (an access, a pump) ends with.
[[gnu::always_inline]] inline void UpdateTransmitIrq(Uart& u) {
  SetIrqOutput(u, PendingSources(u));
}

// IIR for the pending sources: the highest, with the FIFO bits.
uint8_t Identify(const Uart& u, uint8_t pending) {
  uint8_t fifo = 0;
  if (u.fcr & kFcrEnable) {
    if (u.model == UartModel::k16550A) fifo = kIirFifo16550A;
    if (u.model == UartModel::k16550) fifo = kIirFifo16550;
  }
  if (pending & kIerLine) return fifo | kIirLineStatus;
  if (pending & kIerRx) {
    bool timeout = u.timeout_pending && u.rx_count < u.rx_trigger;
    return fifo | (timeout ? kIirTimeout : kIirReceivedData);
  }
  if (pending & kIerTx) return fifo | kIirThre;
  if (pending & kIerModem) return fifo | kIirModemStatus;
  return fifo | kIirNone;
}

// DTR, RTS and break as the line sees them: in loopback the outputs are inactive.
uint8_t ControlOut(const Uart& u) {
  if (Loopback(u)) return 0;
  return (u.mcr & (kMcrDtr | kMcrRts)) | ((u.lcr & kLcrBreak) ? kBreakOut : 0);
}

void TellControl(Uart& u, uint8_t before) {
  uint8_t now = ControlOut(u);
  if (now != before) u.line->SetControl(now & (kMcrDtr | kMcrRts), (now & kBreakOut) != 0);
}

void TellFormat(Uart& u) {
  uint16_t divisor = u.dll | (u.dlm << 8);
  uint8_t format = u.lcr & kLcrFormat;
  if (divisor == u.told_divisor && format == u.told_lcr) return;
  u.told_divisor = divisor;
  u.told_lcr = format;
  u.line->SetFormat(divisor, format);
}

// MSR's high nibble from the line, or in loopback from MCR; changes set the
// delta bits (RI on its trailing edge only).
void UpdateModemInputs(Uart& u) {
  uint8_t now;
  if (Loopback(u)) {
    now = ((u.mcr & kMcrRts) ? kMsrCts : 0) | ((u.mcr & kMcrDtr) ? kMsrDsr : 0) |
          ((u.mcr & kMcrOut1) ? kMsrRi : 0) | ((u.mcr & kMcrOut2) ? kMsrDcd : 0);
  } else {
    now = u.line->ModemLines() & kMsrLines;  // the kLine* bits are MSR's
  }
  uint8_t before = u.msr & kMsrLines;
  uint8_t changed = before ^ now;
  uint8_t delta = u.msr & kMsrDeltas;
  if (changed & kMsrCts) delta |= kMsrDcts;
  if (changed & kMsrDsr) delta |= kMsrDdsr;
  if ((before & kMsrRi) && !(now & kMsrRi)) delta |= kMsrTeri;
  if (changed & kMsrDcd) delta |= kMsrDdcd;
  u.msr = now | delta;
}

// Moves bytes from the holding register (or FIFO) to the shift register and
// from there to the line; a byte the line refuses stays and is offered again.
void Transmit(Uart& u) {
  for (;;) {
    if (!u.tsr_full) {
      if (u.tx_count == 0) break;
      u.tsr = PopFifo(u.tx, u.tx_head, u.tx_count);
      u.tsr_full = true;
      if (u.tx_count == 0) {
        u.lsr |= kLsrThre;
        u.thr_pending = true;
      }
    }
    if (Loopback(u)) {
      ReceiveByte(u, u.tsr);
    } else if (!u.line->Send(u.tsr)) {
      break;
    }
    u.tsr_full = false;
  }
  if (!u.tsr_full && u.tx_count == 0) u.lsr |= kLsrTemt;
}

// Asks the line only while there is room; a dry line with bytes below the
// trigger level stands for the 16550A's four character times.
void FillReceiver(Uart& u) {
  bool dry = false;
  while (u.rx_count < Capacity(u)) {
    int b = u.line->Receive();
    if (b < 0) {
      dry = true;
      break;
    }
    ReceiveByte(u, static_cast<uint8_t>(b));
  }
  if (FifoMode(u) && dry && u.rx_count > 0 && u.rx_count < u.rx_trigger) {
    u.timeout_pending = true;
  }
}

void PumpUart(void* context) {
  Uart& u = *static_cast<Uart*>(context);
  u.line->Pump();
  Transmit(u);
  if (!Loopback(u)) {
    FillReceiver(u);
    UpdateModemInputs(u);
  }
  UpdateIrq(u);
}

void ResetRxFifo(Uart& u) {
  u.rx_count = 0;
  u.timeout_pending = false;
  u.lsr &= ~kLsrDr;
}

void ResetTxFifo(Uart& u) {
  u.tx_count = 0;
  u.lsr |= kLsrThre;
  u.thr_pending = true;
  if (!u.tsr_full) u.lsr |= kLsrTemt;
}

uint8_t ReadRbr(Uart& u) {
  u.timeout_pending = false;
  if (u.rx_count == 0)
    return u.rx[(u.rx_head + kUartFifoSize - 1) % kUartFifoSize];  // the last byte
  uint8_t b = PopFifo(u.rx, u.rx_head, u.rx_count);
  if (u.rx_count == 0) u.lsr &= ~kLsrDr;
  return b;
}

// Each read below recomputes the interrupt output only when it changed
// something the output depends on: most reads on the transmit path change
// nothing.

uint8_t ReadIir(Uart& u) {
  const uint8_t pending = PendingSources(u);
  const uint8_t iir = Identify(u, pending);
  if ((iir & kIirSourceBits) == kIirThre) {
    u.thr_pending = false;  // reported, so taken
    SetIrqOutput(u, pending & ~kIerTx);
  }
  return iir;
}

// The whole read: a busy transmitter lets time pass, errors and break are
// cleared. Out of line, so that the common read (an idle transmitter, no
// error) saves no registers.
[[gnu::noinline]] uint8_t ReadLsrInFull(Uart& u) {
  uint8_t lsr = u.lsr;
  // A program polling a busy transmitter lets time pass on the line.
  if (!(lsr & kLsrTemt) && !Loopback(u)) {
    u.line->Pump();
    Transmit(u);
    lsr = u.lsr;
  } else if (!(lsr & kLsrLineStatus)) {
    return lsr;
  }
  u.lsr &= ~kLsrLineStatus;
  UpdateIrq(u);
  return lsr;
}

uint8_t ReadLsr(Uart& u) {
  const uint8_t lsr = u.lsr;
  if ((lsr & kLsrTemt) && !(lsr & kLsrLineStatus)) return lsr;
  return ReadLsrInFull(u);
}

uint8_t ReadMsr(Uart& u) {
  uint8_t msr = u.msr;
  if (msr & kMsrDeltas) {
    u.msr &= kMsrLines;
    UpdateIrq(u);
  }
  return msr;
}

void WriteThr(Uart& u, uint8_t value) {
  if (u.tx_count == 0 && !u.tsr_full && !Loopback(u)) {
    // An idle transmitter moves the byte on to the shift register at once:
    // the holding register (or FIFO) is empty again before the next access.
    u.tsr = value;
    u.lsr |= kLsrThre;
    u.thr_pending = true;
    if (u.line->Send(value)) {
      u.lsr |= kLsrTemt;
    } else {
      u.tsr_full = true;
      u.lsr &= ~kLsrTemt;
    }
    return;
  }
  u.thr_pending = false;
  if (u.tx_count < Capacity(u)) {
    PushFifo(u.tx, u.tx_head, u.tx_count, value);
  } else if (!FifoMode(u)) {
    u.tx[u.tx_head] = value;  // a full holding register is overwritten
  }
  u.lsr &= ~(kLsrThre | kLsrTemt);
  Transmit(u);
}

void WriteIer(Uart& u, uint8_t value) {
  uint8_t before = u.ier;
  u.ier = value & kIerBits;
  if (!(u.ier & kIerTx)) {
    u.thr_pending = false;
  } else if (!(before & kIerTx) && (u.lsr & kLsrThre)) {
    u.thr_pending = true;  // enabled while empty
  }
}

[[gnu::noinline]] void WriteFcr(Uart& u, uint8_t value) {
  if (u.model == UartModel::k16550) {
    u.fcr = value & kFcrEnable;  // shows in IIR, moves no byte
    return;
  }
  if (u.model != UartModel::k16550A) return;
  bool mode_change = (value ^ u.fcr) & kFcrEnable;
  if (mode_change || (value & kFcrRxReset)) ResetRxFifo(u);
  if (mode_change || (value & kFcrTxReset)) ResetTxFifo(u);
  u.fcr = (value & kFcrEnable) ? value & kFcrKept : 0;
  u.fifo = (u.fcr & kFcrEnable) != 0;
  u.rx_trigger = static_cast<uint8_t>(u.fifo ? TriggerLevel(u.fcr) : 1);
}

[[gnu::noinline]] void WriteLcr(Uart& u, uint8_t value) {
  uint8_t before = ControlOut(u);
  u.lcr = value;
  TellControl(u, before);
  if (!(value & kLcrDlab)) TellFormat(u);
}

[[gnu::noinline]] void WriteMcr(Uart& u, uint8_t value) {
  uint8_t before = ControlOut(u);
  u.mcr = value & kMcrBits;
  TellControl(u, before);
  UpdateModemInputs(u);
}

// Each register's port on the bus has its own function, so that an access
// goes straight to its register; UartRead and UartWrite use the same table.
using RegisterRead = uint8_t (*)(void* context, uint16_t port);
using RegisterWrite = void (*)(void* context, uint16_t port, uint8_t value);

Uart& Chip(void* context) { return *static_cast<Uart*>(context); }
bool Dlab(const Uart& u) { return (u.lcr & kLcrDlab) != 0; }

uint8_t ReadDataPort(void* context, uint16_t) {
  Uart& u = Chip(context);
  if (Dlab(u)) return u.dll;
  uint8_t b = ReadRbr(u);
  UpdateIrq(u);
  return b;
}
uint8_t ReadIerPort(void* context, uint16_t) {
  const Uart& u = Chip(context);
  return Dlab(u) ? u.dlm : u.ier;
}
uint8_t ReadIirPort(void* context, uint16_t) { return ReadIir(Chip(context)); }
uint8_t ReadLcrPort(void* context, uint16_t) { return Chip(context).lcr; }
uint8_t ReadMcrPort(void* context, uint16_t) { return Chip(context).mcr; }
uint8_t ReadLsrPort(void* context, uint16_t) { return ReadLsr(Chip(context)); }
uint8_t ReadMsrPort(void* context, uint16_t) { return ReadMsr(Chip(context)); }
uint8_t ReadScratchPort(void* context, uint16_t) {
  const Uart& u = Chip(context);
  return u.model == UartModel::k8250B ? kNoRegister : u.scr;
}

// The divisor, LCR and the scratch register play no part in the interrupt
// output; the other writes recompute it.
void WriteDataPort(void* context, uint16_t, uint8_t value) {
  Uart& u = Chip(context);
  if (Dlab(u)) {
    u.dll = value;
    return;
  }
  WriteThr(u, value);
  // In loopback the byte came back to the receiver.
  if (Loopback(u)) {
    UpdateIrq(u);
  } else {
    UpdateTransmitIrq(u);
  }
}
void WriteIerPort(void* context, uint16_t, uint8_t value) {
  Uart& u = Chip(context);
  if (Dlab(u)) {
    u.dlm = value;
    return;
  }
  WriteIer(u, value);
  UpdateTransmitIrq(u);
}
void WriteFcrPort(void* context, uint16_t, uint8_t value) {
  Uart& u = Chip(context);
  WriteFcr(u, value);
  UpdateIrq(u);
}
void WriteLcrPort(void* context, uint16_t, uint8_t value) { WriteLcr(Chip(context), value); }
void WriteMcrPort(void* context, uint16_t, uint8_t value) {
  Uart& u = Chip(context);
  WriteMcr(u, value);
  UpdateIrq(u);
}
void WriteReadOnlyPort(void*, uint16_t, uint8_t) {}  // LSR and MSR
void WriteScratchPort(void* context, uint16_t, uint8_t value) {
  Uart& u = Chip(context);
  if (u.model != UartModel::k8250B) u.scr = value;
}

constexpr std::array<RegisterRead, kRegMask + 1> kReads = [] {
  std::array<RegisterRead, kRegMask + 1> r{};
  r[kRegData] = ReadDataPort;
  r[kRegIer] = ReadIerPort;
  r[kRegIir] = ReadIirPort;
  r[kRegLcr] = ReadLcrPort;
  r[kRegMcr] = ReadMcrPort;
  r[kRegLsr] = ReadLsrPort;
  r[kRegMsr] = ReadMsrPort;
  r[kRegScratch] = ReadScratchPort;
  return r;
}();
constexpr std::array<RegisterWrite, kRegMask + 1> kWrites = [] {
  std::array<RegisterWrite, kRegMask + 1> w{};
  w[kRegData] = WriteDataPort;
  w[kRegIer] = WriteIerPort;
  w[kRegIir] = WriteFcrPort;
  w[kRegLcr] = WriteLcrPort;
  w[kRegMcr] = WriteMcrPort;
  w[kRegLsr] = WriteReadOnlyPort;
  w[kRegMsr] = WriteReadOnlyPort;
  w[kRegScratch] = WriteScratchPort;
  return w;
}();

}  // namespace

uint8_t UartRead(Uart& u, uint8_t reg) { return kReads[reg & kRegMask](&u, u.base + reg); }

void UartWrite(Uart& u, uint8_t reg, uint8_t value) {
  kWrites[reg & kRegMask](&u, u.base + reg, value);
}

void UartUpdateIrq(Uart& u) { UpdateIrq(u); }

Uart* InstallUart(uint16_t base, uint8_t irq, UartModel model, SerialLine* line) {
  RemoveUart(base);
  for (Uart& u : M().uarts) {
    if (u.line != nullptr) continue;
    u = Uart{};
    u.base = base;
    u.irq = IrqLine{&M().pics, irq, static_cast<uint8_t>(&u - M().uarts.data())};
    u.model = model;
    u.line = line;
    u.lcr = kLcr8N1;  // 9600 8N1, as the board left it; the line is already so
    u.dll = 12;
    u.told_divisor = 12;
    u.told_lcr = kLcr8N1;
    u.mcr = kMcrDtr | kMcrRts;
    u.lsr = kLsrThre | kLsrTemt;
    u.msr = line->ModemLines() & kMsrLines;
    u.rx_trigger = 1;
    for (uint32_t reg = 0; reg <= kRegMask && base + reg < Bus::kPorts; ++reg) {
      MapIo(M().bus, base + reg, 1, IoDevice{&u, kReads[reg], kWrites[reg]});
    }
    AddPump(M(), PumpUart, &u);
    return &u;
  }
  return nullptr;
}

void RemoveUart(uint16_t base) {
  for (Uart& u : M().uarts) {
    if (u.line == nullptr || u.base != base) continue;
    UnmapIo(M().bus, base, 8);
    RemovePump(M(), PumpUart, &u);
    if (u.irq_out) DriveIrqLine(u, false);
    u.line = nullptr;
  }
}

bool AnyUartSending() {
  for (const Uart& u : M().uarts) {
    if (u.line != nullptr && (u.tx_count > 0 || u.tsr_full)) return true;
  }
  return false;
}

}  // namespace owls::pc
