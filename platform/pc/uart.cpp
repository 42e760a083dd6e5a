#include "platform/pc/uart.h"

#include <array>

#include "platform/pc/bus.h"
#include "platform/pc/cache_check.h"
#include "platform/pc/machine.h"
#include "platform/uart_registers.h"

namespace owls::pc {

using namespace uart_reg;

namespace {

constexpr uint8_t kIerBits =
    kIerReceivedData | kIerTransmitterEmpty | kIerLineStatus | kIerModemStatus;
constexpr uint8_t kMcrBits = kMcrDtr | kMcrRts | kMcrOut1 | kMcrOut2 | kMcrLoop;
// What the line is told of LCR: word length, stop bits and parity.
constexpr uint8_t kLcrFormat = kLcrWordLength | kLcrTwoStopBits | kLcrParity;
// What raises a line-status interrupt and a read of LSR clears: the errors and break.
constexpr uint8_t kLsrLineStatus = kLsrOverrun | kLsrParityError | kLsrFramingError | kLsrBreak;
// What a 16550A keeps of an FCR write that enables the FIFOs.
constexpr uint8_t kFcrKept = kFcrEnable | kFcrDmaMode | kFcrTrigger;
constexpr uint8_t kBreakOut = 0x80;    // in ControlOut, beside DTR and RTS
constexpr uint8_t kNoRegister = 0xFF;  // what an 8250B's missing scratch reads
constexpr uint16_t kDivisor9600 = kBitRateAtDivisor1 / 9600;
static_assert(kLineCts == kMsrCts && kLineDsr == kMsrDsr && kLineRi == kMsrRi &&
              kLineDcd == kMsrDcd && kLineDtr == kMcrDtr && kLineRts == kMcrRts);
static_assert(kRegisterCount == 8);
constexpr uint8_t kRegMask = kRegisterCount - 1;

// A 16550A with its FIFOs enabled; a 16550's FCR shows in IIR alone.
bool FifoMode(const Uart& u) { return u.model == UartModel::k16550A && (u.fcr & kFcrEnable); }
int Capacity(const Uart& u) { return FifoMode(u) ? kUartFifoSize : 1; }
// The received-data interrupt's level: 1 unless FIFO mode.
int TriggerLevel(const Uart& u) {
  static constexpr int kLevels[4] = {1, 4, 8, 14};
  return FifoMode(u) ? kLevels[u.fcr >> kFcrTriggerShift] : 1;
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
    u.lsr |= kLsrOverrun;  // the holding register is overwritten; a full FIFO loses the new byte
    if (!FifoMode(u)) u.rx[u.rx_head] = b;
    return;
  }
  PushFifo(u.rx, u.rx_head, u.rx_count, b);
  u.lsr |= kLsrDataReady;
}

// The sources of the receive side that stand, as their IER bits. A time-out
// stands only in FIFO mode, with bytes in the FIFO.
uint8_t ReceiveSideSources(const Uart& u) {
  const bool received = u.rx_count >= TriggerLevel(u) || u.timeout_pending;
  return ((u.lsr & kLsrLineStatus) ? kIerLineStatus : 0) | (received ? kIerReceivedData : 0) |
         ((u.msr & kMsrDeltas) ? kIerModemStatus : 0);
}

// The enabled sources that stand, as their IER bits: the one place the
// interrupt output and IIR are worked out from. An idle receive side (the
// whole transmit path) is seen with one test.
[[gnu::always_inline]] inline uint8_t PendingSources(const Uart& u) {
  uint8_t standing = u.thr_pending ? kIerTransmitterEmpty : 0;
  if ((u.lsr & kLsrLineStatus) | (u.msr & kMsrDeltas) | u.rx_count)
    standing |= ReceiveSideSources(u);
  return standing & u.ier;
}

// The output for the sources pending: OUT2 gates it onto the bus; in
// loopback it goes nowhere.
[[gnu::always_inline]] inline bool OutputFor(const Uart& u, uint8_t pending) {
  return pending != 0 && (u.mcr & (kMcrOut2 | kMcrLoop)) == kMcrOut2;
}

// The interrupt output worked out from the registers.
[[gnu::always_inline]] inline bool InterruptOutput(const Uart& u) {
  return OutputFor(u, PendingSources(u));
}

// IIR for the pending sources: the highest, with the FIFO bits.
uint8_t Identify(const Uart& u, uint8_t pending) {
  uint8_t fifo = 0;
  if (u.fcr & kFcrEnable) {
    if (u.model == UartModel::k16550A) fifo = kIirFifosEnabled;
    if (u.model == UartModel::k16550) fifo = kIirFifoUnusable;
  }
  if (pending & kIerLineStatus) return fifo | kIirLineStatus;
  if (pending & kIerReceivedData) {
    bool timeout = u.timeout_pending && u.rx_count < TriggerLevel(u);
    return fifo | (timeout ? kIirCharacterTimeout : kIirReceivedData);
  }
  if (pending & kIerTransmitterEmpty) return fifo | kIirTransmitterEmpty;
  if (pending & kIerModemStatus) return fifo | kIirModemStatus;
  return fifo | kIirNoInterrupt;
}

// The chip's output onto its interrupt line, which another may still hold:
// UARTs may share a line, and a chip with OUT2 off leaves it alone. Out of
// line, so that an access that leaves the output as it was saves no
// registers.
[[gnu::noinline]] void DriveIrqLine(Uart& u, bool out) {
  u.irq_out = out;
  u.irq.Hold(out);
}

// The output driven when it changed; the line changes only with it.
[[gnu::always_inline]] inline void SetOutput(Uart& u, bool out) {
  if (out != u.irq_out) DriveIrqLine(u, out);
}

// The output worked out afresh and driven when it changed: after every
// change an access or a pump makes, in line there; UpdateIrq for the outside.
[[gnu::always_inline]] inline void UpdateOutput(Uart& u) { SetOutput(u, InterruptOutput(u)); }

}  // namespace

void UpdateIrq(Uart& u) { UpdateOutput(u); }

namespace {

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
  if (changed & kMsrCts) delta |= kMsrDeltaCts;
  if (changed & kMsrDsr) delta |= kMsrDeltaDsr;
  if ((before & kMsrRi) && !(now & kMsrRi)) delta |= kMsrTrailingRi;
  if (changed & kMsrDcd) delta |= kMsrDeltaDcd;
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
  if (FifoMode(u) && dry && u.rx_count > 0 && u.rx_count < TriggerLevel(u)) {
    u.timeout_pending = true;
  }
}

void ResetRxFifo(Uart& u) {
  u.rx_count = 0;
  u.timeout_pending = false;
  u.lsr &= ~kLsrDataReady;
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
  if (u.rx_count == 0) u.lsr &= ~kLsrDataReady;
  return b;
}

// Each access below ends with UpdateOutput when it changed something the output
// depends on: most reads on the transmit path change nothing.

uint8_t ReadIir(Uart& u) {
  const uint8_t pending = PendingSources(u);
  const uint8_t iir = Identify(u, pending);
  if ((iir & ~kIirFifosEnabled) == kIirTransmitterEmpty) {
    u.thr_pending = false;  // reported, so taken
    // What stays pending is what was, less this source: not worked out twice.
    const uint8_t left = pending & ~kIerTransmitterEmpty;
    if constexpr (kCheckCaches) CheckCache(left == PendingSources(u), "UART sources after IIR");
    SetOutput(u, OutputFor(u, left));
  }
  return iir;
}

// A program polling a busy transmitter lets time pass on the line. Out of
// line, so that the common read of LSR saves no registers.
[[gnu::noinline]] uint8_t LetTransmitterRun(Uart& u) {
  u.line->Pump();
  Transmit(u);
  UpdateOutput(u);
  return u.lsr;
}

[[gnu::noinline]] void ClearLineStatus(Uart& u) {
  u.lsr &= ~kLsrLineStatus;
  UpdateOutput(u);
}

// Errors and break are cleared by the read that reports them.
uint8_t ReadLsr(Uart& u) {
  uint8_t lsr = u.lsr;
  if (!(lsr & kLsrTemt) && !Loopback(u)) [[unlikely]]
    lsr = LetTransmitterRun(u);
  if (lsr & kLsrLineStatus) [[unlikely]]
    ClearLineStatus(u);
  return lsr;
}

uint8_t ReadMsr(Uart& u) {
  uint8_t msr = u.msr;
  if (msr & kMsrDeltas) {
    u.msr &= kMsrLines;
    UpdateOutput(u);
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
  Transmit(u);  // in loopback the byte comes back to the receiver
}

void WriteIer(Uart& u, uint8_t value) {
  uint8_t before = u.ier;
  u.ier = value & kIerBits;
  if (!(u.ier & kIerTransmitterEmpty)) {
    u.thr_pending = false;
  } else if (!(before & kIerTransmitterEmpty) && (u.lsr & kLsrThre)) {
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
  if (mode_change || (value & kFcrReceiverReset)) ResetRxFifo(u);
  if (mode_change || (value & kFcrTransmitterReset)) ResetTxFifo(u);
  u.fcr = (value & kFcrEnable) ? value & kFcrKept : 0;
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

// The chip an access reaches, its output checked in test builds: whatever
// changed since the last access ended with UpdateOutput.
Uart& Chip(void* context) {
  Uart& u = *static_cast<Uart*>(context);
  if constexpr (kCheckCaches) CheckCache(u.irq_out == InterruptOutput(u), "UART interrupt output");
  return u;
}
bool Dlab(const Uart& u) { return (u.lcr & kLcrDlab) != 0; }

uint8_t ReadDataPort(void* context, uint16_t) {
  Uart& u = Chip(context);
  if (Dlab(u)) return u.dll;
  uint8_t b = ReadRbr(u);
  UpdateOutput(u);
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
  UpdateOutput(u);
}
void WriteIerPort(void* context, uint16_t, uint8_t value) {
  Uart& u = Chip(context);
  if (Dlab(u)) {
    u.dlm = value;
    return;
  }
  WriteIer(u, value);
  UpdateOutput(u);
}
void WriteFcrPort(void* context, uint16_t, uint8_t value) {
  Uart& u = Chip(context);
  WriteFcr(u, value);
  UpdateOutput(u);
}
void WriteLcrPort(void* context, uint16_t, uint8_t value) { WriteLcr(Chip(context), value); }
void WriteMcrPort(void* context, uint16_t, uint8_t value) {
  Uart& u = Chip(context);
  WriteMcr(u, value);
  UpdateOutput(u);
}
void WriteReadOnlyPort(void* context, uint16_t, uint8_t) { Chip(context); }  // LSR and MSR
void WriteScratchPort(void* context, uint16_t, uint8_t value) {
  Uart& u = Chip(context);
  if (u.model != UartModel::k8250B) u.scr = value;
}

constexpr std::array<RegisterRead, kRegisterCount> kReads = [] {
  std::array<RegisterRead, kRegisterCount> r{};
  r[kRbr] = ReadDataPort;
  r[kIer] = ReadIerPort;
  r[kIir] = ReadIirPort;
  r[kLcr] = ReadLcrPort;
  r[kMcr] = ReadMcrPort;
  r[kLsr] = ReadLsrPort;
  r[kMsr] = ReadMsrPort;
  r[kScr] = ReadScratchPort;
  return r;
}();
constexpr std::array<RegisterWrite, kRegisterCount> kWrites = [] {
  std::array<RegisterWrite, kRegisterCount> w{};
  w[kThr] = WriteDataPort;
  w[kIer] = WriteIerPort;
  w[kFcr] = WriteFcrPort;
  w[kLcr] = WriteLcrPort;
  w[kMcr] = WriteMcrPort;
  w[kLsr] = WriteReadOnlyPort;
  w[kMsr] = WriteReadOnlyPort;
  w[kScr] = WriteScratchPort;
  return w;
}();

void PumpOnMachine(void* context) { PumpUart(*static_cast<Uart*>(context)); }

}  // namespace

uint8_t UartRead(Uart& u, uint8_t reg) { return kReads[reg & kRegMask](&u, u.base + reg); }

void UartWrite(Uart& u, uint8_t reg, uint8_t value) {
  kWrites[reg & kRegMask](&u, u.base + reg, value);
}

void PumpUart(Uart& u) {
  if constexpr (kCheckCaches) CheckCache(u.irq_out == InterruptOutput(u), "UART interrupt output");
  u.line->Pump();
  Transmit(u);
  if (!Loopback(u)) {
    FillReceiver(u);
    UpdateModemInputs(u);
  }
  UpdateOutput(u);
}

void ResetUart(Uart& u, uint16_t base, IrqLine irq, UartModel model, SerialLine* line) {
  u = Uart{};
  u.base = base;
  u.irq = irq;
  u.model = model;
  u.line = line;
  u.lcr = kLcr8Bits;  // 9600 8N1, as the board left it; the line is already so
  u.dll = kDivisor9600;
  u.told_divisor = kDivisor9600;
  u.told_lcr = kLcr8Bits;
  u.mcr = kMcrDtr | kMcrRts;
  u.lsr = kLsrThre | kLsrTemt;
  u.msr = line->ModemLines() & kMsrLines;
}

Uart* InstallUart(Machine& m, uint16_t base, uint8_t irq, UartModel model, SerialLine* line) {
  RemoveUart(m, base);
  for (Uart& u : m.uarts) {
    if (u.line != nullptr) continue;
    ResetUart(u, base, IrqLine{&m.pics, irq, static_cast<uint8_t>(&u - m.uarts.data())}, model,
              line);
    for (uint32_t reg = 0; reg < kRegisterCount && base + reg < Bus::kPorts; ++reg) {
      MapIo(m.bus, base + reg, 1, IoDevice{&u, kReads[reg], kWrites[reg]});
    }
    AddPump(m, PumpOnMachine, &u);
    return &u;
  }
  return nullptr;
}

void RemoveUart(Machine& m, uint16_t base) {
  for (Uart& u : m.uarts) {
    if (u.line == nullptr || u.base != base) continue;
    UnmapIo(m.bus, base, kRegisterCount);
    RemovePump(m, PumpOnMachine, &u);
    if (u.irq_out) DriveIrqLine(u, false);
    u.line = nullptr;
  }
}

bool AnyUartSending(const Machine& m) {
  for (const Uart& u : m.uarts) {
    if (u.line != nullptr && (u.tx_count > 0 || u.tsr_full)) return true;
  }
  return false;
}

}  // namespace owls::pc
