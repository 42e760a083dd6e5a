// Is a UART there, and which one.
#include "comm/uart_internal.h"

namespace owls::uart {

bool UartPresent(uint16_t base) {
  uint8_t ier = inp(base + kIer);
  if ((ier & 0xF0) != 0 || (inp(base + kIir) & 0x30) != 0 || (inp(base + kMcr) & 0xE0) != 0) {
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
  outp(base + kScr, 0xF0);
  if (inp(base + kScr) != 0xF0) return Uart8250B;
  outp(base + kScr, scratch);

  uint8_t before = inp(base + kIir);
  outp(base + kFcr, 0xC1);
  uint8_t after = inp(base + kIir);
  if ((before & kIirFifos) != kIirFifos) {
    outp(base + kFcr, 0x01);
    outp(base + kFcr, 0x00);
  }
  switch (after & kIirFifos) {
    case 0x00:
      return Uart16450;
    case kIirFifos:
      return Uart16550A;
    default:  // 10, and 01, which no known chip reads: a FIFO that does not work
      return Uart16550;
  }
}

void SetFifo(uint16_t base, bool on, uint8_t level) {
  outp(base + kFcr, 0x01);
  if (!on) {
    outp(base + kFcr, 0x00);
    return;
  }
  uint8_t fcr = level < 4 ? 0x01 : level < 8 ? 0x41 : level < 14 ? 0x81 : 0xC1;
  outp(base + kFcr, fcr);
}

}  // namespace owls::uart
