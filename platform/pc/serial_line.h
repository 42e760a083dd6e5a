// The line side of an emulated UART, as a host link implements it. The chip
// model knows nothing of sockets; the link knows nothing of registers.
#pragma once

#include <cstdint>

namespace owls::pc {

// Modem status lines, as the high nibble of the MSR.
constexpr uint8_t kLineCts = 0x10;
constexpr uint8_t kLineDsr = 0x20;
constexpr uint8_t kLineRi = 0x40;
constexpr uint8_t kLineDcd = 0x80;
// Modem control lines, as the low bits of the MCR.
constexpr uint8_t kLineDtr = 0x01;
constexpr uint8_t kLineRts = 0x02;

class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // Takes a byte for the caller (gathered, sent at the next Pump); false when
  // it cannot take more now, and the transmitter stays busy.
  virtual bool Send(uint8_t byte) = 0;
  // A byte from the caller, or -1 when none is waiting. Asked only when the
  // receiver has room.
  virtual int Receive() = 0;
  // CTS, DSR, RI and DCD as kLine* bits.
  virtual uint8_t ModemLines() = 0;
  // DTR and RTS as kLine* bits, and the break condition.
  virtual void SetControl(uint8_t lines, bool break_on) = 0;
  // The speed (115200 / divisor) and line control as the driver programmed them.
  virtual void SetFormat(uint16_t divisor, uint8_t lcr) = 0;
  // Moves bytes both ways without blocking.
  virtual void Pump() = 0;
};

// A line with a byte due later (a paced line's turn) asks that the machine's
// next sleeping wait end no later than this many host seconds from now;
// forgotten after that sleep.
void WakeWithin(double seconds);

}  // namespace owls::pc
