// Is a UART there, and which one.
#include "comm/uart_internal.h"

namespace owls::uart {

// The reserved bits of three registers must read zero, then the interrupt enable register must
// hold a written zero; its old value is put back whether or not it did.
bool UartPresent(uint16_t base) {
  uint8_t ier = inp(base + kIer);
  if ((ier & kIerReserved) != 0 || (inp(base + kIir) & kIirReserved) != 0 ||
      (inp(base + kMcr) & kMcrReserved) != 0) {
    return false;
  }
  outp(base + kIer, 0);
  bool cleared = inp(base + kIer) == 0;
  outp(base + kIer, ier);
  return cleared;
}

UartType DetectUart(uint16_t base, bool check_presence) {
  if (check_presence && !UartPresent(base)) return NoUart;
  uint8_t scratch = inp(base + kScr);
  outp(base + kScr, kScratchPattern);
  if (inp(base + kScr) != kScratchPattern) return Uart8250B;
  outp(base + kScr, scratch);

  uint8_t before = inp(base + kIir);
  outp(base + kFcr, kFcrEnable | kFcrTrigger14);
  uint8_t after = inp(base + kIir);
  // FIFOs that were off before the probe are switched off again; ones already on stay on, now with
  // the trigger at 14.
  if ((before & kIirFifosEnabled) != kIirFifosEnabled) {
    outp(base + kFcr, kFcrEnable);
    outp(base + kFcr, kFcrOff);
  }
  switch (after & kIirFifosEnabled) {
    case 0:  // no FIFO bits
      return Uart16450;
    case kIirFifosEnabled:
      return Uart16550A;
    default:  // 10, and 01, which no known chip reads: a FIFO that does not work
      return Uart16550;
  }
}

void SetFifo(uint16_t base, bool on, uint8_t level) {
  outp(base + kFcr, kFcrEnable);
  if (!on) {
    outp(base + kFcr, kFcrOff);
    return;
  }
  // The highest trigger not above the level is taken: 10 gives 8, 14 or more gives 14; anything
  // under 4, even 0, gives 1.
  uint8_t trigger = level < 4    ? kFcrTrigger1
                    : level < 8  ? kFcrTrigger4
                    : level < 14 ? kFcrTrigger8
                                 : kFcrTrigger14;
  outp(base + kFcr, kFcrEnable | trigger);
}

}  // namespace owls::uart
