#include "platform/pc/uart.h"

#include "platform/pc/machine.h"
#include "platform/pc/pic.h"

namespace owls::pc {

namespace {

constexpr int kMaxUarts = 8;
Uart uarts[kMaxUarts];  // a record with no line is free
// How many chips drive each interrupt line high: UARTs may share one, and a
// chip with OUT2 off leaves it alone.
uint8_t line_holders[16];

constexpr uint8_t kIerRx = 0x01, kIerTx = 0x02, kIerLine = 0x04, kIerModem = 0x08;
constexpr uint8_t kLcrBreak = 0x40, kLcrDlab = 0x80;
constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut1 = 0x04, kMcrOut2 = 0x08;
constexpr uint8_t kMcrLoop = 0x10;
constexpr uint8_t kLsrDr = 0x01, kLsrOe = 0x02, kLsrErrors = 0x1E, kLsrThre = 0x20;
constexpr uint8_t kLsrTemt = 0x40;
constexpr uint8_t kFcrEnable = 0x01, kFcrRxReset = 0x02, kFcrTxReset = 0x04;
constexpr uint8_t kBreakOut = 0x80;  // in ControlOut, beside DTR and RTS

bool FifoMode(const Uart& u) { return u.fifo; }
int Capacity(const Uart& u) { return FifoMode(u) ? kUartFifoSize : 1; }
int TriggerLevel(const Uart& u) {
  static constexpr int kLevels[4] = {1, 4, 8, 14};
  return kLevels[u.fcr >> 6];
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

bool ReceivePending(const Uart& u) {
  if (FifoMode(u)) return u.rx_count >= TriggerLevel(u) || u.timeout_pending;
  return u.rx_count > 0;
}

// The enabled sources that stand, as their IER bits. Inline here and in
// UpdateIrq: nearly every register access ends with a look at them.
[[gnu::always_inline]] inline uint8_t PendingSources(const Uart& u) {
  uint8_t standing = ((u.lsr & kLsrErrors) ? kIerLine : 0) | (ReceivePending(u) ? kIerRx : 0) |
                     (u.thr_pending ? kIerTx : 0) | ((u.msr & 0x0F) ? kIerModem : 0);
  return standing & u.ier;
}

// The chip's output onto its interrupt line, which another may still hold.
void DriveIrqLine(Uart& u, bool out) {
  u.irq_out = out;
  uint8_t& holders = line_holders[u.irq & 15];
  holders = static_cast<uint8_t>(out ? holders + 1 : holders - 1);
  SetIrqLine(u.irq, holders != 0);
}

// Recomputes the interrupt output after a change.
[[gnu::always_inline]] inline void UpdateIrq(Uart& u) {
  bool out = (u.mcr & (kMcrOut2 | kMcrLoop)) == kMcrOut2 && PendingSources(u) != 0;
  if (out != u.irq_out) DriveIrqLine(u, out);  // the line changes only with this output
}

// IIR: the highest pending enabled source, with the FIFO bits.
uint8_t Identify(const Uart& u) {
  uint8_t fifo = 0;
  if (u.fcr & kFcrEnable) {
    if (u.model == UartModel::k16550A) fifo = 0xC0;
    if (u.model == UartModel::k16550) fifo = 0x80;
  }
  uint8_t pending = PendingSources(u);
  if (pending & kIerLine) return fifo | 0x06;
  if (pending & kIerRx) {
    bool timeout = FifoMode(u) && u.timeout_pending && u.rx_count < TriggerLevel(u);
    return fifo | (timeout ? 0x0C : 0x04);
  }
  if (pending & kIerTx) return fifo | 0x02;
  if (pending & kIerModem) return fifo;
  return fifo | 0x01;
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
  uint8_t format = u.lcr & 0x3F;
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
    now = ((u.mcr & kMcrRts) ? 0x10 : 0) | ((u.mcr & kMcrDtr) ? 0x20 : 0) |
          ((u.mcr & kMcrOut1) ? 0x40 : 0) | ((u.mcr & kMcrOut2) ? 0x80 : 0);
  } else {
    now = u.line->ModemLines() & 0xF0;
  }
  uint8_t before = u.msr & 0xF0;
  uint8_t changed = before ^ now;
  uint8_t delta = u.msr & 0x0F;
  if (changed & kLineCts) delta |= 0x01;
  if (changed & kLineDsr) delta |= 0x02;
  if ((before & kLineRi) && !(now & kLineRi)) delta |= 0x04;
  if (changed & kLineDcd) delta |= 0x08;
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
  uint8_t iir = Identify(u);
  if ((iir & 0x0F) == 0x02) {
    u.thr_pending = false;  // reported, so taken
    UpdateIrq(u);
  }
  return iir;
}

uint8_t ReadLsr(Uart& u) {
  uint8_t lsr = u.lsr;
  // A program polling a busy transmitter lets time pass on the line.
  if (!(lsr & kLsrTemt) && !Loopback(u)) {
    u.line->Pump();
    Transmit(u);
    lsr = u.lsr;
  } else if (!(lsr & kLsrErrors)) {
    return lsr;
  }
  u.lsr &= ~kLsrErrors;
  UpdateIrq(u);
  return lsr;
}

uint8_t ReadMsr(Uart& u) {
  uint8_t msr = u.msr;
  if (msr & 0x0F) {
    u.msr &= 0xF0;
    UpdateIrq(u);
  }
  return msr;
}

void WriteThr(Uart& u, uint8_t value) {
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
  u.ier = value & 0x0F;
  if (!(u.ier & kIerTx)) {
    u.thr_pending = false;
  } else if (!(before & kIerTx) && (u.lsr & kLsrThre)) {
    u.thr_pending = true;  // enabled while empty
  }
}

void WriteFcr(Uart& u, uint8_t value) {
  if (u.model == UartModel::k16550) {
    u.fcr = value & kFcrEnable;  // shows in IIR, moves no byte
    return;
  }
  if (u.model != UartModel::k16550A) return;
  bool mode_change = (value ^ u.fcr) & kFcrEnable;
  if (mode_change || (value & kFcrRxReset)) ResetRxFifo(u);
  if (mode_change || (value & kFcrTxReset)) ResetTxFifo(u);
  u.fcr = (value & kFcrEnable) ? value & 0xC9 : 0;
  u.fifo = (u.fcr & kFcrEnable) != 0;
}

void WriteLcr(Uart& u, uint8_t value) {
  uint8_t before = ControlOut(u);
  u.lcr = value;
  TellControl(u, before);
  if (!(value & kLcrDlab)) TellFormat(u);
}

void WriteMcr(Uart& u, uint8_t value) {
  uint8_t before = ControlOut(u);
  u.mcr = value & 0x1F;
  TellControl(u, before);
  UpdateModemInputs(u);
}

// The register functions, inline in the bus's and in UartRead/UartWrite.
[[gnu::always_inline]] inline uint8_t ReadRegister(Uart& u, uint8_t reg) {
  bool dlab = (u.lcr & kLcrDlab) != 0;
  switch (reg & 7) {
    case 0:
      if (dlab) return u.dll;
      {
        uint8_t b = ReadRbr(u);
        UpdateIrq(u);
        return b;
      }
    case 1:
      return dlab ? u.dlm : u.ier;
    case 2:
      return ReadIir(u);
    case 3:
      return u.lcr;
    case 4:
      return u.mcr;
    case 5:
      return ReadLsr(u);
    case 6:
      return ReadMsr(u);
    default:
      return u.model == UartModel::k8250B ? 0xFF : u.scr;
  }
}

[[gnu::always_inline]] inline void WriteRegister(Uart& u, uint8_t reg, uint8_t value) {
  bool dlab = (u.lcr & kLcrDlab) != 0;
  // The divisor, LCR and the scratch register play no part in the interrupt
  // output; the other writes recompute it.
  switch (reg & 7) {
    case 0:
      if (dlab) {
        u.dll = value;
        return;
      }
      WriteThr(u, value);
      break;
    case 1:
      if (dlab) {
        u.dlm = value;
        return;
      }
      WriteIer(u, value);
      break;
    case 2:
      WriteFcr(u, value);
      break;
    case 3:
      WriteLcr(u, value);
      return;
    case 4:
      WriteMcr(u, value);
      break;
    case 7:
      if (u.model != UartModel::k8250B) u.scr = value;
      return;
    default:  // LSR and MSR are read only
      return;
  }
  UpdateIrq(u);
}

uint8_t BusRead(void* context, uint16_t port) {
  Uart& u = *static_cast<Uart*>(context);
  return ReadRegister(u, port - u.base);
}

void BusWrite(void* context, uint16_t port, uint8_t value) {
  Uart& u = *static_cast<Uart*>(context);
  WriteRegister(u, port - u.base, value);
}

}  // namespace

uint8_t UartRead(Uart& u, uint8_t reg) { return ReadRegister(u, reg); }

void UartWrite(Uart& u, uint8_t reg, uint8_t value) { WriteRegister(u, reg, value); }

void UartUpdateIrq(Uart& u) { UpdateIrq(u); }

Uart* InstallUart(uint16_t base, uint8_t irq, UartModel model, SerialLine* line) {
  RemoveUart(base);
  for (Uart& u : uarts) {
    if (u.line != nullptr) continue;
    u = Uart{};
    u.base = base;
    u.irq = irq;
    u.model = model;
    u.line = line;
    u.lcr = 0x03;  // 9600 8N1, as the board left it; the line is already so
    u.dll = 12;
    u.told_divisor = 12;
    u.told_lcr = 0x03;
    u.mcr = kMcrDtr | kMcrRts;
    u.lsr = kLsrThre | kLsrTemt;
    u.msr = line->ModemLines() & 0xF0;
    MapIo(base, 8, IoDevice{&u, BusRead, BusWrite});
    AddPump(PumpUart, &u);
    return &u;
  }
  return nullptr;
}

void RemoveUart(uint16_t base) {
  for (Uart& u : uarts) {
    if (u.line == nullptr || u.base != base) continue;
    UnmapIo(base, 8);
    RemovePump(PumpUart, &u);
    if (u.irq_out) DriveIrqLine(u, false);
    u.line = nullptr;
  }
}

bool AnyUartSending() {
  for (const Uart& u : uarts) {
    if (u.line != nullptr && (u.tx_count > 0 || u.tsr_full)) return true;
  }
  return false;
}

void RemoveAllUarts() {
  for (Uart& u : uarts) {
    if (u.line != nullptr) RemoveUart(u.base);
  }
}

}  // namespace owls::pc
