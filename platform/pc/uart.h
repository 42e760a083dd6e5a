// The 8250-family UARTs: one plain record per chip, its registers on the I/O
// bus, its interrupt output into the PIC and its line side through a
// SerialLine that a host link (or a test) implements. Every function takes
// the chip (or the machine) it works on; a chip works alone, given a line and
// an interrupt line, as its tests drive it.
#pragma once

#include <cstdint>

#include "platform/pc/models.h"
#include "platform/pc/pic.h"
#include "platform/pc/serial_line.h"

namespace owls::pc {

struct Machine;

constexpr int kUartFifoSize = 16;
constexpr int kMaxUarts = 8;

// The registers and the chip's inner state; everything else (FIFO mode, the
// trigger level, IIR, the pending sources) is worked out from these.
struct Uart {
  uint16_t base;
  IrqLine irq;  // its interrupt output's line, given when it is wired
  UartModel model;
  SerialLine* line;
  uint8_t ier, lcr, mcr, lsr, msr, scr, fcr;
  uint8_t dll, dlm;
  uint8_t rx[kUartFifoSize];  // receive FIFO, or the holding register as one entry
  uint8_t rx_head, rx_count;
  uint8_t tx[kUartFifoSize];  // transmit FIFO, or the holding register
  uint8_t tx_head, tx_count;
  uint8_t tsr;  // the byte being sent, kept while the line refuses it
  bool tsr_full;
  bool thr_pending;      // transmitter-empty interrupt latched
  bool timeout_pending;  // 16550A character time-out
  // The interrupt output as last driven onto the line, which it holds with
  // other devices: UpdateIrq keeps it after every change (checked in test
  // builds at every access).
  bool irq_out;
  uint16_t told_divisor;  // the format the line was last given
  uint8_t told_lcr;
};

// The chip as a board leaves it (9600 8N1, DTR and RTS on, interrupts off),
// at base with its output on irq and its line side on line, which must
// outlive it. Touches no bus: InstallUart maps it.
void ResetUart(Uart& u, uint16_t base, IrqLine irq, UartModel model, SerialLine* line);

// Register offsets 0..7, as the bus reaches them.
uint8_t UartRead(Uart& u, uint8_t reg);
void UartWrite(Uart& u, uint8_t reg, uint8_t value);
// What a service point does for the chip: its line pumped, bytes moved both
// ways, the modem inputs looked at.
void PumpUart(Uart& u);
// Works out the interrupt output from the registers and drives the line when
// it changed: after every change, and by tests that set a register directly.
void UpdateIrq(Uart& u);

// A UART on machine m at base..base+7 with its interrupt on irq. Replaces
// one already at that base.
Uart* InstallUart(Machine& m, uint16_t base, uint8_t irq, UartModel model, SerialLine* line);
void RemoveUart(Machine& m, uint16_t base);
// Whether any UART of m still holds a byte it has not handed to its line.
bool AnyUartSending(const Machine& m);

}  // namespace owls::pc
