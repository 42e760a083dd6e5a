// The 8250-family UARTs: one plain record per chip, its registers on the I/O
// bus, its interrupt output into the PIC and its line side through a
// SerialLine that a host link (or a test) implements.
#pragma once

#include <cstdint>

#include "platform/pc/models.h"
#include "platform/pc/pic.h"
#include "platform/pc/serial_line.h"

namespace owls::pc {

constexpr int kUartFifoSize = 16;
constexpr int kMaxUarts = 8;

struct Uart {
  uint16_t base;
  IrqLine irq;  // its interrupt output's line, given when it is wired
  UartModel model;
  SerialLine* line;
  uint8_t ier, lcr, mcr, lsr, msr, scr, fcr;
  bool fifo;  // a 16550A with its FIFOs enabled, kept at every FCR write
  // The received-data interrupt's level, kept with `fifo`: 1 unless FIFO mode.
  uint8_t rx_trigger;
  uint8_t dll, dlm;
  uint8_t rx[kUartFifoSize];  // receive FIFO, or the holding register as one entry
  uint8_t rx_head, rx_count;
  uint8_t tx[kUartFifoSize];  // transmit FIFO, or the holding register
  uint8_t tx_head, tx_count;
  uint8_t tsr;  // the byte being sent, kept while the line refuses it
  bool tsr_full;
  bool thr_pending;       // transmitter-empty interrupt latched
  bool timeout_pending;   // 16550A character time-out
  bool irq_out;           // interrupt output, after OUT2
  uint16_t told_divisor;  // the format the line was last given
  uint8_t told_lcr;
  // Line status, received data and modem status as IER bits, as the last
  // full look at the receive side found them.
  uint8_t receive_sources;
};

// A UART on the current machine at base..base+7 with its interrupt on irq,
// in the state a board leaves it (9600 8N1, DTR and RTS on, interrupts off).
// The line is the caller's and must outlive the UART. Replaces one already
// at that base.
Uart* InstallUart(uint16_t base, uint8_t irq, UartModel model, SerialLine* line);
void RemoveUart(uint16_t base);
// Whether any UART still holds a byte it has not handed to its line.
bool AnyUartSending();

// Register offsets 0..7.
uint8_t UartRead(Uart& u, uint8_t reg);
void UartWrite(Uart& u, uint8_t reg, uint8_t value);
// Recomputes the interrupt output after a change.
void UartUpdateIrq(Uart& u);

}  // namespace owls::pc
