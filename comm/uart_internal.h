// What the pieces of the UART driver share: the registers' vocabulary, the
// interrupt guard and the transmit path used by the service and the main line.
#pragma once

#include <cstdint>

#include "comm/uart.h"
#include "platform/interrupts.h"
#include "platform/io.h"
#include "platform/uart_registers.h"

namespace owls::uart {

// The driver speaks the data sheet's register and bit names.
using namespace uart_reg;

// A pattern the scratch register keeps and an 8250B's lack of one does not.
constexpr uint8_t kScratchPattern = 0xF0;

// SwFlow: send XOFF and XON to the peer; obey the peer's.
constexpr uint8_t kSwFlowSend = 0x01, kSwFlowObey = 0x02;
// SetHardwareFlow's options: the lines taking part in receive flow and the
// inputs sending requires, each with its level flipped by the bit above it.
constexpr uint16_t kHwFlowDtr = 0x01, kHwFlowRts = 0x02, kHwFlowNeedsDsr = 0x04;
constexpr uint16_t kHwFlowNeedsCts = 0x08, kHwFlowDtrLow = 0x10, kHwFlowRtsLow = 0x20;
constexpr uint16_t kHwFlowDsrLow = 0x40, kHwFlowCtsLow = 0x80;

// The two interrupt controllers.
constexpr uint16_t kPic1Command = 0x20, kPic1Mask = 0x21;
constexpr uint16_t kPic2Command = 0xA0, kPic2Mask = 0xA1;
constexpr uint8_t kPicEoi = 0x20, kCascadeBit = 0x04;

constexpr uint16_t kMinBuffer = 10, kMaxBuffer = 65521;
constexpr int32_t kMinBaud = 110, kMaxBaud = kBitRateAtDivisor1;  // divisor 1

inline uint8_t In(PortRef port, uint16_t reg) { return inp(port->BaseAddress + reg); }
inline void Out(PortRef port, uint16_t reg, uint8_t value) { outp(port->BaseAddress + reg, value); }

// Interrupts off for one scope, the previous state restored after it.
class InterruptsOff {
 public:
  InterruptsOff() : was_enabled_(DisableInterrupts()) {}
  ~InterruptsOff() { RestoreInterrupts(was_enabled_); }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;

 private:
  bool was_enabled_;
};

inline void Advance(uint8_t*& p, uint8_t* start, uint8_t* end) {
  if (++p == end) p = start;
}

// The handler and abort check of a freshly opened port.
void DefaultErrorHandler(void* data, uint16_t& code);
bool DefaultAbortCheck();

// COM3 and COM4: the alternative set that AltPortMode chooses, over the tables.
void ApplyAltPortSet(uint8_t com_index);

// Interrupts must be off for both.
void TransmitNext(PortRef port);
void SendDirect(PortRef port, uint8_t b);
// An LSR value read, kept in the port's accumulated line status.
void NoteLineStatus(PortRef port, uint8_t lsr);

// LineStatus and ModemStatus afresh, then RBR and IIR read to clear what is pending.
void RefreshStatus(PortRef port);

}  // namespace owls::uart
