// What the pieces of the UART driver share: register offsets, bits, the
// interrupt guard and the transmit path used by the service and the main line.
#pragma once

#include <cstdint>

#include "comm/uart.h"
#include "platform/interrupts.h"
#include "platform/io.h"

namespace owls::uart {

// Register offsets from the base address.
constexpr uint16_t kRbr = 0, kThr = 0, kDll = 0;
constexpr uint16_t kIer = 1, kDlm = 1;
constexpr uint16_t kIir = 2, kFcr = 2;
constexpr uint16_t kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6, kScr = 7;

constexpr uint8_t kIerTransmit = 0x02;
constexpr uint8_t kLcrBreak = 0x40, kLcrDlab = 0x80;
constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut2 = 0x08;
constexpr uint8_t kLsrDataReady = 0x01, kLsrErrors = 0x0E, kLsrBreak = 0x10;
constexpr uint8_t kLsrThre = 0x20, kLsrTemt = 0x40;
constexpr uint8_t kIirNone = 0x01, kIirFifos = 0xC0;

// The two interrupt controllers.
constexpr uint16_t kPic1Command = 0x20, kPic1Mask = 0x21;
constexpr uint16_t kPic2Command = 0xA0, kPic2Mask = 0xA1;
constexpr uint8_t kPicEoi = 0x20, kCascadeBit = 0x04;

constexpr uint16_t kMinBuffer = 10, kMaxBuffer = 65521;
constexpr int32_t kMinBaud = 110, kMaxBaud = 115200;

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

// The four interrupt entry points, one per handler slot.
void HandlerEntry1();
void HandlerEntry2();
void HandlerEntry3();
void HandlerEntry4();

// Interrupts must be off for both.
void TransmitNext(PortRef port);
void SendDirect(PortRef port, uint8_t b);
// An LSR value read, kept in the port's accumulated line status.
void NoteLineStatus(PortRef port, uint8_t lsr);

// LineStatus and ModemStatus afresh, then RBR and IIR read to clear what is pending.
void RefreshStatus(PortRef port);

}  // namespace owls::uart
